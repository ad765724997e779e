#include "tests/setup/test_registry.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace pelvar::test {

namespace {

struct UsedKey {
    HKEY root;
    const char* path;
};

const UsedKey kUsedKeys[] = {
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Clients\\Mail"},
    {HKEY_LOCAL_MACHINE, "Software\\Netscape"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Netscape.exe"},
    {HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Eudora.exe"},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Account Manager"},
    {HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Mail and News"},
    {HKEY_CURRENT_USER, "Software\\Netscape"},
};

// Exists while the keys are set aside; each one the prefix had is kept under
// it by its index.
constexpr char kSaved[] = "Software\\Pelvar LL tests\\setup saved keys";

std::string SavedPath(std::size_t index) { return std::string(kSaved) + "\\" + std::to_string(index); }

bool Exists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

bool CopyTree(HKEY fromRoot, const std::string& from, HKEY toRoot, const std::string& to) {
    HKEY source = nullptr, target = nullptr;
    bool ok = RegOpenKeyExA(fromRoot, from.c_str(), 0, KEY_READ, &source) == ERROR_SUCCESS &&
              RegCreateKeyExA(toRoot, to.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr) ==
                  ERROR_SUCCESS &&
              RegCopyTreeA(source, nullptr, target) == ERROR_SUCCESS;
    if (source) RegCloseKey(source);
    if (target) RegCloseKey(target);
    return ok;
}

// Puts back what a run (also one that died half-way) set aside.
void PutBack() {
    if (!Exists(HKEY_CURRENT_USER, kSaved)) return;
    for (std::size_t i = 0; i < std::size(kUsedKeys); ++i) {
        RegDeleteTreeA(kUsedKeys[i].root, kUsedKeys[i].path);
        if (Exists(HKEY_CURRENT_USER, SavedPath(i)))
            CopyTree(HKEY_CURRENT_USER, SavedPath(i), kUsedKeys[i].root, kUsedKeys[i].path);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, kSaved);
}

void SetAside() {
    PutBack();
    HKEY saved = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSaved, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &saved, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(saved);
    for (std::size_t i = 0; i < std::size(kUsedKeys); ++i) {
        if (!Exists(kUsedKeys[i].root, kUsedKeys[i].path)) continue;
        ASSERT_TRUE(CopyTree(kUsedKeys[i].root, kUsedKeys[i].path, HKEY_CURRENT_USER, SavedPath(i)));
        ASSERT_EQ(RegDeleteTreeA(kUsedKeys[i].root, kUsedKeys[i].path), ERROR_SUCCESS);
    }
}

}  // namespace

TestRegistry::TestRegistry() { SetAside(); }

TestRegistry::~TestRegistry() { PutBack(); }

void TestRegistry::SetText(RegistryRoot root, const std::string& path, const std::string& name,
                           const std::string& value) {
    HKEY key = nullptr;
    const HKEY hive = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS)
        << path;
    RegSetValueExA(key, name.empty() ? nullptr : name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
}

}  // namespace pelvar::test
