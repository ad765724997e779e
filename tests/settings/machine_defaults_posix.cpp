/*
 * Keeps a test's machine-wide values and policies in ini files in the test's folder and points
 * environment variables at them while the objects live. The setters of both classes go through one
 * helper that rewrites the file with one key changed, so values can be set in any order and at any
 * time. The environment belongs to the whole process, so two objects of one class must not be
 * alive together.
 */
#include <cstdlib>

#include "base/ini_file.h"
#include "settings/settings_store.h"
#include "tests/settings/machine_defaults.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

// Reads the file, sets the key in the store's section and writes the text back.
void Put(const std::string& path, const std::string& name, const std::string& value) {
    WriteFile(path, ini::SetValue(ReadFile(path), kSettingsSection, name, value));
}

}  // namespace

TestMachineDefaults::TestMachineDefaults(const std::string& folder, const std::string&)
    : keyPath_(kMachineDefaultsKey), file_(folder + "/machine-defaults.ini") {
    // Another section first: the store reads its own section only.
    WriteFile(file_, "[Other]\nServer=other.invalid\n");
    ::setenv("PELVAR_MACHINE_DEFAULTS", file_.c_str(), 1);
}

TestMachineDefaults::~TestMachineDefaults() { ::unsetenv("PELVAR_MACHINE_DEFAULTS"); }

// The number is written unsigned: 0xFFFFFFFF becomes "4294967295".
void TestMachineDefaults::SetNumber(const std::string& name, std::uint32_t value) {
    Put(file_, name, std::to_string(value));
}

void TestMachineDefaults::SetText(const std::string& name, const std::string& value) { Put(file_, name, value); }

TestPolicies::TestPolicies(const std::string& folder, const std::string&)
    : keyPath_(kPolicyKey), computerFile_(folder + "/computer-policy.ini"), userFile_(folder + "/user-policy.ini") {
    // Empty files stand for policies that exist but set nothing.
    WriteFile(computerFile_, "");
    WriteFile(userFile_, "");
    ::setenv("PELVAR_COMPUTER_POLICY", computerFile_.c_str(), 1);
    ::setenv("PELVAR_USER_POLICY", userFile_.c_str(), 1);
}

TestPolicies::~TestPolicies() {
    ::unsetenv("PELVAR_COMPUTER_POLICY");
    ::unsetenv("PELVAR_USER_POLICY");
}

void TestPolicies::SetNumber(AdminSource which, const std::string& name, std::uint32_t value) {
    Put(which == AdminSource::UserPolicy ? userFile_ : computerFile_, name, std::to_string(value));
}

void TestPolicies::SetText(AdminSource which, const std::string& name, const std::string& value) {
    Put(which == AdminSource::UserPolicy ? userFile_ : computerFile_, name, value);
}

}  // namespace pelvar::test
