; The installer of Velmora Pharmacy (NSIS 3). Per user: no administrator rights, the
; program in %LOCALAPPDATA%\Programs\Velmora Pharmacy, a Start-menu entry and an
; uninstaller. The user's data (the database, in the application-data folder) and
; the backups in Documents are never touched.
;   /S          silent install (or uninstall), as administrators deploy it
;   /SILENT     silent install that starts the program at its end: what the program
;               passes (with /NOCANCEL /SUPPRESSMSGBOXES) when it installs an update
; makensis -DVERSION=3.6.0 -DDEPLOY=<folder of the program> -DOUTFILE=<setup.exe> -DICON=<.ico>
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Velmora Pharmacy"
!define EXE "VelmoraPharmacy.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmoraPharmacy"
!define MUTEX "Local\VelmoraPharmacy-single-instance"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "Velmora ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "Velmora"
VIAddVersionKey "LegalCopyright" "Velmora"
VIAddVersionKey "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Arabic"

Var StartAfter

; Waits (up to a minute) until the program has ended: an update is started by the
; program itself, which ends right after. Its mutex goes first; its files stay in use
; until its process has ended, a moment later (seconds under Wine), and a file in use
; is not replaced (a silent install would skip it and leave the old one).
!macro WaitForProgramToEnd
  System::Call 'kernel32::GetTickCount() i .r8'
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${MUTEX}") p .r0'
    ${If} $0 == 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    !insertmacro WaitForProgramToEnd_TimeUp
    Sleep 250
  ${Loop}
  ${Do}
    StrCpy $1 0
    ${If} ${FileExists} "$INSTDIR\${EXE}"
      ClearErrors
      FileOpen $0 "$INSTDIR\${EXE}" a
      ${If} ${Errors}
        StrCpy $1 1
      ${Else}
        FileClose $0
      ${EndIf}
    ${EndIf}
    ${If} ${FileExists} "$INSTDIR\data\app.dll"
      ClearErrors
      FileOpen $0 "$INSTDIR\data\app.dll" a
      ${If} ${Errors}
        StrCpy $1 1
      ${Else}
        FileClose $0
      ${EndIf}
    ${EndIf}
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    !insertmacro WaitForProgramToEnd_TimeUp
    Sleep 250
  ${Loop}
  ClearErrors
!macroend
!macro WaitForProgramToEnd_TimeUp
  System::Call 'kernel32::GetTickCount() i .r9'
  IntOp $9 $9 - $8
  ${If} $9 > 60000
    ${Break}
  ${EndIf}
!macroend

Function .onInit
  StrCpy $StartAfter 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/SILENT" $R1
  ${IfNot} ${Errors}
    SetSilent silent
    StrCpy $StartAfter 1
  ${EndIf}
FunctionEnd

Section "Install"
  !insertmacro WaitForProgramToEnd
  ; What the previous version brought is replaced whole.
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  SetOutPath "$INSTDIR"
  ClearErrors
  File /r "${DEPLOY}\*.*"
  ${If} ${Errors}
    ; A file still in use was skipped: the version is not claimed, the exit code says so.
    SetErrorLevel 2
    MessageBox MB_ICONSTOP "تعذّر استبدال بعض ملفات البرنامج لأنها قيد الاستخدام. أغلق البرنامج ثم شغّل ملف التثبيت مرة أخرى." /SD IDOK
    ${If} $StartAfter == 1
      Exec '"$INSTDIR\${EXE}"'
    ${EndIf}
    Abort
  ${EndIf}
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\${EXE}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\إزالة ${PRODUCT}.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Velmora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ${If} $StartAfter == 1
    Exec '"$INSTDIR\${EXE}"'
  ${EndIf}
SectionEnd

Section "Uninstall"
  !insertmacro WaitForProgramToEnd
  RMDir /r "$INSTDIR\data"
  RMDir /r "$INSTDIR\plugins"
  RMDir /r "$INSTDIR\translations"
  Delete "$INSTDIR\*.dll"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\qt.conf"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}\*.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
