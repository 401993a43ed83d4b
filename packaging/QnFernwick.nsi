; The Windows installer of the add-in: the add-in and its progress-window modules in a folder of
; Program Files, registered with regsvr32; the English dialogs are an option; an uninstaller
; unregisters the add-in and removes everything again.
;
;   makensis -DVERSION=1.0.0.0 -DBUILD=<folder of the built modules> -DOUTFILE=<setup.exe> QnFernwick.nsi
;
; Silent use: "setup.exe /S" installs the default parts, "setup.exe /S /ENGLISH" the English
; dialogs too; "uninstall.exe /S" removes everything.
Unicode true
; The output name ends in "setup.exe" on purpose: it is the installer.
!pragma warning disable 9000
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define PRODUCT "Brantwell Fernwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QnFernwick"
!define ADDIN_KEY "Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "CompanyName" "Brantwell Software"
VIAddVersionKey "LegalCopyright" "Brantwell Software"

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

LangString FAILED_REGISTER 0 "The add-in could not be registered (regsvr32 ended with $0). Was the setup started as administrator?"

Section "${PRODUCT}" SecAddin
    SectionIn RO
    SetRegView 64
    SetOutPath "$INSTDIR"
    File "${BUILD}\QnFernwickExt.dll"
    File "${BUILD}\QnRes.dll"
    File "${BUILD}\QnResEN.dll"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Brantwell Software"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "English dialogs" SecEnglish
    SetOutPath "$INSTDIR"
    File "${BUILD}\ResEN.dll"
SectionEnd

; Registration comes last, with every module in place; the 64-bit regsvr32 for a 64-bit add-in.
Section "-Register"
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\QnFernwickExt.dll"' $0
    ${EnableX64FSRedirection}
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "$(FAILED_REGISTER)" /SD IDOK
        SetErrorLevel 3
        Abort
    ${EndIf}
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} needs 64-bit Windows and 64-bit Outlook." /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ENGLISH" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecEnglish}
    ${EndIf}
FunctionEnd

Section "Uninstall"
    SetRegView 64
    ${DisableX64FSRedirection}
    ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QnFernwickExt.dll"'
    ${EnableX64FSRedirection}
    ; Whatever regsvr32 could not undo, the add-in's key at least goes.
    DeleteRegKey HKLM "${ADDIN_KEY}"
    Delete "$INSTDIR\QnFernwickExt.dll"
    Delete "$INSTDIR\QnRes.dll"
    Delete "$INSTDIR\QnResEN.dll"
    Delete "$INSTDIR\ResEN.dll"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
