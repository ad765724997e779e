// What the Connection page of Setup loads, enables and stores: the connection's
// security (none, STLS, SSL/TLS) and the certificate trusted by its SHA-256
// fingerprint, under the same lock as the account details. The Win32 page
// (config/connection_page_win32.h) routes the sheet's notifications here.
#pragma once

#include <cstdint>
#include <string>

#include "config/prop_sheet_controls.h"
#include "config/settings_store.h"

namespace pelvar {

constexpr int kPop3TlsPort = 995;

// What "(none)" stands for in the fingerprint box.
constexpr char kNoTrustedCertificate[] = "(none)";

// The other page's port, and the question the page asks before changing it.
class ConnectionPageActions {
public:
    virtual ~ConnectionPageActions() = default;
    // The port the Setup page's server box holds now.
    virtual std::int32_t CurrentPort() = 0;
    virtual void ChangePort(std::int32_t port) = 0;
    // A yes/no question; true for yes.
    virtual bool Ask(const std::string& question) = 0;
};

class ConnectionPageLogic {
public:
    ConnectionPageLogic(SettingsStore& store, ConnectionPageActions& actions) : store_(store), actions_(actions) {}

    void LoadControls(DialogControls& controls);
    void UpdateControls(DialogControls& controls);
    // Writes Security and TrustedCertificate when the user may change them; gives 1.
    int Apply(DialogControls& controls);
    void OnCommand(DialogControls& controls, std::uintptr_t first);

    // The security the buttons show: 0, 1 or 2.
    static int ChosenSecurity(DialogControls& controls);

private:
    bool Open();

    SettingsStore& store_;
    ConnectionPageActions& actions_;
    bool loaded_ = false;
    bool open_ = false;
    // The fingerprint while the page is open: "&Forget" empties it.
    std::string fingerprint_;
};

}  // namespace pelvar
