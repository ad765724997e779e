// The storage seam on Windows: private-profile files, the registry (the
// machine-wide defaults and the policies), GetUserNameA and the Data
// Protection API.
#include "platform/storage.h"
#include "platform/win32/handles_win32.h"
#include "platform/win32/registry_text_win32.h"

#include <windows.h>

#include <dpapi.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "base/secure_wipe.h"
#include "base/text_bound.h"

namespace pelvar {

namespace {

// The profile functions give the default for a missing key; no value in a
// settings file holds these control characters, so seeing them back means
// "missing", while an empty value stays an empty value.
constexpr char kAbsent[] = "\x01\x02pelvar-absent\x03\x04";

HKEY Key(void* handle) { return static_cast<HKEY>(handle); }

// Binds the protected form to this program; not a secret.
constexpr char kEntropy[] = "Pelvar LL settings";

DATA_BLOB Blob(const void* data, std::size_t size) {
    return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

using LocalBytes = LocalMemory<BYTE>;

}  // namespace

bool ReadProfileText(const std::string& file, const std::string& section, const std::string& key, std::size_t maxLength,
                     std::string& value) {
    std::vector<char> buffer(std::max(maxLength + 1, sizeof kAbsent), '\0');
    DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), kAbsent, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), file.c_str());
    std::string read(buffer.data(), std::min<std::size_t>(n, buffer.size() - 1));
    if (read == kAbsent) return false;
    value = read.substr(0, maxLength);
    return true;
}

bool WriteProfileText(const std::string& file, const std::string& section, const std::string& key,
                      const std::string& value) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

AdminValues::~AdminValues() { Close(); }

bool AdminValues::Open(AdminSource source, const std::string& keyPath) {
    Close();
    HKEY root = source == AdminSource::UserPolicy ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    // Reading only: an ordinary user may not write there, and the program
    // must not depend on the registry virtualization for a key it can't open.
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        return false;
    handle_ = key;
    return true;
}

void AdminValues::Close() {
    if (handle_) RegCloseKey(Key(handle_));
    handle_ = nullptr;
}

bool AdminValues::ReadNumber(const std::string& name, std::uint32_t& value) const {
    if (!handle_) return false;
    DWORD type = 0, data = 0, size = sizeof data;
    if (RegQueryValueExA(Key(handle_), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_DWORD || size != sizeof data) return false;
    value = data;
    return true;
}

bool AdminValues::ReadText(const std::string& name, std::size_t maxLength, std::string& value) const {
    if (!handle_) return false;
    return QueryTextValue(Key(handle_), name.c_str(), maxLength + 1, TextValueTypes::SzOnly, value);
}

bool AdminValues::Has(const std::string& name) const {
    return handle_ && RegQueryValueExA(Key(handle_), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool ReadLogonUserName(std::string& name) {
    char buffer[kTextBufferBytes] = {};
    DWORD size = sizeof buffer;
    if (!GetUserNameA(buffer, &size)) return false;
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    return true;
}

bool ProtectForUser(const std::string& secret, std::string& sealed) {
    DATA_BLOB in = Blob(secret.data(), secret.size());
    DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    if (!CryptProtectData(&in, L"Pelvar LL", &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    LocalBytes owned(out.pbData);
    sealed.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    return true;
}

bool UnprotectForUser(const std::string& sealed, std::string& secret) {
    DATA_BLOB in = Blob(sealed.data(), sealed.size());
    DATA_BLOB entropy = Blob(kEntropy, sizeof kEntropy - 1);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
    LocalBytes owned(out.pbData);
    secret.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
    WipeBytes(out.pbData, out.cbData);
    return true;
}

bool HasUserProtection() { return true; }

}  // namespace pelvar
