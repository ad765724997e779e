// Other programs' registry entries for one test. The keys the tests use start
// empty: natively the in-process table is cleared; under Wine the prefix's own
// keys are set aside and put back when the object goes.
#pragma once

#include <string>

#include "platform/registry.h"

namespace pelvar::test {

class TestRegistry {
public:
    TestRegistry();
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // A text value ("" names the unnamed value); its bytes as given, zeros too.
    void SetText(RegistryRoot root, const std::string& path, const std::string& name, const std::string& value);
};

}  // namespace pelvar::test
