// Autoconfiguration: the POP3 server and user name from the settings of an
// installed mail client (Outlook Express, Internet Mail and News, Eudora,
// Netscape), confirmed by the user with the password.
//
// Other programs' registry values and files are outside data: any length, any
// bytes. A value that doesn't fit its field of the record, or a folder whose
// file path would pass 259 characters, is refused: the reader finds nothing.
// Nothing of theirs is ever written.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "setup/prop_sheet_controls.h"

namespace pelvar {

// The record's fields in bytes, terminator included.
constexpr std::size_t kAutoconfigServerBytes = 252;
constexpr std::size_t kAutoconfigUsernameBytes = 64;
constexpr std::size_t kAutoconfigPasswordBytes = 60;
constexpr std::size_t kAutoconfigClientBytes = 200;

// prefs.js is read in pieces of at most this many characters, a line each.
constexpr std::size_t kPrefsLineLength = 1023;

constexpr int kDialogOk = 1;      // IDOK
constexpr int kDialogCancel = 2;  // IDCANCEL

// One for the process: autoconfiguration is modal and never runs twice at once.
struct AutoconfigRecord {
    std::string server;
    std::string username;
    // Typed in the confirmation dialog; wiped as soon as it has been handed on.
    std::string password;
    std::string clientName;
    void* instance = nullptr;
    int dialogTemplate = 0;
    int clientBox = 0;
    int serverBox = 0;
    int usernameBox = 0;
    int passwordBox = 0;
};

AutoconfigRecord& TheAutoconfigRecord();

// The readers. Each replaces both values when it finds both, and leaves them
// as they were otherwise.
void ReadOutlookExpressAccount(std::string& server, std::string& username);
void ReadInternetMailAccount(std::string& server, std::string& username);
void ReadEudoraAccount(std::string& server, std::string& username);
void ReadNetscapeMessengerAccount(std::string& server, std::string& username);
void ReadNetscapeMailAccount(std::string& server, std::string& username);

// Runs the reader of every prefix the client name begins with (letter case
// counts): "Outlook Express", "Internet Mail", "Eudora", then for "Netscape"
// the Messenger reader and the Mail reader.
void RunAutoconfigReaders(const std::string& clientName, std::string& server, std::string& username);

// Eudora's "POPAccount": user name, at sign, host, split at the first at sign.
// False, and nothing changed, without an at sign or when a part doesn't fit.
bool SplitEudoraAccount(const std::string& account, std::string& server, std::string& username);

// One line of prefs.js: when it mentions preference anywhere, the value is
// what follows the first double quote after the line's first comma, up to the
// next double quote or the end of the line as read. An empty value, or one of
// fieldBytes or more, changes nothing. Gives true when field was set.
bool ScanPrefsLine(const std::string& line, const char* preference, std::size_t fieldBytes, std::string& field);

// Where prefs.js comes from: a file, or (for the fuzzer) a text.
class PrefsLines {
public:
    virtual ~PrefsLines() = default;
    virtual void Rewind() = 0;
    // The next line with its line break, at most kPrefsLineLength characters
    // (a longer line comes in pieces); false at the end.
    virtual bool Next(std::string& line) = 0;
};

class PrefsText : public PrefsLines {
public:
    explicit PrefsText(std::string text) : text_(std::move(text)) {}
    void Rewind() override { at_ = 0; }
    bool Next(std::string& line) override;

private:
    std::string text_;
    std::size_t at_ = 0;
};

// The server pass, then the user name pass; the last matching line wins.
void ScanNetscapePrefs(PrefsLines& lines, std::string& server, std::string& username);

// folder, the separator and name, or false when that would pass 259 characters.
bool JoinFolderPath(const std::string& folder, const char* name, std::string& path);

// "Sorry, but %s was unable to auto-configure from '%s'".
std::string AutoconfigFailureText(const std::string& caption, const std::string& clientName);

// The two windows of autoconfiguration, the platform's.
class AutoconfigDialogs {
public:
    virtual ~AutoconfigDialogs() = default;
    virtual void ShowFailure(const std::string& text, const std::string& caption) = 0;
    // Runs the confirmation dialog over the record; gives 1 for OK, 0 else.
    virtual int Confirm(AutoconfigRecord& record) = 0;
};

// The steps of Autoconfigure: read, then tell the failure or confirm, and on
// OK fill the owner's server, user name and password boxes. Gives 1 when a
// server and a user name were found.
int RunAutoconfigure(AutoconfigRecord& record, const std::string& clientName, const std::string& caption,
                     DialogControls& owner, int serverBox, int usernameBox, int passwordBox,
                     AutoconfigDialogs& dialogs);

// The confirmation dialog's steps over its controls.
void ConfirmationInit(DialogControls& dialog, const AutoconfigRecord& record);
// Any command from the password box: OK is enabled exactly while it holds text.
void ConfirmationPasswordChanged(DialogControls& dialog, AutoconfigRecord& record);
// OK: 1 when a password was typed, else 0 (as Cancel).
int ConfirmationOk(DialogControls& dialog, AutoconfigRecord& record);

}  // namespace pelvar
