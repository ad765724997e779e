/*
 * Builds a property sheet with a setup page and a connection page over one settings store, runs it
 * and returns its result.
 */
#include "config/setup_sheet_win32.h"

#include <commctrl.h>

#include "config/connection_page_win32.h"
#include "config/prop_sheet_win32.h"
#include "config/setup_page_win32.h"
#include "resources/setup_ids.h"

namespace pelvar {

INT_PTR RunSetupSheet(HINSTANCE instance, HWND parent, SettingsStore& store) {
    // The page's track bar.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);

    SetupPage page(instance, IDD_SETUP, "Setup", false, store);
    PropSheet sheet(instance, parent, kSetupCaption);
    ConnectionPage connection(instance, IDD_CONNECTION, "Connection", store, page);
    // The sheet is given the addresses of local pages, which stay alive until Run has returned.
    sheet.AddPage(&page);
    sheet.AddPage(&connection);
    return sheet.Run(false);
}

}  // namespace pelvar
