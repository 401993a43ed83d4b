; The Windows installer of the add-in: the add-in and its progress-window modules in a folder of
; Program Files, registered with regsvr32; the English dialogs are an option; an uninstaller
; unregisters the add-in and removes everything again.
;
;   makensis -DVERSION=1.0.0.0 -DBUILD=<folder of the built modules> -DOUTFILE=<setup.exe> QnFernwick.nsi
;
; Silent use: "setup.exe /S" installs the default parts, "setup.exe /S /ENGLISH" the English
; dialogs too; "uninstall.exe /S" removes everything.
;
; For all users or for the current user alone (NSIS's MultiUser header): an administrator
; installs for all users (Program Files, HKLM, "regsvr32"), anyone else for himself (his own
; Programs folder, HKCU, "regsvr32 /n /i:user", no administrator asked for); "/AllUsers" and
; "/CurrentUser" choose on the command line. The uninstaller finds the choice again in the
; uninstall key it wrote.
Unicode true
; The output name ends in "setup.exe" on purpose: it is the installer.
!pragma warning disable 9000
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"
!include "x64.nsh"

!define PRODUCT "Brantwell Fernwick"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\QnFernwick"
!define ADDIN_KEY "Software\Microsoft\Office\Outlook\Addins\QnFernwickExt.QnFernwickAddin"

; The highest rights the user has, without asking for more: an administrator installs for all
; users, anyone else for himself.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include "MultiUser.nsh"

; Signing: makensis -DSIGN=scripts/sign-windows.sh signs the uninstaller and the installer as
; they are written (nothing happens without a certificate in the environment).
!ifdef SIGN
    !uninstfinalize 'bash "${SIGN}" "%1"'
    !finalize 'bash "${SIGN}" "%1"'
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
VIProductVersion "${VERSION}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "CompanyName" "Brantwell Software"
VIAddVersionKey "LegalCopyright" "Brantwell Software"

; Whether the add-in's DLL in $INSTDIR is held by a running program (Outlook): a loaded DLL cannot
; be opened for writing. The user is asked to close Outlook and try again; otherwise, and when
; silent, the setup ends with status 5 before it has changed anything.
!macro QN_REFUSE_WHILE_IN_USE UN
Function ${UN}RefuseWhileInUse
    ${IfNot} ${FileExists} "$INSTDIR\QnFernwickExt.dll"
        Return
    ${EndIf}
    retry:
    ClearErrors
    FileOpen $R9 "$INSTDIR\QnFernwickExt.dll" a
    ${IfNot} ${Errors}
        FileClose $R9
        Return
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(IN_USE)" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 5
    Quit
FunctionEnd
!macroend
!insertmacro QN_REFUSE_WHILE_IN_USE ""
!insertmacro QN_REFUSE_WHILE_IN_USE "un."

Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; English and Polish pages and messages; NSIS takes the one of the user's Windows language.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Polish.nlf"

LangString FAILED_REGISTER ${LANG_ENGLISH} "The add-in could not be registered (regsvr32 ended with $0)."
LangString FAILED_REGISTER ${LANG_POLISH} "Nie udało się zarejestrować dodatku (regsvr32 zakończył się kodem $0)."
LangString NO_OUTLOOK ${LANG_ENGLISH} "No classic Outlook for Windows was found on this computer. ${PRODUCT} is an add-in of the classic Outlook (Microsoft 365, 2021, 2019, 2016, 2013, 2010); the new Outlook for Windows has no COM add-ins. Install Outlook first."
LangString NO_OUTLOOK ${LANG_POLISH} "Na tym komputerze nie znaleziono klasycznego Outlooka dla Windows. ${PRODUCT} jest dodatkiem klasycznego Outlooka (Microsoft 365, 2021, 2019, 2016, 2013, 2010); nowy Outlook dla Windows nie ma dodatków COM. Najpierw zainstaluj Outlooka."
LangString NEEDS_X64 ${LANG_ENGLISH} "${PRODUCT} needs 64-bit Windows and 64-bit Outlook."
LangString NEEDS_X64 ${LANG_POLISH} "${PRODUCT} wymaga 64-bitowego Windows i 64-bitowego Outlooka."
LangString IN_USE ${LANG_ENGLISH} "The add-in is in use: close Outlook (and every program that may have loaded ${PRODUCT}), then choose Retry."
LangString IN_USE ${LANG_POLISH} "Dodatek jest w użyciu: zamknij Outlooka (i każdy program, który mógł wczytać ${PRODUCT}), a potem wybierz Ponów."
LangString SEC_ENGLISH ${LANG_ENGLISH} "English dialogs"
LangString SEC_ENGLISH ${LANG_POLISH} "Okna dialogowe po angielsku"

Section "${PRODUCT}" SecAddin
    SectionIn RO
    SetRegView 64
    Call RefuseWhileInUse
    SetOutPath "$INSTDIR"
    File "${BUILD}\QnFernwickExt.dll"
    File "${BUILD}\QnRes.dll"
    File "${BUILD}\QnResEN.dll"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Brantwell Software"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallMode" "$MultiUser.InstallMode"
SectionEnd

Section /o "$(SEC_ENGLISH)" SecEnglish
    SetOutPath "$INSTDIR"
    File "${BUILD}\ResEN.dll"
SectionEnd

; Registration comes last, with every module in place; the 64-bit regsvr32 for a 64-bit add-in.
Section "-Register"
    ${DisableX64FSRedirection}
    ${If} $MultiUser.InstallMode == "CurrentUser"
        ExecWait '"$SYSDIR\regsvr32.exe" /s /n /i:user "$INSTDIR\QnFernwickExt.dll"' $0
    ${Else}
        ExecWait '"$SYSDIR\regsvr32.exe" /s "$INSTDIR\QnFernwickExt.dll"' $0
    ${EndIf}
    ${EnableX64FSRedirection}
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "$(FAILED_REGISTER)" /SD IDOK
        SetErrorLevel 3
        Abort
    ${EndIf}
SectionEnd

Function .onInit
    ${IfNot} ${RunningX64}
        MessageBox MB_OK|MB_ICONSTOP "$(NEEDS_X64)" /SD IDOK
        Abort
    ${EndIf}
    SetRegView 64
    ; Only the classic Outlook loads COM add-ins; it registers Outlook.Application (the new Outlook
    ; does not). Without it nothing is installed: silently the status is 2.
    ClearErrors
    ReadRegStr $R0 HKCR "Outlook.Application\CLSID" ""
    ${If} $R0 == ""
        MessageBox MB_OK|MB_ICONSTOP "$(NO_OUTLOOK)" /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
    !insertmacro MULTIUSER_INIT
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/ENGLISH" $R1
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${SecEnglish}
    ${EndIf}
FunctionEnd

Function un.onInit
    SetRegView 64
    !insertmacro MULTIUSER_UNINIT
    Call un.RefuseWhileInUse
FunctionEnd

Section "Uninstall"
    SetRegView 64
    ${DisableX64FSRedirection}
    ${If} $MultiUser.InstallMode == "CurrentUser"
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s /n /i:user "$INSTDIR\QnFernwickExt.dll"'
    ${Else}
        ExecWait '"$SYSDIR\regsvr32.exe" /u /s "$INSTDIR\QnFernwickExt.dll"'
    ${EndIf}
    ${EnableX64FSRedirection}
    ; Whatever regsvr32 could not undo, the add-in's key at least goes.
    DeleteRegKey SHCTX "${ADDIN_KEY}"
    Delete "$INSTDIR\QnFernwickExt.dll"
    Delete "$INSTDIR\QnRes.dll"
    Delete "$INSTDIR\QnResEN.dll"
    Delete "$INSTDIR\ResEN.dll"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
