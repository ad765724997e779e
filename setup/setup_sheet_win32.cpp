#include "setup/setup_sheet_win32.h"

#include <commctrl.h>

#include <utility>

#include "resources/setup_ids.h"
#include "setup/connection_page_win32.h"
#include "setup/prop_sheet_win32.h"
#include "setup/setup_page_win32.h"
#include "setup/setup_sheet_state.h"

namespace pelvar {

INT_PTR RunSetupSheet(HINSTANCE instance, HWND parent, SettingsStore& store, std::function<void()> signedIn) {
    // The page's track bar.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);

    // The pages apply in this order: the Setup page stores the port before
    // the Connection page judges the security against it.
    SetupSheetState sheet;
    sheet.signedIn = std::move(signedIn);
    SetupPage page(instance, IDD_SETUP, "Setup", false, store, sheet);
    ConnectionPage connection(instance, IDD_CONNECTION, "Connection", store, sheet);
    PropSheet propSheet(instance, parent, kSetupCaption);
    propSheet.AddPage(&page);
    propSheet.AddPage(&connection);
    return propSheet.Run(false);
}

}  // namespace pelvar
