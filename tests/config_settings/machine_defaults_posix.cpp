/*
 * Keeps the machine-wide values of a test in an INI file in its folder and points the settings
 * store there through an environment variable. The variable belongs to the whole process, so only
 * one such object can be in use at a time.
 */
#include <cstdlib>

#include "base/ini_file.h"
#include "config/settings_store.h"
#include "tests/config_settings/machine_defaults.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

namespace {

// Rewrites the whole file around one value, so values put earlier stay.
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

void TestMachineDefaults::SetNumber(const std::string& name, std::uint32_t value) {
    Put(file_, name, std::to_string(value));
}

void TestMachineDefaults::SetText(const std::string& name, const std::string& value) {
    Put(file_, name, value);
}

}  // namespace pelvar::test
