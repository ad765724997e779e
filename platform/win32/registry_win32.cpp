// The registry seam on Windows: advapi32, read only.
#include "platform/registry.h"
#include "platform/win32/registry_text_win32.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace pelvar {

namespace {

HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

}  // namespace

bool QueryTextValue(HKEY key, const char* name, std::size_t bufferSize, TextValueTypes types, std::string& value) {
    if (!key || bufferSize == 0) return false;
    // One byte beyond the caller's buffer for the terminator that a value
    // stored without one would lack; the size given to the system stays.
    std::vector<char> buffer(bufferSize + 1, '\0');
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(bufferSize);
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && !(types == TextValueTypes::SzOrExpandSz && type == REG_EXPAND_SZ)) return false;
    buffer[std::min<std::size_t>(size, bufferSize)] = '\0';
    std::string text(buffer.data());
    // A value that fills the buffer without room for its terminator would not
    // fit a caller's buffer of that size.
    if (text.size() >= bufferSize) return false;
    value = std::move(text);
    return true;
}

RegistryKey::RegistryKey(RegistryRoot root, const char* path, KeyAccess access) {
    HKEY key = nullptr;
    LONG rc = access == KeyAccess::Read ? RegOpenKeyExA(RootKey(root), path, 0, KEY_READ, &key)
                                        : RegOpenKeyA(RootKey(root), path, &key);
    if (rc == ERROR_SUCCESS) handle_ = key;
}

RegistryKey::~RegistryKey() {
    if (handle_) RegCloseKey(static_cast<HKEY>(handle_));
}

bool RegistryKey::ReadText(const char* name, std::size_t bufferSize, std::string& value) const {
    value.clear();
    return QueryTextValue(static_cast<HKEY>(handle_), name, bufferSize, TextValueTypes::SzOrExpandSz, value);
}

bool RegistryKey::SubkeyName(unsigned index, std::string& name) const {
    name.clear();
    if (!handle_) return false;
    char buffer[MAX_PATH + 1] = {};
    if (RegEnumKeyA(static_cast<HKEY>(handle_), index, buffer, MAX_PATH) != ERROR_SUCCESS) return false;
    buffer[MAX_PATH] = '\0';
    name.assign(buffer);
    return true;
}

}  // namespace pelvar
