/*
 * Gives a test registry keys named after it and removes them when the objects go. The constructors
 * delete a key left from before and create it anew; the handle stays open for the setters, and the
 * destructors close it before they delete the key. The same path is what the store is told to
 * open, so values set here are seen by it. The folder argument is not used.
 */
#include <windows.h>

#include "settings/settings_store.h"
#include "tests/settings/machine_defaults.h"

namespace pelvar::test {

TestMachineDefaults::TestMachineDefaults(const std::string&, const std::string& name)
    : keyPath_(std::string("Software\\Corvane Systems\\Pelvar LL\\test-") + name) {
    HKEY key = nullptr;
    // A run that ended early leaves its key behind, and its old values would show up in this test.
    // If there is no such key the call just fails, and the result is ignored.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str());
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) == ERROR_SUCCESS)
        key_ = key;
}

TestMachineDefaults::~TestMachineDefaults() {
    // Closed first, because Windows removes a deleted key only when its last handle is closed.
    if (key_) RegCloseKey(static_cast<HKEY>(key_));
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str());
}

void TestMachineDefaults::SetNumber(const std::string& name, std::uint32_t value) {
    DWORD data = value;
    RegSetValueExA(static_cast<HKEY>(key_), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                   sizeof data);
}

void TestMachineDefaults::SetText(const std::string& name, const std::string& value) {
    // The size of a REG_SZ includes the closing zero, so "alice" is stored as 6 bytes.
    RegSetValueExA(static_cast<HKEY>(key_), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

namespace {

// Returns an open handle that the caller must close, or null if the key can't be created.
void* CreateFresh(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    RegDeleteKeyA(root, path.c_str());
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void SetValue(void* key, const std::string& name, DWORD type, const void* data, DWORD size) {
    RegSetValueExA(static_cast<HKEY>(key), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

}  // namespace

TestPolicies::TestPolicies(const std::string&, const std::string& name)
    : keyPath_(std::string("Software\\Policies\\Corvane Systems\\Pelvar LL\\test-") + name) {
    // One path under two roots, so a single KeyPath serves both policies.
    computerKey_ = CreateFresh(HKEY_LOCAL_MACHINE, keyPath_);
    userKey_ = CreateFresh(HKEY_CURRENT_USER, keyPath_);
}

TestPolicies::~TestPolicies() {
    if (computerKey_) RegCloseKey(static_cast<HKEY>(computerKey_));
    if (userKey_) RegCloseKey(static_cast<HKEY>(userKey_));
    // RegDeleteKeyA takes only keys without subkeys. That holds here, since the setters create
    // nothing but values.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, keyPath_.c_str());
}

void TestPolicies::SetNumber(AdminSource which, const std::string& name, std::uint32_t value) {
    DWORD data = value;
    SetValue(which == AdminSource::UserPolicy ? userKey_ : computerKey_, name, REG_DWORD, &data, sizeof data);
}

void TestPolicies::SetText(AdminSource which, const std::string& name, const std::string& value) {
    SetValue(which == AdminSource::UserPolicy ? userKey_ : computerKey_, name, REG_SZ, value.c_str(),
             static_cast<DWORD>(value.size() + 1));
}

}  // namespace pelvar::test
