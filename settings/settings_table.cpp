#include "settings/settings_table.h"

#include <array>

namespace pelvar {

namespace {

#define PELVAR_SETTING_ROW(key, kind, builtIn, lock, writer) \
    SettingRow{SettingId::key, #key, SettingKind::kind, BuiltIn(builtIn), SettingLock::lock, SettingWriter::writer},
constexpr SettingRow kRows[] = {PELVAR_SETTINGS(PELVAR_SETTING_ROW)};
#undef PELVAR_SETTING_ROW

constexpr bool RowsInIdOrder() {
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        if (static_cast<std::size_t>(kRows[i].id) != i) return false;
    return true;
}
static_assert(RowsInIdOrder());

struct LockKey {
    SettingLock lock;
    SettingId key;
};
constexpr LockKey kLockKeys[] = {
    {SettingLock::ExitApplication, SettingId::AllowExitApplication},
    {SettingLock::AccountDetails, SettingId::AllowModifyAccountDetails},
    {SettingLock::EmailClient, SettingId::AllowModifyEmailClient},
    {SettingLock::CheckTime, SettingId::AllowModifyCheckTime},
    {SettingLock::Notifications, SettingId::AllowModifyNotifications},
    {SettingLock::Suspend, SettingId::AllowSuspend},
};

}  // namespace

std::span<const SettingRow> SettingRows() { return kRows; }

const SettingRow& Row(SettingId id) { return kRows[static_cast<std::size_t>(id)]; }

const SettingRow* LockRow(SettingLock lock) {
    for (const LockKey& k : kLockKeys)
        if (k.lock == lock) return &Row(k.key);
    return nullptr;
}

const char* SourceName(SettingSource source) {
    switch (source) {
    case SettingSource::Policy: return "policy";
    case SettingSource::MachineWide: return "machine-wide";
    case SettingSource::File: return "file";
    case SettingSource::BuiltIn: return "built-in";
    }
    return "built-in";
}

std::int32_t ChoiceCount(SettingId id) {
    switch (id) {
    case SettingId::Security: return 3;
    case SettingId::AuthMethod: return 3;
    default: return 0;
    }
}

}  // namespace pelvar
