// Machine-wide values for one test: a registry key of the test's own under
// HKEY_LOCAL_MACHINE on Windows, a defaults file of its own on POSIX.
#pragma once

#include <cstdint>
#include <string>

namespace pelvar::test {

class TestMachineDefaults {
public:
    // name: unique among the tests that may run at once.
    TestMachineDefaults(const std::string& folder, const std::string& name);
    ~TestMachineDefaults();
    TestMachineDefaults(const TestMachineDefaults&) = delete;
    TestMachineDefaults& operator=(const TestMachineDefaults&) = delete;

    // The key path to hand to OpenSettings.
    const char* KeyPath() const { return keyPath_.c_str(); }

    // REG_DWORD on Windows, its decimal text on POSIX.
    void SetNumber(const std::string& name, std::uint32_t value);
    // REG_SZ on Windows, the text on POSIX.
    void SetText(const std::string& name, const std::string& value);

private:
    std::string keyPath_;
    std::string file_;  // POSIX
    void* key_ = nullptr;  // Windows
};

}  // namespace pelvar::test
