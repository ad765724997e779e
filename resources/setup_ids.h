// Identifiers of the Setup and Connection pages, the Alternative client
// dialog and the autoconfiguration dialog. Plain numbers, shared by the resource script, the
// Win32 code and the portable page logic.
#pragma once

// Dialog templates.
#define IDD_ALTCLIENT 103
#define IDD_SETUP 106
#define IDD_AUTOCONFIG 108
#define IDD_CONNECTION 120
#define IDD_TRUST_CERTIFICATE 121

// Controls of the Setup page; the server, user name, password and client ids
// are also those of the autoconfiguration dialog.
#define IDC_SERVER 1003
#define IDC_USERNAME 1004
#define IDC_PASSWORD 1005
#define IDC_ALTCLIENT_EDIT 1007
#define IDC_ANNOUNCEMENT 1009
#define IDC_ALARM 1012
#define IDC_ALERT_DIALOG 1013
#define IDC_AUTOCONFIG 1014
#define IDC_CHECK_INTERVAL 1015
#define IDC_INTERVAL_TEXT 1016
#define IDC_CLIENT 1017
#define IDC_APOP 1028

// Controls of the Connection page.
#define IDC_SECURITY_NONE 1040
#define IDC_SECURITY_STLS 1041
#define IDC_SECURITY_TLS 1042
#define IDC_FINGERPRINT 1043
#define IDC_FORGET 1044
// Its OAuth 2.0 sign-in.
#define IDC_OAUTH 1060
#define IDC_OAUTH_PROVIDER 1061
#define IDC_OAUTH_AUTHORIZE_URL 1062
#define IDC_OAUTH_TOKEN_URL 1063
#define IDC_OAUTH_CLIENT_ID 1064
#define IDC_OAUTH_CLIENT_SECRET 1065
#define IDC_OAUTH_SCOPE 1066
#define IDC_SIGN_IN 1067
#define IDC_SIGN_IN_STATUS 1068

// Controls of the certificate trust dialog.
#define IDC_TRUST_SERVER 1050
#define IDC_TRUST_SUBJECT 1051
#define IDC_TRUST_ISSUER 1052
#define IDC_TRUST_VALIDITY 1053
#define IDC_TRUST_FINGERPRINT 1054
#define IDC_TRUST_REASON 1055

// Controls of the Alternative client dialog.
#define IDC_COMMAND_LINE 1005
#define IDC_BROWSE 1004
