; The Windows installer: a 64-bit, per-user install without administrator
; rights into the user's local programs folder, with a Start-menu entry, the
; start at sign-in and an entry in the installed apps list. /S installs and
; uninstalls silently. A running copy is asked to close first; the installed
; program is started at the end. Uninstalling removes the web engine's cache
; and leaves the user's settings.
;   makensis -DAPP_VERSION=<x.y.z> -DAPP_VERSION4=<x.y.z.0> -DPROGRAM=<Stillwend.exe> -DLOADER=<WebView2Loader.dll>
;            -DICON=<stillwend.ico> -DOUTFILE=<setup.exe> stillwend.nsi
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!include "FileFunc.nsh"

!ifndef APP_VERSION | APP_VERSION4
  !error "the version comes from the build: -DAPP_VERSION=x.y.z -DAPP_VERSION4=x.y.z.0"
!endif
!define APP_NAME "Stillwend"
!define APP_ID "com.fenmarsh.stillwend"
!define PUBLISHER "Fenmarsh"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The running program's hidden top-level window, which ends the program on WM_CLOSE.
!define PROGRAM_WINDOW "com.fenmarsh.stillwend.broadcasts"
!define WM_CLOSE 0x0010

Name "${APP_NAME}"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\${APP_NAME}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${APP_VERSION4}"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} Setup"
VIAddVersionKey "FileVersion" "${APP_VERSION}"
VIAddVersionKey "ProductVersion" "${APP_VERSION}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; Ends a running copy so that its files can be replaced or removed: it is
; asked to close as the user would ask it, and given about ten seconds to end
; and let go of its files; only then is it ended by force.
!macro CLOSE_RUNNING_COPY un
Function ${un}CloseRunningCopy
  StrCpy $1 0
  FindWindow $0 "${PROGRAM_WINDOW}"
  IntCmp $0 0 check_files
  SendMessage $0 ${WM_CLOSE} 0 0 /TIMEOUT=5000
  wait:
    FindWindow $0 "${PROGRAM_WINDOW}"
    IntCmp $0 0 check_files
    retry:
    IntOp $1 $1 + 1
    IntCmp $1 40 force
    Sleep 250
    Goto wait
  check_files:
    ; A program file that is still mapped cannot be opened for writing.
    IfFileExists "$INSTDIR\Stillwend.exe" 0 done
    ClearErrors
    FileOpen $2 "$INSTDIR\Stillwend.exe" a
    IfErrors retry
    FileClose $2
    Goto done
  force:
    nsExec::Exec '"$SYSDIR\taskkill.exe" /f /im Stillwend.exe'
    Pop $2
    Sleep 1000
  done:
FunctionEnd
!macroend
!insertmacro CLOSE_RUNNING_COPY ""
!insertmacro CLOSE_RUNNING_COPY "un."

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  Call CloseRunningCopy
  File "/oname=Stillwend.exe" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${APP_NAME}.lnk" "$INSTDIR\Stillwend.exe"
  WriteRegStr HKCU "${RUN_KEY}" "${APP_NAME}" '"$INSTDIR\Stillwend.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${APP_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\Stillwend.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ; In kilobytes, as the installed apps list shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  ; The installer runs as the user (it asks for no rights), and so does the
  ; program it starts.
  Exec '"$INSTDIR\Stillwend.exe"'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Call un.CloseRunningCopy
  Delete "$INSTDIR\Stillwend.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${APP_NAME}.lnk"
  DeleteRegValue HKCU "${RUN_KEY}" "${APP_NAME}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The web engine's cache is the program's to remove; the settings in the
  ; roaming folder stay: they are the user's.
  RMDir /r "$LOCALAPPDATA\${APP_NAME}"
SectionEnd
