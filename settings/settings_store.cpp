#include "settings/settings_store.h"

#include <string_view>

#include "base/base64.h"
#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "settings/settings_path.h"

namespace pelvar {

namespace {

// A protected password is longer than a text: its own bound in the file.
constexpr std::size_t kMaxProtectedLength = 4096;

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool Begins(std::string_view stored, std::string_view marker) { return stored.substr(0, marker.size()) == marker; }

constexpr std::string_view kProtected = kProtectedPasswordMarker;
constexpr std::string_view kObscured = kObscuredPasswordMarker;

// Every byte under the mask, zeros included (unlike ObscurePassword).
std::string Masked(std::string_view bytes) {
    std::string out(bytes);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kPasswordMask);
    return out;
}

// A value that can't be read back (another user's, damaged) gives an empty
// password, so the account shows incomplete and Setup asks again.
std::string Unseal(std::string_view stored) {
    std::string sealed, plain;
    if (!DecodeBase64(stored.substr(kProtected.size()), sealed) || !UnprotectForUser(sealed, plain)) {
        WipeText(plain);
        return std::string();
    }
    std::string bounded = BoundedText(plain);
    WipeText(plain);
    return bounded;
}

std::string Unmask(std::string_view stored) {
    std::string masked;
    if (!DecodeBase64(stored.substr(kObscured.size()), masked)) return std::string();
    std::string plain = Masked(masked);
    WipeText(masked);
    std::string bounded = BoundedText(plain);
    WipeText(plain);
    return bounded;
}

// The plain password from any of its stored forms, the plain obscured one of
// earlier versions too.
std::string RevealPassword(const std::string& stored) {
    if (Begins(stored, kProtected)) return Unseal(stored);
    if (Begins(stored, kObscured)) return Unmask(stored);
    std::string plain = stored.substr(0, kMaxTextLength);
    SettingsStore::ObscurePassword(plain);
    return plain;
}

// The stored form of a plain password: protected for the user where the
// platform can, else obscured.
std::string StorePassword(const std::string& value) {
    std::string plain = BoundedText(value);
    std::string sealed;
    std::string stored =
        ProtectForUser(plain, sealed) ? kProtectedPasswordMarker + EncodeBase64(sealed) : ObscuredPasswordForm(plain);
    WipeText(plain);
    return stored;
}

}  // namespace

static_assert(static_cast<unsigned char>(kProtectedPasswordMarker[0]) == kPasswordMask);
static_assert(static_cast<unsigned char>(kObscuredPasswordMarker[0]) == kPasswordMask);

std::string ObscuredPasswordForm(const std::string& plain) {
    std::string text = BoundedText(plain);
    std::string masked = Masked(text);
    WipeText(text);
    std::string stored = kObscuredPasswordMarker + EncodeBase64(masked);
    WipeText(masked);
    return stored;
}

std::int32_t ParseSettingNumber(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10u + static_cast<std::uint32_t>(text[i] - '0');
    return static_cast<std::int32_t>(negative ? 0u - n : n);
}

void SettingsStore::OpenSettings(const char* section, const char* file, const char* registryPath,
                                 const char* policyPath) {
    section_ = section ? section : "";
    file_ = file ? file : "";
    CloseSettings();
    if (registryPath) registry_.Open(AdminSource::MachineDefaults, registryPath);
    if (policyPath) {
        computerPolicy_.Open(AdminSource::ComputerPolicy, policyPath);
        userPolicy_.Open(AdminSource::UserPolicy, policyPath);
    }
}

void SettingsStore::CloseSettings() {
    registry_.Close();
    computerPolicy_.Close();
    userPolicy_.Close();
}

void SettingsStore::SetSettingsFile(const std::string& path) { file_ = path; }

int SettingsStore::WriteNumber(const char* key, std::int32_t value) {
    WriteProfileText(file_, section_, key, std::to_string(static_cast<std::uint32_t>(value)));
    return 1;
}

int SettingsStore::WriteText(const char* key, const std::string& text) {
    // One line: a line break would add lines (keys) of its own to the file.
    WriteProfileText(file_, section_, key, text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3))));
    return 1;
}

std::int32_t SettingsStore::BuiltInNumber(const SettingRow& row) {
    if (!row.builtIn.computed) return row.builtIn.number;
    // Security: a configuration stored before there was TLS keeps working;
    // port 995 is POP3 over TLS.
    return GetPort() == kTlsPort ? kSecurityTls : kSecurityNone;
}

std::string SettingsStore::BuiltInText(const SettingRow& row) {
    std::string text = row.builtIn.text;
    if (row.builtIn.computed) {  // UIDLFile
        std::string user;
        GetLogonUserName(user, logonUser_);
        text = "./" + user + ".uidl";
    }
    CutToTextLimit(text);
    return text;
}

namespace {

// A choice setting's number as read: one of its choices, else kNotUnderstood.
std::int32_t AsChoice(const SettingRow& row, std::uint32_t n) {
    const std::int32_t count = ChoiceCount(row.id);
    if (count == 0) return static_cast<std::int32_t>(n);
    return n < static_cast<std::uint32_t>(count) ? static_cast<std::int32_t>(n) : kNotUnderstood;
}

// A choice from the settings file: its decimal digits alone, blanks around
// them; anything else ("3", "tls", "1x", "") is not understood.
std::int32_t ParseChoice(const SettingRow& row, std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    if (text.empty()) return kNotUnderstood;
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return kNotUnderstood;
        // Past every choice already: more digits can't bring it back.
        n = n > 1000u ? n : n * 10u + static_cast<std::uint32_t>(c - '0');
    }
    return AsChoice(row, n);
}

// The row's value from an administrator's source, as the getter gives it.
bool FromAdmin(const AdminValues& values, const SettingRow& row, SettingValue& v) {
    switch (row.kind) {
    case SettingKind::Number: {
        std::uint32_t n = 0;
        if (!values.ReadNumber(row.key, n)) {
            // A choice stored as anything but a number is there all the
            // same: it stands, not understood, rather than giving way.
            if (ChoiceCount(row.id) == 0 || !values.Has(row.key)) return false;
            v.number = kNotUnderstood;
            return true;
        }
        v.number = AsChoice(row, n);
        return true;
    }
    case SettingKind::Text: return values.ReadText(row.key, kMaxTextLength, v.text);
    case SettingKind::Password: {
        std::string stored;
        if (!values.ReadText(row.key, kMaxProtectedLength, stored)) return false;
        v.text = RevealPassword(stored);
        WipeText(stored);
        return true;
    }
    }
    return false;
}

// A preset the administrator left empty is not one: under a lock, the user
// may still fill it in, as Setup lets them.
bool IsPreset(const SettingRow& row, const SettingValue& v) {
    return row.kind == SettingKind::Number || !v.text.empty();
}

}  // namespace

bool SettingsStore::FromPolicy(const SettingRow& row, SettingValue& v) const {
    return FromAdmin(computerPolicy_, row, v) || FromAdmin(userPolicy_, row, v);
}

bool SettingsStore::FromFile(const SettingRow& row, SettingValue& v) const {
    std::string text;
    switch (row.kind) {
    case SettingKind::Number:
        if (!ReadProfileText(file_, section_, row.key, kMaxTextLength, text)) return false;
        v.number = ChoiceCount(row.id) > 0 ? ParseChoice(row, text) : ParseSettingNumber(text);
        return true;
    case SettingKind::Text: return ReadProfileText(file_, section_, row.key, kMaxTextLength, v.text);
    case SettingKind::Password:
        if (!ReadProfileText(file_, section_, row.key, kMaxProtectedLength, text)) return false;
        v.text = RevealPassword(text);
        WipeText(text);
        return true;
    }
    return false;
}

bool SettingsStore::LockHeld(SettingLock lock) const {
    const SettingRow* row = LockRow(lock);
    if (!row) return false;
    SettingValue v;
    if (FromPolicy(*row, v)) return v.number == 0;
    return FromAdmin(registry_, *row, v) && v.number == 0;
}

bool SettingsStore::IsForced(SettingId id) const {
    SettingValue v;
    return FromPolicy(Row(id), v);
}

SettingValue SettingsStore::Read(SettingId id) {
    const SettingRow& row = Row(id);
    SettingValue v;
    if (FromPolicy(row, v)) {
        v.source = SettingSource::Policy;
        return v;
    }
    // Under the administrator's lock the preset wins over the user's file.
    if (LockHeld(row.lock)) {
        SettingValue preset;
        if (FromAdmin(registry_, row, preset) && IsPreset(row, preset)) {
            preset.source = SettingSource::MachineWide;
            return preset;
        }
    }
    if (FromFile(row, v)) {
        v.source = SettingSource::File;
        return v;
    }
    if (FromAdmin(registry_, row, v)) {
        v.source = SettingSource::MachineWide;
        return v;
    }
    v = SettingValue{};
    if (row.kind == SettingKind::Number)
        v.number = BuiltInNumber(row);
    else
        v.text = BuiltInText(row);
    return v;
}

int SettingsStore::SetNumber(SettingId id, std::int32_t value) { return WriteNumber(Row(id).key, value); }

int SettingsStore::SetText(SettingId id, const std::string& value) {
    const SettingRow& row = Row(id);
    if (row.kind != SettingKind::Password) return WriteText(row.key, value);
    WriteProfileText(file_, section_, row.key, StorePassword(value));
    return 1;
}

int SettingsStore::HasAccountSettings() {
    if (GetServer().empty()) return 0;
    if (GetUsername().empty()) return 0;
    if (EffectiveAuthMethod() == LoginMethod::OAuth)
        return GetOAuthTokenUrl().empty() || GetOAuthClientId().empty() ? 0 : 1;
    if (GetPassword().empty()) return 0;
    return 1;
}

std::optional<LoginMethod> SettingsStore::EffectiveAuthMethod() {
    const std::int32_t method = GetAuthMethod();
    // Never a login of its own choosing in place of one not understood.
    if (method == kNotUnderstood) return std::nullopt;
    if (method == AuthMethodNumber(LoginMethod::OAuth)) return LoginMethod::OAuth;
    if (method == AuthMethodNumber(LoginMethod::Apop)) return LoginMethod::Apop;
    // An administrator's sign-in method decides alone: the older UseAPOP
    // can't turn the password login it sets into APOP.
    if (IsForced(SettingId::AuthMethod)) return LoginMethod::Password;
    return GetUseAPOP() == 1 ? LoginMethod::Apop : LoginMethod::Password;
}

void SettingsStore::GetLogonUserName(std::string& name, LogonUserLookup lookup) {
    std::string read;
    if (!lookup(read)) read.clear();
    name = UserNameOrDefault(UpToZero(read));
}

void SettingsStore::ObscurePassword(std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            text.resize(i);
            return;
        }
        text[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ kPasswordMask);
        if (text[i] == '\0') {
            text.resize(i);
            return;
        }
    }
}

}  // namespace pelvar
