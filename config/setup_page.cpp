/*
 * Moves the mail account, client, notification and check interval settings between a settings
 * store and the controls of a dialog page. LoadControls fills the controls from the store,
 * UpdateControls then sets the interval text and disables what the stored permissions lock, and
 * Apply writes the controls back. The alternative client's command line is held in
 * alternativeCommandLine_ between these calls: LoadControls reads it, OnCommand may change it and
 * Apply stores it, so loading has to come first.
 */
#include "config/setup_page.h"

#include <vector>

#include "base/text_bound.h"
#include "config/mail_client.h"
#include "resources/setup_ids.h"

namespace pelvar {

// The default port is left out, and ParseServerText puts it back. With another port the host gives
// way so that the port survives whole: for 995 the suffix takes 4 characters, so a 259-character
// host is cut to 255.
std::string FormatServerText(const std::string& server, std::int32_t port) {
    std::string host = server;
    CutToTextLimit(host);
    if (port == kDefaultPop3Port) return host;
    const std::string suffix = ":" + std::to_string(port);
    if (host.size() + suffix.size() > kMaxTextLength) host.resize(kMaxTextLength - suffix.size());
    return host + suffix;
}

void ParseServerText(const std::string& text, std::string& server, std::int32_t& port) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        server = text;
        port = kDefaultPop3Port;
        return;
    }
    // The first colon splits the text: "mail:995" gives the server "mail" and hands "995" on as
    // the port.
    server = text.substr(0, colon);
    port = ParseSettingNumber(text.substr(colon + 1));
}

// Rounds down to whole minutes, so 90000 ms gives 1. The unsigned division turns a negative stored
// value into a large count, not a negative one.
int CheckFreqMinutes(std::int32_t checkFreq) {
    return static_cast<int>(static_cast<std::uint32_t>(checkFreq) / static_cast<std::uint32_t>(kMillisecondsPerMinute));
}

std::string IntervalText(int minutes) { return "Check for new mail every " + std::to_string(minutes) + " mins"; }

void SetupPageLogic::LoadControls(DialogControls& c) {
    std::vector<std::string> clients;
    FillMailClientList(clients);
    c.ResetList(IDC_CLIENT);
    for (const std::string& name : clients) c.AddListEntry(IDC_CLIENT, name);
    // Has to be in the list before SelectListEntry below can pick it. Apply compares the selected
    // text with this same name.
    c.AddListEntry(IDC_CLIENT, kAlternativeClientName);

    const std::string server = store_.GetServer();
    c.SetText(IDC_SERVER, FormatServerText(server, store_.GetPort()));
    c.SetText(IDC_USERNAME, store_.GetUsername());
    c.SetText(IDC_PASSWORD, store_.GetPassword());
    c.SetChecked(IDC_APOP, store_.GetUseAPOP() == 1);

    std::string client = store_.GetClientName();
    if (client.empty()) client = GetDefaultMailClient();
    c.SelectListEntry(IDC_CLIENT, client);

    // Loaded whichever client is selected, since Apply writes it back in every case.
    alternativeCommandLine_ = store_.GetAltClientFile();

    c.SetChecked(IDC_ALERT_DIALOG, store_.GetNotifyDisDialog() == 1);
    c.SetChecked(IDC_ANNOUNCEMENT, store_.GetNotifyVoice() == 1);
    c.SetChecked(IDC_ALARM, store_.GetNotifyAlarm() == 1);

    const int minutes = CheckFreqMinutes(store_.GetCheckFreq());
    c.SetTrackRange(IDC_CHECK_INTERVAL, kMinCheckMinutes, kMaxCheckMinutes);
    c.SetTrackPageSize(IDC_CHECK_INTERVAL, 1);
    c.SetTrackSelection(IDC_CHECK_INTERVAL, minutes, minutes);
    c.SetTrackPos(IDC_CHECK_INTERVAL, minutes);
}

void SetupPageLogic::UpdateControls(DialogControls& c) {
    // Builds the text from the track bar, so LoadControls must have set the position before.
    OnHScroll(c);

    const bool client = store_.GetAllowModifyEmailClient() != 0;
    c.Enable(IDC_CLIENT, client);
    c.Enable(IDC_ALTCLIENT_EDIT, client);

    // Without the right to change the account, a field stays open only while
    // nothing is stored in it, so a preset account can still be completed.
    const bool account = store_.GetAllowModifyAccountDetails() != 0;
    // Emptiness is judged by the stored value, not by the text being typed, so a field does not
    // lock while it is filled in.
    c.Enable(IDC_SERVER, account || store_.GetServer().empty());
    c.Enable(IDC_USERNAME, account || store_.GetUsername().empty());
    c.Enable(IDC_PASSWORD, account || store_.GetPassword().empty());
    const bool incomplete = store_.IsAccountComplete() == 0;
    c.Enable(IDC_APOP, account || incomplete);
    c.Enable(IDC_AUTOCONFIG, account || incomplete);

    c.Enable(IDC_CHECK_INTERVAL, store_.GetAllowModifyCheckTime() != 0);

    const bool notifications = store_.GetAllowModifyNotifications() != 0;
    c.Enable(IDC_ALERT_DIALOG, notifications);
    c.Enable(IDC_ALARM, notifications);
    c.Enable(IDC_ANNOUNCEMENT, notifications);
}

void SetupPageLogic::OnHScroll(DialogControls& c) {
    c.SetText(IDC_INTERVAL_TEXT, IntervalText(c.GetTrackPos(IDC_CHECK_INTERVAL)));
}

int SetupPageLogic::Validate(DialogControls& c) {
    return !c.GetText(IDC_SERVER).empty() && !c.GetText(IDC_USERNAME).empty() &&
                   !c.GetText(IDC_PASSWORD).empty()
               ? 1
               : 0;
}

int SetupPageLogic::Apply(DialogControls& c) {
    std::string server;
    std::int32_t port = kDefaultPop3Port;
    ParseServerText(c.GetText(IDC_SERVER), server, port);
    const std::string username = c.GetText(IDC_USERNAME);
    const std::string password = c.GetText(IDC_PASSWORD);
    const std::string clientName = c.GetText(IDC_CLIENT);
    // The alternative entry is not looked up by name; its command line is the one held in the
    // member.
    const std::string clientFile = clientName == kAlternativeClientName
                                       ? alternativeCommandLine_
                                       : GetClientCommandLine(clientName.c_str());
    const int minutes = c.GetTrackPos(IDC_CHECK_INTERVAL);

    store_.SetServer(server);
    store_.SetPort(port);
    store_.SetUsername(username);
    store_.SetPassword(password);
    store_.SetUseAPOP(c.IsChecked(IDC_APOP) ? 1 : 0);
    store_.SetClientName(clientName);
    store_.SetClientFile(clientFile);
    store_.SetAltClientFile(alternativeCommandLine_);
    store_.SetNotifyDisDialog(c.IsChecked(IDC_ALERT_DIALOG) ? 1 : 0);
    store_.SetNotifyAlarm(c.IsChecked(IDC_ALARM) ? 1 : 0);
    store_.SetNotifyVoice(c.IsChecked(IDC_ANNOUNCEMENT) ? 1 : 0);
    // The track bar counts minutes and the store milliseconds: 5 is stored as 300000, which
    // CheckFreqMinutes turns back into 5.
    store_.SetCheckFreq(minutes * kMillisecondsPerMinute);
    return 1;
}

void SetupPageLogic::OnCommand(DialogControls& c, std::uintptr_t first) {
    // The low 16 bits hold the control's ID, as in the wParam of WM_COMMAND.
    switch (static_cast<int>(first & 0xFFFF)) {
    case IDC_ALTCLIENT_EDIT: {
        // Works on a copy, so any result but 1 leaves the held command line as it was. An accepted
        // edit reaches the store only through Apply.
        std::string edited = alternativeCommandLine_;
        CutToTextLimit(edited);
        if (actions_.EditAlternativeClient(edited) == 1) {
            alternativeCommandLine_ = edited;
            CutToTextLimit(alternativeCommandLine_);
            c.SelectListEntry(IDC_CLIENT, kAlternativeClientName);
        }
        break;
    }
    case IDC_AUTOCONFIG:
        actions_.Autoconfigure(c.GetText(IDC_CLIENT));
        break;
    default:
        break;
    }
}

}  // namespace pelvar
