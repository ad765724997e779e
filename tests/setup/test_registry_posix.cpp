#include "tests/setup/test_registry.h"

#include "platform/posix/registry_table_posix.h"

namespace pelvar::test {

TestRegistry::TestRegistry() { posix::ClearRegistry(); }

TestRegistry::~TestRegistry() { posix::ClearRegistry(); }

void TestRegistry::SetText(RegistryRoot root, const std::string& path, const std::string& name,
                           const std::string& value) {
    posix::SetRegistryText(root, path, name, value);
}

}  // namespace pelvar::test
