/*
 * Carries the account, mail client, notification and interval settings from the store into the
 * page's controls and back. LoadControls fills the boxes once, UpdateControls works out which of
 * them may change and keeps the answer in open_, and Apply writes back just those. The port takes
 * a path of its own: loading and Validate put it into sheet_, and Apply prefers that value to the
 * one in the box. The formatter and the parser of the server text must agree on brackets and on
 * the default port, so change them together.
 */
#include "setup/setup_page.h"

#include <optional>
#include <vector>

#include "base/text_bound.h"
#include "launcher/mail_client.h"
#include "oauth/check_account.h"
#include "oauth/oauth_token_store.h"
#include "platform/network.h"
#include "resources/setup_ids.h"

namespace pelvar {

std::string FormatServerText(const std::string& server, std::int32_t port) {
    std::string host = server;
    CutToTextLimit(host);
    // An IPv6 address on port 110 is returned bare as well; ParseServerText recognises such a
    // literal and gives it port 110 again.
    if (port == kDefaultPop3Port) return host;
    // An IPv6 address has colons of its own: the port goes after brackets.
    const bool bracket = host.find(':') != std::string::npos && host.front() != '[';
    const std::string suffix = (bracket ? "]:" : ":") + std::to_string(port);
    // The host gets what the suffix leaves of the 259 characters. With port 995 a plain host keeps
    // 259 - 4 = 255; an IPv6 address also pays for "]" and "[", so 259 - 5 - 1 = 253.
    const std::size_t room = kMaxTextLength - suffix.size() - (bracket ? 1 : 0);
    if (host.size() > room) host.resize(room);
    return (bracket ? "[" : "") + host + suffix;
}

void ParseServerText(const std::string& text, std::string& server, std::int32_t& port) {
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // An opening bracket that is never closed falls through to the rules below.
        if (close != std::string::npos) {
            // For "[2001:db8::25]:995" close is 13, so the 12 characters between the brackets
            // become the server and rest is ":995".
            server = text.substr(1, close - 1);
            const std::string rest = text.substr(close + 1);
            port = rest.empty() || rest.front() != ':' ? kDefaultPop3Port : ParseSettingNumber(rest.substr(1));
            return;
        }
    }
    // This has to come before the search for a colon, which would split "2001:db8::25" into the
    // host "2001" and a port text "db8::25".
    if (std::optional<SocketAddress> literal = NetChannel::ParseLiteral(text.c_str());
        literal && literal->family == AddressFamily::IPv6) {
        server = text;
        port = kDefaultPop3Port;
        return;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        server = text;
        port = kDefaultPop3Port;
        return;
    }
    // Only the first colon divides: "a:1:2" gives the host "a" and the number text "1:2", which
    // reads as 1.
    server = text.substr(0, colon);
    port = ParseSettingNumber(text.substr(colon + 1));
}

int CheckFreqMinutes(std::int32_t checkFreq) {
    // Division drops the remainder: 90000 gives 1, and anything under 60000 gives 0. Taken as
    // unsigned, -1 becomes 71582 rather than a negative position, and the track bar's range then
    // limits it.
    return static_cast<int>(static_cast<std::uint32_t>(checkFreq) / static_cast<std::uint32_t>(kMillisecondsPerMinute));
}

std::string IntervalText(int minutes) { return "Check for new mail every " + std::to_string(minutes) + " mins"; }

void SetupPageLogic::LoadControls(DialogControls& c) {
    if (loaded_) {
        // Another page may have moved the port.
        std::string server;
        std::int32_t port = kDefaultPop3Port;
        ParseServerText(c.GetText(IDC_SERVER), server, port);
        // The box is rewritten only when the ports differ, so text that already agrees stays
        // exactly as typed. "host:995" with a sheet port of 110 becomes "host".
        if (sheet_.port && *sheet_.port != port) c.SetText(IDC_SERVER, FormatServerText(server, *sheet_.port));
        return;
    }
    loaded_ = true;
    std::vector<std::string> clients;
    FillMailClientList(clients);
    c.ResetList(IDC_CLIENT);
    for (const std::string& name : clients) c.AddListEntry(IDC_CLIENT, name);
    c.AddListEntry(IDC_CLIENT, kAlternativeClientName);

    const std::string server = store_.GetServer();
    sheet_.port = store_.GetPort();
    c.SetText(IDC_SERVER, FormatServerText(server, *sheet_.port));
    c.SetText(IDC_USERNAME, store_.GetUsername());
    c.SetText(IDC_PASSWORD, store_.GetPassword());
    // AuthMethod 1 is APOP as UseAPOP 1 is; the OAuth 2.0 login takes the
    // box's place (ShowLoginChoice) and keeps its mark for when it goes.
    const std::optional<LoginMethod> method = store_.EffectiveAuthMethod();
    c.SetChecked(IDC_APOP, method == LoginMethod::Apop || (method == LoginMethod::OAuth && store_.GetUseAPOP() == 1));
    // Only an unset choice is filled in; one already made on the sheet is kept.
    if (!sheet_.oauth) sheet_.oauth = method == LoginMethod::OAuth;

    std::string client = store_.GetClientName();
    if (client.empty()) client = GetDefaultMailClient();
    c.SelectListEntry(IDC_CLIENT, client);

    // No control of the page shows this command line, so it waits in the member for OnCommand to
    // edit and Apply to store.
    alternativeCommandLine_ = store_.GetAltClientFile();

    c.SetChecked(IDC_ALERT_DIALOG, store_.GetNotifyDisDialog() == 1);
    c.SetChecked(IDC_ANNOUNCEMENT, store_.GetNotifyVoice() == 1);
    c.SetChecked(IDC_ALARM, store_.GetNotifyAlarm() == 1);

    const int minutes = CheckFreqMinutes(store_.GetCheckFreq());
    // The range goes first, because the position set below is held within it.
    c.SetTrackRange(IDC_CHECK_INTERVAL, kMinCheckMinutes, kMaxCheckMinutes);
    c.SetTrackPageSize(IDC_CHECK_INTERVAL, 1);
    c.SetTrackSelection(IDC_CHECK_INTERVAL, minutes, minutes);
    c.SetTrackPos(IDC_CHECK_INTERVAL, minutes);
}

SetupPageLogic::Open SetupPageLogic::OpenControls() {
    // The lock that covers a setting is its row's (settings/settings_table.h).
    auto unlocked = [this](SettingId id) {
        const SettingRow* lock = LockRow(Row(id).lock);
        // A setting without a lock row is open; otherwise the lock's own setting must be non-zero
        // to allow changes.
        return lock == nullptr || store_.Number(lock->id) != 0;
    };
    // A setting that a policy sets is closed as a lock closes it.
    auto free = [this](std::initializer_list<SettingId> ids) {
        for (SettingId id : ids)
            if (store_.IsForced(id)) return false;
        return true;
    };
    auto mayChange = [&](SettingId id) { return unlocked(id) && free({id}); };
    Open open;
    // Apply writes the client's name and its command line as a pair, so both must be free to
    // change.
    open.client = mayChange(SettingId::ClientName) && mayChange(SettingId::ClientFile);
    open.alternative = open.client && mayChange(SettingId::AltClientFile);

    // Without the right to change the account, a field stays open only while
    // nothing is stored in it, so a preset account can still be completed.
    const bool account = unlocked(SettingId::Server);
    open.server = (account || store_.GetServer().empty()) && free({SettingId::Server});
    // The port has no box of its own: it can be edited only through the server box, but a policy
    // on the port alone still keeps it from being stored.
    open.port = open.server && free({SettingId::Port});
    open.username = (account || store_.GetUsername().empty()) && free({SettingId::Username});
    open.password = (account || store_.GetPassword().empty()) && free({SettingId::Password});
    const bool incomplete = IsAccountComplete(store_) == 0;
    // Apply may write both settings for this one box, so a policy on either closes it.
    open.apop = (account || incomplete) && free({SettingId::UseAPOP, SettingId::AuthMethod});
    open.autoconfig = (account || incomplete) && free({SettingId::Server, SettingId::Username, SettingId::Password});

    open.interval = mayChange(SettingId::CheckFreq);
    open.alertDialog = mayChange(SettingId::NotifyDisDialog);
    open.alarm = mayChange(SettingId::NotifyAlarm);
    open.announcement = mayChange(SettingId::NotifyVoice);
    return open;
}

void SetupPageLogic::UpdateControls(DialogControls& c) {
    OnHScroll(c);
    // Must precede ShowLoginChoice, which reads open_ without testing that it is set.
    open_ = OpenControls();
    sheet_.portOpen = open_->port;
    c.Enable(IDC_CLIENT, open_->client);
    c.Enable(IDC_ALTCLIENT_EDIT, open_->alternative);
    c.Enable(IDC_SERVER, open_->server);
    c.Enable(IDC_USERNAME, open_->username);
    ShowLoginChoice(c);
    c.Enable(IDC_AUTOCONFIG, open_->autoconfig);
    c.Enable(IDC_CHECK_INTERVAL, open_->interval);
    c.Enable(IDC_ALERT_DIALOG, open_->alertDialog);
    c.Enable(IDC_ALARM, open_->alarm);
    c.Enable(IDC_ANNOUNCEMENT, open_->announcement);
}

// apopMark_ is both the saved mark and the sign that the box has been taken over. A saved false
// still counts as set, so a repeated call under OAuth doesn't save the cleared box over the real
// mark. When OAuth goes, the mark returns to the box and is reset, ready for the next change.
// Callers must have set open_.
void SetupPageLogic::ShowLoginChoice(DialogControls& c) {
    if (OAuthShown() && !apopMark_) {
        apopMark_ = c.IsChecked(IDC_APOP);
        c.SetChecked(IDC_APOP, false);
    } else if (!OAuthShown() && apopMark_) {
        c.SetChecked(IDC_APOP, *apopMark_);
        apopMark_.reset();
    }
    c.Enable(IDC_PASSWORD, open_->password && !OAuthShown());
    c.Enable(IDC_APOP, open_->apop && !OAuthShown());
}

void SetupPageLogic::OnHScroll(DialogControls& c) {
    // The position is read back from the control, so the text names the value that Apply will
    // store.
    c.SetText(IDC_INTERVAL_TEXT, IntervalText(c.GetTrackPos(IDC_CHECK_INTERVAL)));
}

int SetupPageLogic::Validate(DialogControls& c) {
    std::string server;
    std::int32_t port = kDefaultPop3Port;
    ParseServerText(c.GetText(IDC_SERVER), server, port);
    // Handed over whatever the result below, so even a page with an empty box updates the sheet's
    // port.
    sheet_.port = port;
    // The OAuth 2.0 login needs no password.
    const bool password = OAuthShown() || !c.GetText(IDC_PASSWORD).empty();
    return !c.GetText(IDC_SERVER).empty() && !c.GetText(IDC_USERNAME).empty() && password ? 1 : 0;
}

int SetupPageLogic::Apply(DialogControls& c) {
    std::string server;
    std::int32_t port = kDefaultPop3Port;
    ParseServerText(c.GetText(IDC_SERVER), server, port);
    // Another page may have changed the port since this page was left.
    if (sheet_.port) port = *sheet_.port;
    const std::string username = c.GetText(IDC_USERNAME);
    const std::string password = c.GetText(IDC_PASSWORD);
    const std::string clientName = c.GetText(IDC_CLIENT);
    const std::string clientFile =
        clientName == kAlternativeClientName ? alternativeCommandLine_ : GetClientCommandLine(clientName.c_str());
    const int minutes = c.GetTrackPos(IDC_CHECK_INTERVAL);

    // Only what the user may change is written: a locked setting keeps
    // following the administrator's preset.
    const Open open = open_ ? *open_ : OpenControls();
    // A certificate the user trusted is trusted for its server alone.
    const std::string trustBound = UserTrustBinding(store_);
    // Every test below uses the one answer taken before the first write. Asking again in between
    // could close a field halfway: under the account lock an empty server box is open only until a
    // server is stored.
    if (open.server) store_.SetServer(server);
    if (open.port) store_.SetPort(port);
    // The order matters: trustBound was read before the server and port were written, and this
    // call finds the new ones in the store.
    ForgetTrustOfOtherServer(store_, trustBound);
    if (open.username) store_.SetUsername(username);
    // Under the OAuth 2.0 login the password and APOP are closed (the
    // Connection page writes AuthMethod 2).
    const bool oauth = OAuthShown();
    // Under OAuth the box's text is ignored, and the stored password stays as it was.
    if (open.password && !oauth) store_.SetPassword(password);
    if (open.apop && !oauth) {
        const bool apop = c.IsChecked(IDC_APOP);
        store_.SetUseAPOP(apop ? 1 : 0);
        // AuthMethod says the same, or says nothing APOP would contradict.
        const std::int32_t method = AuthMethodNumber(apop ? LoginMethod::Apop : LoginMethod::Password);
        // An equal number is not written again, so the stored setting is left untouched when the
        // login has not changed.
        if (store_.GetAuthMethod() != method) store_.SetAuthMethod(method);
    }
    if (open.client) {
        store_.SetClientName(clientName);
        store_.SetClientFile(clientFile);
    }
    if (open.alternative) store_.SetAltClientFile(alternativeCommandLine_);
    if (open.alertDialog) store_.SetNotifyDisDialog(c.IsChecked(IDC_ALERT_DIALOG) ? 1 : 0);
    if (open.alarm) store_.SetNotifyAlarm(c.IsChecked(IDC_ALARM) ? 1 : 0);
    if (open.announcement) store_.SetNotifyVoice(c.IsChecked(IDC_ANNOUNCEMENT) ? 1 : 0);
    // The track bar's limit of 30 minutes gives 1800000, well within 32 bits.
    if (open.interval) store_.SetCheckFreq(minutes * kMillisecondsPerMinute);
    return 1;
}

void SetupPageLogic::OnCommand(DialogControls& c, std::uintptr_t first) {
    switch (static_cast<int>(first & 0xFFFF)) {
    case IDC_ALTCLIENT_EDIT: {
        // The dialog works on a copy, so leaving it without OK changes neither the member nor the
        // list. Even after OK, nothing reaches the store before Apply.
        std::string edited = alternativeCommandLine_;
        CutToTextLimit(edited);
        if (actions_.EditAlternativeClient(edited) == 1) {
            alternativeCommandLine_ = edited;
            // Cut again, because the dialog may hand back a longer text than it was given.
            CutToTextLimit(alternativeCommandLine_);
            // Accepting a command line also chooses the alternative client; Apply uses the line as
            // ClientFile only while that entry is selected.
            c.SelectListEntry(IDC_CLIENT, kAlternativeClientName);
        }
        break;
    }
    case IDC_AUTOCONFIG: actions_.Autoconfigure(c.GetText(IDC_CLIENT)); break;
    default: break;
    }
}

}  // namespace pelvar
