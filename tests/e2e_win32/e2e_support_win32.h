// What the end-to-end journeys stand on: a real Dovecot on loopback (run on the
// Linux side), the real pelvar.exe started in a folder of the journey's own,
// and the observations a user or an administrator could make.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/pelvar-driver/driver_win32.h"

namespace pelvar::e2e {

// A Dovecot of the journey's own (users alice and bob, password "secret").
class Dovecot {
public:
    Dovecot();  // starts it; Started() tells
    // With TLS: STLS on Port(), TLS from the first byte on TlsPort(), the
    // certificate for "localhost" of the test CA in certsUnix.
    explicit Dovecot(const std::string& certsUnix);
    std::uint16_t TlsPort() const { return tlsPort_; }
    ~Dovecot();  // stops it and removes its folder
    Dovecot(const Dovecot&) = delete;
    Dovecot& operator=(const Dovecot&) = delete;

    bool Started() const { return port_ != 0; }
    const std::string& WhyNotStarted() const { return why_; }
    std::uint16_t Port() const { return port_; }
    bool Stop();
    bool Restart();  // the same folder and port
    // Delivers one message into the user's mailbox.
    bool AddMail(const std::string& user, const std::string& message);

    // The server's log, as its administrator reads it.
    std::string Log() const;
    int Logins(const std::string& user) const;
    // The "Logged out top=..., retr=..., del=..." endings of the user's sessions.
    std::vector<std::string> Logouts(const std::string& user) const;

private:
    std::string dir_;  // unix path
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
    int mails_ = 0;
    std::string why_;
};

// The project's mock authorization server and its POP3 test server over TLS
// (the certificate for "localhost" of the test CA), run natively on loopback
// in a folder of the journey's own: the POP3 server takes the access tokens
// the mock issued. The programs are those of the native build beside the POP3
// test server that PELVAR_TEST_SERVER names.
class OAuthServers {
public:
    explicit OAuthServers(const std::string& certsUnix);  // Ok() tells
    ~OAuthServers();                                      // stops both and removes the folder
    OAuthServers(const OAuthServers&) = delete;
    OAuthServers& operator=(const OAuthServers&) = delete;

    bool Ok() const { return !dir_.empty(); }
    const std::string& Why() const { return why_; }
    // A refresh token the mock takes, as a sign-in would have left it; made
    // before the mock starts.
    std::string RefreshTokenInForce();
    // (Re)starts the mock: access tokens live accessLife seconds and are
    // accessSize characters long (0: the mock's own, about 2,400); the
    // refresh tokens in force are kept across restarts.
    bool StartMock(int accessLife, const std::vector<std::string>& faults = {}, int accessSize = 0);
    // refuseTokens: every access token is refused (the list it reads stays empty).
    // cert: the test certificate it shows.
    bool StartPop3(bool refuseTokens = false, const std::string& cert = "good");
    std::uint16_t MockPort() const { return mockPort_; }
    std::uint16_t Pop3Port() const { return pop3Port_; }
    bool AddMail(const std::string& name, const std::string& message);
    // Writes alice's OAuth 2.0 account at these servers (both started) into
    // the settings file, as Setup would: the mock's endpoints, its client id.
    bool WriteAccount(const std::string& settingsFile, int security, const std::string& password = "") const;

    // The mock's requests, one a line ("token refresh_token"), and how many
    // there were of one kind.
    std::vector<std::string> MockRequests() const;
    int MockCount(const std::string& request) const;
    // The access tokens the mock issued that still live, one a line.
    std::vector<std::string> IssuedTokens() const;
    // The access token the POP3 server was sent in the last XOAUTH2 login
    // (its initial response, or the line after the server's "+"); empty
    // when none.
    std::string LastTokenSent() const;
    // Every line the POP3 server was sent.
    std::vector<std::string> Pop3Lines() const;
    // Its lines that begin with the command (case-insensitive).
    int Pop3Commands(const std::string& command) const;

private:
    std::string dir_;  // unix path
    std::string certs_, oauthd_, pop3d_;
    std::uint16_t mockPort_ = 0, pop3Port_ = 0;
    std::string why_;
};

// A message with CR LF line ends.
std::string Message(const std::string& from, const std::string& subject);

// pelvar.exe, started as the Start menu starts it: in its working folder,
// with the given command line. Ended with the journey (a job object).
class Program {
public:
    Program(const std::string& workFolder, const std::string& commandLine = "");
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return main_ != nullptr; }
    DWORD Id() const { return id_; }
    HWND Main() const { return main_; }
    // Its visible top-level window with this title, waited for.
    HWND WaitWindow(const char* title, DWORD timeoutMs = 10000) const;
    HWND Window(const char* title) const;
    bool WaitGone(HWND window, DWORD timeoutMs = 10000) const;
    std::optional<DWORD> WaitExit(DWORD timeoutMs) const;

    driver::TrayLook Look() const { return icon_ ? icon_->Current() : driver::TrayLook::None; }
    bool WaitLook(driver::TrayLook look, DWORD timeoutMs = 10000) const;
    std::vector<driver::TrayLook> WatchLook(DWORD spanMs) const;
    // The icon's tip as the user reads it: the mouse rests on the icon and
    // the shell shows it; empty when none showed.
    std::string Tip() const;

private:
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
    HWND main_ = nullptr;
    std::unique_ptr<driver::TrayIconWatcher> icon_;
};

// A descendant window of parent with the control id, or null.
HWND Control(HWND parent, int id);
// Presses a property sheet's OK (PSBTN_OK) or Cancel; posted.
void PressSheetButton(HWND sheet, int button);
// WM_SETTEXT, carried across to the other process.
void SetText(HWND control, const std::string& text);

// Windows paths of the built programs.
std::string ProgramPath();
std::string RecordArgsPath();

// The per-user settings file the program uses in a working folder.
std::string DefaultSettingsFile(const std::string& workFolder);

// HKLM "Software\Corvane Systems\Pelvar LL\1.2", the machine-wide defaults,
// in the 32-bit view. Removed with the object.
class MachinePreset {
public:
    MachinePreset();
    ~MachinePreset();
    MachinePreset(const MachinePreset&) = delete;
    MachinePreset& operator=(const MachinePreset&) = delete;

    bool Ok() const { return key_ != nullptr; }
    bool Text(const char* name, const std::string& value);
    bool Number(const char* name, DWORD value);
    // Removes a preset left by an earlier run that did not end.
    static void RemoveLeftover();

private:
    HKEY key_ = nullptr;
};

std::vector<std::string> FilesIn(const std::string& folder, const char* pattern = "*");

}  // namespace pelvar::e2e
