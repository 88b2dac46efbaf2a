; The Windows installer: per user, no elevation, into the user's local programs folder.
; makensis is given VERSION (1.6.1), VERSION_QUAD (1.6.1.0), PROGRAM (trovix.exe), ICON (.ico)
; and OUTFILE by tools/release/make-release.
;
; /S installs silently (the updater); /update starts the program again when done. Over a copy
; that still runs, a silent install waits (up to a minute) for the copy to end, then replaces it;
; an interactive one asks the user at once to close it. Before the program starts again, the old
; copy's web view runtime process is given time to let go of the view's data folder.
; SIGN (optional) is a command that signs the file named by its last argument in place.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WordFunc.nsh"

!define PRODUCT "Trovix"
!define PUBLISHER "Quellberg"
!define IDENTIFIER "com.velnorr.trovix"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
; Where WebView2 records its folder (named after its version), per user and machine-wide; the
; program looks the same way (src/host/windows/webview2_runtime.cpp).
!define WEBVIEW2_STATE "Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_LIBRARY "EBWebView\x64\EmbeddedBrowserWebView.dll"
!define WEBVIEW2_OLDEST "86.0.616.0"
!define WEBVIEW2_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!ifdef SIGN
!finalize '${SIGN} "%1"'
!uninstfinalize '${SIGN} "%1"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\trovix.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT}"
; The first page says what will happen; its button starts it.
!define MUI_WELCOMEPAGE_TITLE "Install ${PRODUCT} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "${PRODUCT} turns a game controller into a MIDI instrument.$\r$\n$\r$\n${PRODUCT} will be installed for you alone (no administrator rights needed) in:$\r$\n$INSTDIR$\r$\n$\r$\nYour mappings, presets and settings are kept.$\r$\n$\r$\nClick Install to start."
!define MUI_PAGE_CUSTOMFUNCTION_SHOW WelcomeShow
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function WelcomeShow
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:&Install"
FunctionEnd

; Waits until no running copy holds $INSTDIR\trovix.exe (a running program's file cannot be
; opened for writing). Silent: gives up after a minute. Interactive: asks the user at once to
; close it, and again after each Retry that found it still running.
!macro WAIT_FOR_PROGRAM un
Function ${un}WaitForProgram
  IfFileExists "$INSTDIR\trovix.exe" 0 done
  StrCpy $R1 0
  ${IfNot} ${Silent}
    StrCpy $R1 240
  ${EndIf}
  ${Do}
    ClearErrors
    FileOpen $R0 "$INSTDIR\trovix.exe" a
    ${IfNot} ${Errors}
      FileClose $R0
      ${Break}
    ${EndIf}
    ${If} $R1 >= 240
      ${If} ${Silent}
        SetErrorLevel 2
        Quit
      ${EndIf}
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then choose Retry." IDRETRY +3
      SetErrorLevel 2
      Quit
      StrCpy $R1 239
    ${EndIf}
    IntOp $R1 $R1 + 1
    Sleep 250
  ${Loop}
  done:
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM ""
!insertmacro WAIT_FOR_PROGRAM "un."

; The old copy's web view runtime (its browser process) can outlive the program for a moment and
; hold the view's data folder, which a new copy started too soon cannot open. Its lock file
; ("lockfile", deleted when the process ends) cannot be deleted while it runs: wait for that,
; in the data folder's old and present places, for at most half a minute.
Function WaitForViewRuntime
  StrCpy $R2 0
  ${ForEach} $R3 0 1 + 1
    ${If} $R3 == 0
      StrCpy $R4 "$APPDATA\${IDENTIFIER}\EBWebView\EBWebView\lockfile"
    ${Else}
      StrCpy $R4 "$LOCALAPPDATA\${IDENTIFIER}\EBWebView\EBWebView\lockfile"
    ${EndIf}
    ${DoWhile} ${FileExists} "$R4"
      ClearErrors
      Delete "$R4"
      ${IfNot} ${Errors}
        ${Break}
      ${EndIf}
      IntOp $R2 $R2 + 1
      ${If} $R2 >= 120
        Return
      ${EndIf}
      Sleep 250
    ${Loop}
  ${Next}
FunctionEnd

; Sets $0 to the WebView2 runtime of one hive (HKCU or HKLM, in $1), or "" when its entry is
; missing, names no folder, a version older than the oldest the program can use, or a folder
; without the runtime's library.
Function RuntimeOfHive
  SetRegView 32
  ${If} $1 == "HKCU"
    ReadRegStr $0 HKCU "${WEBVIEW2_STATE}" "EBWebView"
  ${Else}
    ReadRegStr $0 HKLM "${WEBVIEW2_STATE}" "EBWebView"
  ${EndIf}
  SetRegView 64
  ${If} $0 != ""
    ${GetFileName} "$0" $2
    ${VersionCompare} "$2" "${WEBVIEW2_OLDEST}" $3
    ${If} $3 == 2
    ${OrIfNot} ${FileExists} "$0\${WEBVIEW2_LIBRARY}"
      StrCpy $0 ""
    ${EndIf}
  ${EndIf}
FunctionEnd

Function .onInit
  ; The window needs the WebView2 runtime: the user's own when it is good, else the machine's.
  StrCpy $1 "HKCU"
  Call RuntimeOfHive
  ${If} $0 == ""
    StrCpy $1 "HKLM"
    Call RuntimeOfHive
  ${EndIf}
  ${If} $0 == ""
    IfSilent done
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet it (free) from:$\r$\n${WEBVIEW2_PAGE}$\r$\n$\r$\nOpen that page now? ${PRODUCT} is installed either way." IDNO done
    ExecShell "open" "${WEBVIEW2_PAGE}"
  ${EndIf}
  done:
FunctionEnd

Section "Install"
  SetOutPath "$INSTDIR"
  Call WaitForProgram
  File "/oname=trovix.exe" "${PROGRAM}"
  File "/oname=trovix.ico" "${ICON}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\trovix.exe" "" "$INSTDIR\trovix.ico" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trovix.ico"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; After an update the program comes back as the user left it.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/update" $1
  ${IfNot} ${Errors}
    Call WaitForViewRuntime
    Exec '"$INSTDIR\trovix.exe"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  Call un.WaitForProgram
  Delete "$INSTDIR\trovix.exe"
  Delete "$INSTDIR\trovix.ico"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
