; Installer of Pelvar Lite for LANs, built with NSIS (makensis) from the
; Windows build, the version coming from the CMake project:
;   makensis -DVERSION=1.2 -DVERSION_QUAD=1.2.0.0 -DPELVAR_EXE=... -DNEWMAIL_WAV=... \
;            -DALARM_WAV=... -DOUTFILE=... [-DSIGN_COMMAND=...] pelvar.nsi
;
; It installs for the current user, into a folder of the user's choice (/D= when
; silent): pelvar.exe and its two sounds. The Start-menu shortcut starts the
; program in the user's own "Pelvar LL" folder under Application Data, where
; its settings file and its seen-message file are kept. "Start when I sign
; in" (off unless chosen; /SIGNIN when silent) puts the same shortcut into the
; user's Startup folder: a Run entry has no working folder, so the program
; would not find its settings there. The uninstaller removes only what was
; installed; the user's settings stay, and a folder is removed only when
; nothing else is left in it.

Unicode true
; A release signs the uninstaller as makensis writes it, before it goes into
; the installer (installer/sign-file).
!ifdef SIGN_COMMAND
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PELVAR_EXE | NEWMAIL_WAV | ALARM_WAV | OUTFILE | VERSION | VERSION_QUAD
  !error "PELVAR_EXE, NEWMAIL_WAV, ALARM_WAV, OUTFILE, VERSION and VERSION_QUAD must be defined"
!endif

!define PRODUCT "Pelvar Lite for LANs"
!define SHORT "Pelvar LL"
!define COMPANY "Corvane Systems"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\PelvarLL"
!define DATA_DIR "$APPDATA\${SHORT}"
!define MENU_DIR "$SMPROGRAMS\${SHORT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${SHORT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${COMPANY}"

!include "MUI2.nsh"
!include "FileFunc.nsh"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelvar.exe"
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromDataFolder

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Started from the finish page as the shortcut starts it: in the data folder.
Function StartFromDataFolder
  SetOutPath "${DATA_DIR}"
  Exec '"$INSTDIR\pelvar.exe"'
FunctionEnd

Section "Pelvar LL" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "/oname=pelvar.exe" "${PELVAR_EXE}"
  File "/oname=newmail.wav" "${NEWMAIL_WAV}"
  File "/oname=alarm.wav" "${ALARM_WAV}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the current output path.
  CreateDirectory "${DATA_DIR}"
  SetOutPath "${DATA_DIR}"
  CreateDirectory "${MENU_DIR}"
  CreateShortCut "${MENU_DIR}\${SHORT}.lnk" "$INSTDIR\pelvar.exe" "" "$INSTDIR\pelvar.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT}: new mail in the notification area"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${COMPANY}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pelvar.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "Start when I sign in" SecSignIn
  SetOutPath "${DATA_DIR}"
  CreateShortCut "$SMSTARTUP\${SHORT}.lnk" "$INSTDIR\pelvar.exe" "" "$INSTDIR\pelvar.exe" 0 \
    SW_SHOWNORMAL "" "${PRODUCT}: new mail in the notification area"
SectionEnd

; /SIGNIN on the command line chooses it, for silent installations.
Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SIGNIN" $R1
  IfErrors +2
    SectionSetFlags ${SecSignIn} ${SF_SELECTED}
FunctionEnd

LangString DESC_SecProgram ${LANG_ENGLISH} "The program, its sounds and its Start-menu shortcut."
LangString DESC_SecSignIn ${LANG_ENGLISH} "Start Pelvar LL each time you sign in to Windows."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecProgram} $(DESC_SecProgram)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecSignIn} $(DESC_SecSignIn)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  Delete "$SMSTARTUP\${SHORT}.lnk"
  Delete "${MENU_DIR}\${SHORT}.lnk"
  RMDir "${MENU_DIR}"
  ; Holds the user's settings and seen messages unless it is empty.
  RMDir "${DATA_DIR}"

  Delete "$INSTDIR\pelvar.exe"
  Delete "$INSTDIR\newmail.wav"
  Delete "$INSTDIR\alarm.wav"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  ; Last: its absence tells that the uninstaller has finished.
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
