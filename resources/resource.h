// Identifiers of the program's resources, commands and controls.
// Plain numbers without <windows.h>, so that the resource script, the Win32
// code and the portable core all read the same names.
#pragma once

// Tray menu commands (there is no 40005).
#define IDM_EXIT 40001
#define IDM_CHECKNOW 40002
#define IDM_ABOUT 40003
#define IDM_SETUP 40004
#define IDM_SUSPEND 40006
#define IDM_READMAIL 40007

// Icons.
#define IDI_PELVAR 103   // the program
#define IDI_NEWMAIL 107  // New mail dialog
#define IDI_TRAY_IDLE 109
#define IDI_TRAY_BLINK 110
#define IDI_TRAY_FAILED 111
#define IDI_TRAY_SUSPENDED 112
#define IDI_TRAY_CHECKING 116

// Dialog templates.
#define IDD_NEWMAIL 104
#define IDD_ABOUT 114

// New mail dialog.
#define IDC_NEWMAIL_LIST 1000
#define IDC_READNOW 1001
#define IDC_LATER 1002

// About box links.
#define IDC_LINK_SUPPORT 1046
#define IDC_LINK_PRODUCT 1047
#define IDC_LINK_HOME 1048

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
