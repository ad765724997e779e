// A settings store of the test's own (its settings file in a temporary folder,
// its machine-wide defaults), the mail client registry, and the Setup page.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/storage.h"
#include "settings/settings_store.h"
#include "tests/settings/machine_defaults.h"
#include "tests/setup/setup_harness.h"
#include "tests/setup/test_registry.h"
#include "tests/support/test_files.h"

namespace pelvar::test {

class SetupFixture : public ::testing::Test {
protected:
    void SetUp() override {
        store.OpenSettings(kSettingsSection, dir.File("user.ini").c_str(), machine.KeyPath(), policies.KeyPath());
        page = MakeSetupHarness(store);
    }
    void TearDown() override {
        page.reset();
        store.CloseSettings();
    }

    // The key as the user's settings file holds it, "(absent)" when it doesn't.
    std::string InFile(const char* key) {
        std::string value;
        return ReadProfileText(store.SettingsFile(), kSettingsSection, key, 259, value) ? value : "(absent)";
    }

    void AddClient(const std::string& name, const std::string& command) {
        registry.SetText(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail\\" + name + "\\shell\\open\\command", "",
                         command);
    }
    void SetDefaultClient(const std::string& name) {
        registry.SetText(RegistryRoot::LocalMachine, "SOFTWARE\\Clients\\Mail", "", name);
    }
    void StoreAccount(const std::string& server, const std::string& username, const std::string& password) {
        store.SetServer(server);
        store.SetUsername(username);
        store.SetPassword(password);
    }

    TempDir dir;
    TestMachineDefaults machine{dir.Path(), "setup-page"};
    TestPolicies policies{dir.Path(), "setup-page"};
    TestRegistry registry;
    SettingsStore store;
    std::unique_ptr<SetupHarness> page;
};

}  // namespace pelvar::test
