#include "setup/autoconfig.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "base/secure_wipe.h"
#include "base/text_bound.h"
#include "base/unique_file.h"
#include "platform/registry.h"
#include "platform/storage.h"

namespace pelvar {

namespace {

// The folders other programs name are joined as this platform joins paths.
#if defined(_WIN32)
constexpr char kFolderSeparator = '\\';
#else
constexpr char kFolderSeparator = '/';
#endif

constexpr char kAccountManager[] = "Software\\Microsoft\\Internet Account Manager";
constexpr char kInternetMail[] = "Software\\Microsoft\\Internet Mail and News\\Mail";
constexpr char kEudoraAppPath[] = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Eudora.exe";
constexpr char kNetscapeUsers[] = "Software\\Netscape\\Netscape Navigator\\Users";
constexpr char kNetscapeMail[] = "Software\\Netscape\\Netscape Navigator\\Mail";
constexpr char kNetscapeServices[] = "Software\\Netscape\\Netscape Navigator\\Services";

// The buffer sizes the values are read with.
constexpr std::size_t kValueBytes = 255;
constexpr std::size_t kEudoraPathBytes = 1023;
constexpr std::size_t kDirRootBytes = kTextBufferBytes;
constexpr std::size_t kPopAccountLength = 255;

bool Fits(const std::string& value, std::size_t fieldBytes) { return value.size() < fieldBytes; }

// Both values or neither: a value too long for its field is refused.
void TakeAccount(const std::string& foundServer, const std::string& foundUsername, std::string& server,
                 std::string& username) {
    if (!Fits(foundServer, kAutoconfigServerBytes) || !Fits(foundUsername, kAutoconfigUsernameBytes)) return;
    server = foundServer;
    username = foundUsername;
}

class PrefsFile : public PrefsLines {
public:
    explicit PrefsFile(const std::string& path) : file_(std::fopen(path.c_str(), "r")) {}
    bool IsOpen() const { return file_ != nullptr; }
    void Rewind() override { std::rewind(file_.get()); }
    // As a line read into a 1024-byte buffer comes: up to and with the line
    // break, at most kPrefsLineLength characters.
    bool Next(std::string& line) override {
        line.clear();
        int c = 0;
        while (line.size() < kPrefsLineLength && (c = std::getc(file_.get())) != EOF) {
            line.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        return !line.empty();
    }

private:
    UniqueFile file_;
};

// One value of a key opened for it alone.
bool ReadKeyValue(RegistryRoot root, const std::string& path, const char* name, std::size_t bytes, std::string& value) {
    RegistryKey key(root, path.c_str(), KeyAccess::Allowed);
    return key.ReadText(name, bytes, value);
}

bool BeginsWith(const std::string& name, const char* prefix, std::size_t count) {
    return name.size() >= count && name.compare(0, count, prefix, count) == 0;
}

}  // namespace

AutoconfigRecord& TheAutoconfigRecord() {
    static AutoconfigRecord record;
    return record;
}

void ReadOutlookExpressAccount(std::string& server, std::string& username) {
    std::string account;
    if (!ReadKeyValue(RegistryRoot::CurrentUser, kAccountManager, "Default Mail Account", kValueBytes, account)) return;
    const std::string path = std::string(kAccountManager) + "\\Accounts\\" + account;
    RegistryKey key(RegistryRoot::CurrentUser, path.c_str(), KeyAccess::Allowed);
    std::string foundServer, foundUsername;
    if (!key.ReadText("POP3 Server", kValueBytes, foundServer)) return;
    if (!key.ReadText("POP3 User Name", kValueBytes, foundUsername)) return;
    TakeAccount(foundServer, foundUsername, server, username);
}

void ReadInternetMailAccount(std::string& server, std::string& username) {
    std::string foundServer, foundUsername;
    if (!ReadKeyValue(RegistryRoot::CurrentUser, kInternetMail, "Default POP3 Server", kValueBytes, foundServer))
        return;
    const std::string path = std::string(kInternetMail) + "\\POP3\\" + foundServer;
    if (!ReadKeyValue(RegistryRoot::CurrentUser, path, "Account", kValueBytes, foundUsername)) return;
    TakeAccount(foundServer, foundUsername, server, username);
}

void ReadEudoraAccount(std::string& server, std::string& username) {
    std::string folder, ini, account;
    if (!ReadKeyValue(RegistryRoot::LocalMachine, kEudoraAppPath, "Path", kEudoraPathBytes, folder)) return;
    if (!JoinFolderPath(folder, "Eudora.ini", ini)) return;
    if (!ReadProfileText(ini, "Settings", "POPAccount", kPopAccountLength, account)) return;
    account = UpToZero(account);
    if (account.empty()) return;
    SplitEudoraAccount(account, server, username);
}

void ReadNetscapeMessengerAccount(std::string& server, std::string& username) {
    std::string profile, root, prefs;
    if (!ReadKeyValue(RegistryRoot::LocalMachine, kNetscapeUsers, "CurrentUser", kValueBytes, profile)) return;
    const std::string path = std::string(kNetscapeUsers) + "\\" + profile;
    if (!ReadKeyValue(RegistryRoot::LocalMachine, path, "DirRoot", kDirRootBytes, root)) return;
    if (!JoinFolderPath(root, "prefs.js", prefs)) return;
    PrefsFile file(prefs);
    if (!file.IsOpen()) return;
    ScanNetscapePrefs(file, server, username);
}

void ReadNetscapeMailAccount(std::string& server, std::string& username) {
    std::string foundUsername, foundServer;
    if (!ReadKeyValue(RegistryRoot::CurrentUser, kNetscapeMail, "POP Name", kValueBytes, foundUsername)) return;
    if (!ReadKeyValue(RegistryRoot::CurrentUser, kNetscapeServices, "POP_Server", kValueBytes, foundServer)) return;
    TakeAccount(foundServer, foundUsername, server, username);
}

void RunAutoconfigReaders(const std::string& clientName, std::string& server, std::string& username) {
    struct Reader {
        const char* prefix;
        std::size_t count;
        void (*read)(std::string&, std::string&);
    };
    // Every row is tried; the two Netscape rows compare only "Netscape".
    static constexpr Reader kReaders[] = {
        {"Outlook Express", 15, ReadOutlookExpressAccount},
        {"Internet Mail", 13, ReadInternetMailAccount},
        {"Eudora", 6, ReadEudoraAccount},
        {"Netscape Messenger", 8, ReadNetscapeMessengerAccount},
        {"Netscape Mail", 8, ReadNetscapeMailAccount},
    };
    for (const Reader& r : kReaders)
        if (BeginsWith(clientName, r.prefix, r.count)) r.read(server, username);
}

bool SplitEudoraAccount(const std::string& account, std::string& server, std::string& username) {
    const std::string text = UpToZero(account);
    const std::size_t at = text.find('@');
    if (at == std::string::npos) return false;
    const std::string foundServer = text.substr(at + 1), foundUsername = text.substr(0, at);
    if (!Fits(foundServer, kAutoconfigServerBytes) || !Fits(foundUsername, kAutoconfigUsernameBytes)) return false;
    server = foundServer;
    username = foundUsername;
    return true;
}

bool ScanPrefsLine(const std::string& line, const char* preference, std::size_t fieldBytes, std::string& field) {
    const std::string text = UpToZero(line);
    if (text.find(preference) == std::string::npos) return false;
    const std::size_t comma = text.find(',');
    if (comma == std::string::npos) return false;
    const std::size_t quote = text.find('"', comma + 1);
    if (quote == std::string::npos) return false;
    const std::size_t end = text.find('"', quote + 1);
    const std::string value = text.substr(quote + 1, end == std::string::npos ? std::string::npos : end - quote - 1);
    if (value.empty() || !Fits(value, fieldBytes)) return false;
    field = value;
    return true;
}

bool PrefsText::Next(std::string& line) {
    line.clear();
    while (at_ < text_.size() && line.size() < kPrefsLineLength) {
        const char c = text_[at_++];
        line.push_back(c);
        if (c == '\n') break;
    }
    return !line.empty();
}

void ScanNetscapePrefs(PrefsLines& lines, std::string& server, std::string& username) {
    std::string line;
    lines.Rewind();
    while (lines.Next(line)) ScanPrefsLine(line, "network.hosts.pop_server", kAutoconfigServerBytes, server);
    lines.Rewind();
    while (lines.Next(line)) ScanPrefsLine(line, "mail.pop_name", kAutoconfigUsernameBytes, username);
}

bool JoinFolderPath(const std::string& folder, const char* name, std::string& path) {
    std::string joined = UpToZero(folder);
    joined += kFolderSeparator;
    joined += name;
    if (joined.size() > kMaxTextLength) return false;
    path = joined;
    return true;
}

std::string AutoconfigFailureText(const std::string& caption, const std::string& clientName) {
    return "Sorry, but " + caption + " was unable to auto-configure from '" + clientName + "'";
}

int RunAutoconfigure(AutoconfigRecord& record, const std::string& clientName, const std::string& caption,
                     DialogControls& owner, int serverBox, int usernameBox, int passwordBox,
                     AutoconfigDialogs& dialogs) {
    record.server.clear();
    record.username.clear();
    record.clientName = UpToZero(clientName).substr(0, kAutoconfigClientBytes - 1);

    RunAutoconfigReaders(record.clientName, record.server, record.username);
    if (record.server.empty() || record.username.empty()) {
        dialogs.ShowFailure(AutoconfigFailureText(caption, record.clientName), caption);
        return 0;
    }
    if (dialogs.Confirm(record) == 1) {
        owner.SetText(serverBox, record.server);
        owner.SetText(usernameBox, record.username);
        owner.SetText(passwordBox, record.password);
    }
    // The page's password box is the only place the typed password goes.
    WipeText(record.password);
    return 1;
}

void ConfirmationInit(DialogControls& dialog, const AutoconfigRecord& record) {
    dialog.SetText(record.clientBox, record.clientName);
    dialog.SetText(record.serverBox, record.server);
    dialog.SetText(record.usernameBox, record.username);
    dialog.Enable(kDialogOk, false);
}

namespace {

void ReadPassword(DialogControls& dialog, AutoconfigRecord& record) {
    std::string typed = dialog.GetText(record.passwordBox);
    WipeText(record.password);
    record.password.assign(typed, 0, std::min(typed.size(), kAutoconfigPasswordBytes - 1));
    WipeText(typed);
}

}  // namespace

void ConfirmationPasswordChanged(DialogControls& dialog, AutoconfigRecord& record) {
    ReadPassword(dialog, record);
    dialog.Enable(kDialogOk, !record.password.empty());
}

int ConfirmationOk(DialogControls& dialog, AutoconfigRecord& record) {
    ReadPassword(dialog, record);
    return record.password.empty() ? 0 : 1;
}

}  // namespace pelvar
