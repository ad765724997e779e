// Machine-wide values for one test: a registry key of the test's own under
// HKEY_LOCAL_MACHINE on Windows, a defaults file of its own on POSIX.
#pragma once

#include <cstdint>
#include <string>

#include "platform/storage.h"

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
    std::string file_;     // POSIX
    void* key_ = nullptr;  // Windows
};

// Policies for one test: keys of the test's own under HKEY_LOCAL_MACHINE (the
// computer's) and HKEY_CURRENT_USER (the user's) on Windows, a policy file
// each on POSIX.
class TestPolicies {
public:
    TestPolicies(const std::string& folder, const std::string& name);
    ~TestPolicies();
    TestPolicies(const TestPolicies&) = delete;
    TestPolicies& operator=(const TestPolicies&) = delete;

    // The policy key path to hand to OpenSettings.
    const char* KeyPath() const { return keyPath_.c_str(); }

    void SetNumber(AdminSource which, const std::string& name, std::uint32_t value);
    void SetText(AdminSource which, const std::string& name, const std::string& value);

private:
    std::string keyPath_;
    std::string computerFile_, userFile_;  // POSIX
    void* computerKey_ = nullptr;          // Windows
    void* userKey_ = nullptr;
};

}  // namespace pelvar::test
