; Installer of Pelvar Lite for LANs 1.2, built with NSIS (makensis) from the
; Windows build:
;   makensis -DPELVAR_EXE=... -DNEWMAIL_WAV=... -DALARM_WAV=... -DOUTFILE=... pelvar.nsi
;
; It installs for the current user, into a folder of the user's choice (/D= when
; silent): pelvar.exe and its two sounds. The Start-menu shortcut starts the
; program in the user's own "Pelvar LL" folder under Application Data, where
; its settings file and its seen-message file are kept. The uninstaller removes
; only what was installed; the user's settings stay, and a folder is removed
; only when nothing else is left in it.

Unicode true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!ifndef PELVAR_EXE | NEWMAIL_WAV | ALARM_WAV | OUTFILE
  !error "PELVAR_EXE, NEWMAIL_WAV, ALARM_WAV and OUTFILE must be defined"
!endif

!define PRODUCT "Pelvar Lite for LANs"
!define SHORT "Pelvar LL"
!define VERSION "1.2"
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

VIProductVersion "1.2.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${COMPANY}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} Setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (C) ${COMPANY}"

!include "MUI2.nsh"

!define MUI_ICON "${NSISDIR}\Contrib\Graphics\Icons\modern-install.ico"
!define MUI_UNICON "${NSISDIR}\Contrib\Graphics\Icons\modern-uninstall.ico"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pelvar.exe"
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromDataFolder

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

Section "Pelvar LL"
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

Section "Uninstall"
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
