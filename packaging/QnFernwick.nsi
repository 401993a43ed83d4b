; The Windows installer of the add-in: the add-in and its progress-window modules in a folder of
; Program Files, registered with regsvr32; the English dialogs are an option; an uninstaller
; unregisters the add-in and removes everything again. It carries the add-in for 64-bit and for
; 32-bit Outlook and installs the one of the Outlook it finds (FindOutlookBitness below).
;
;   makensis -DVERSION=1.0.0.0 -DBUILD=<folder of the built modules> [-DBUILD32=<the 32-bit ones>]
;            -DOUTFILE=<setup.exe> QnFernwick.nsi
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

; The add-in for 64-bit Outlook comes from BUILD, the one for 32-bit Outlook from BUILD32 (the
; 32-bit build's folder, x86\ of BUILD unless given).
!ifndef BUILD32
    !define BUILD32 "${BUILD}\x86"
!endif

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

; The bitness of the add-in that is installed, "x64" or "x86": Outlook loads only a DLL of its own
; bitness, and 32-bit Outlook on 64-bit Windows is common. The installer takes Outlook's from what
; Office's setup wrote, in both registry views (a 32-bit Office writes into the 32-bit one); the
; uninstaller takes it from the uninstall key.
Var Bitness
Var BitnessSource

!macro QN_BITNESS_FROM VIEW KEY NAME
    ${If} $Bitness == ""
        SetRegView ${VIEW}
        ClearErrors
        ReadRegStr $R0 HKLM "${KEY}" "${NAME}"
        ${If} $R0 == "x64"
        ${OrIf} $R0 == "x86"
            StrCpy $Bitness $R0
            StrCpy $BitnessSource "HKLM\${KEY}, ${NAME} (${VIEW}-bit view)"
        ${EndIf}
    ${EndIf}
!macroend

; Click-to-Run (Microsoft 365, 2019 and later, many 2016) first: its configuration is the one of
; the Office in use; then the MSI installations of 2016, 2013 and 2010. With none of these
; values the Outlook found is taken for a 32-bit one: every Outlook before 2010, which writes no
; bitness, is 32-bit, and 32-bit was the bitness Office's setup chose by default up to 2019.
Function FindOutlookBitness
    StrCpy $Bitness ""
    !insertmacro QN_BITNESS_FROM 64 "Software\Microsoft\Office\ClickToRun\Configuration" "Platform"
    !insertmacro QN_BITNESS_FROM 32 "Software\Microsoft\Office\ClickToRun\Configuration" "Platform"
    !insertmacro QN_BITNESS_FROM 64 "Software\Microsoft\Office\16.0\Outlook" "Bitness"
    !insertmacro QN_BITNESS_FROM 32 "Software\Microsoft\Office\16.0\Outlook" "Bitness"
    !insertmacro QN_BITNESS_FROM 64 "Software\Microsoft\Office\15.0\Outlook" "Bitness"
    !insertmacro QN_BITNESS_FROM 32 "Software\Microsoft\Office\15.0\Outlook" "Bitness"
    !insertmacro QN_BITNESS_FROM 64 "Software\Microsoft\Office\14.0\Outlook" "Bitness"
    !insertmacro QN_BITNESS_FROM 32 "Software\Microsoft\Office\14.0\Outlook" "Bitness"
    ${If} $Bitness == ""
        StrCpy $Bitness "x86"
        StrCpy $BitnessSource "$(NO_BITNESS)"
    ${EndIf}
    SetRegView 64
FunctionEnd

; The regsvr32 of the add-in's bitness in $R8 (the installer is a 64-bit program: $SYSDIR is the
; 64-bit system folder).
!macro QN_REGSVR32 UN
Function ${UN}Regsvr32Of
    Exch $R7
    ${If} $R7 == "x86"
        StrCpy $R8 "$WINDIR\SysWOW64\regsvr32.exe"
    ${Else}
        StrCpy $R8 "$SYSDIR\regsvr32.exe"
    ${EndIf}
    Pop $R7
FunctionEnd
!macroend
!insertmacro QN_REGSVR32 ""
!insertmacro QN_REGSVR32 "un."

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
LangString NEEDS_X64 ${LANG_ENGLISH} "The setup of ${PRODUCT} needs 64-bit Windows."
LangString NEEDS_X64 ${LANG_POLISH} "Instalator ${PRODUCT} wymaga 64-bitowego Windows."
LangString NO_BITNESS ${LANG_ENGLISH} "no bitness of Outlook found: 32-bit taken, as every Outlook before 2010 is"
LangString NO_BITNESS ${LANG_POLISH} "nie znaleziono bitowości Outlooka: przyjęto 32 bity, jak w każdym Outlooku sprzed 2010"
LangString BITNESS ${LANG_ENGLISH} "The add-in for $Bitness Outlook ($BitnessSource)."
LangString BITNESS ${LANG_POLISH} "Dodatek dla Outlooka $Bitness ($BitnessSource)."
LangString IN_USE ${LANG_ENGLISH} "The add-in is in use: close Outlook (and every program that may have loaded ${PRODUCT}), then choose Retry."
LangString IN_USE ${LANG_POLISH} "Dodatek jest w użyciu: zamknij Outlooka (i każdy program, który mógł wczytać ${PRODUCT}), a potem wybierz Ponów."
LangString SEC_ENGLISH ${LANG_ENGLISH} "English dialogs"
LangString SEC_ENGLISH ${LANG_POLISH} "Okna dialogowe po angielsku"

Section "${PRODUCT}" SecAddin
    SectionIn RO
    SetRegView 64
    Call RefuseWhileInUse
    DetailPrint "$(BITNESS)"
    ; An add-in of the other bitness installed before (Outlook was replaced by one of the other
    ; bitness) is unregistered by its own regsvr32 before its file is replaced.
    ReadRegStr $R1 SHCTX "${UNINSTALL_KEY}" "Bitness"
    ${If} $R1 != ""
    ${AndIf} $R1 != $Bitness
    ${AndIf} ${FileExists} "$INSTDIR\QnFernwickExt.dll"
        Push $R1
        Call Regsvr32Of
        ${If} $MultiUser.InstallMode == "CurrentUser"
            ExecWait '"$R8" /u /s /n /i:user "$INSTDIR\QnFernwickExt.dll"'
        ${Else}
            ExecWait '"$R8" /u /s "$INSTDIR\QnFernwickExt.dll"'
        ${EndIf}
    ${EndIf}
    SetOutPath "$INSTDIR"
    ${If} $Bitness == "x86"
        File "${BUILD32}\QnFernwickExt.dll"
        File "${BUILD32}\QnRes.dll"
        File "${BUILD32}\QnResEN.dll"
    ${Else}
        File "${BUILD}\QnFernwickExt.dll"
        File "${BUILD}\QnRes.dll"
        File "${BUILD}\QnResEN.dll"
    ${EndIf}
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
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Bitness" "$Bitness"
SectionEnd

Section /o "$(SEC_ENGLISH)" SecEnglish
    SetOutPath "$INSTDIR"
    ${If} $Bitness == "x86"
        File "${BUILD32}\ResEN.dll"
    ${Else}
        File "${BUILD}\ResEN.dll"
    ${EndIf}
SectionEnd

; Registration comes last, with every module in place, by the regsvr32 of the add-in's bitness (the
; 32-bit one writes the 32-bit registry view, where 32-bit Outlook looks).
Section "-Register"
    Push $Bitness
    Call Regsvr32Of
    ${If} $MultiUser.InstallMode == "CurrentUser"
        ExecWait '"$R8" /s /n /i:user "$INSTDIR\QnFernwickExt.dll"' $0
    ${Else}
        ExecWait '"$R8" /s "$INSTDIR\QnFernwickExt.dll"' $0
    ${EndIf}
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
    Call FindOutlookBitness
    ; For all users a 32-bit add-in goes into the 32-bit Program Files (unless an installation
    ; before chose a folder), as Windows names it (what a 64-bit setup gets as $PROGRAMFILES32 is
    ; not that folder everywhere).
    ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $Bitness == "x86"
    ${AndIf} $MultiUser.InstallMode == "AllUsers"
    ${AndIf} $R1 == ""
        ReadRegStr $R0 HKLM "Software\Microsoft\Windows\CurrentVersion" "ProgramFilesDir (x86)"
        ${If} $R0 == ""
            StrCpy $R0 $PROGRAMFILES32
        ${EndIf}
        StrCpy $INSTDIR "$R0\${PRODUCT}"
    ${EndIf}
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
    ; An installation from before the 32-bit add-in wrote no bitness: it was the 64-bit one.
    ReadRegStr $Bitness SHCTX "${UNINSTALL_KEY}" "Bitness"
    ${If} $Bitness != "x86"
        StrCpy $Bitness "x64"
    ${EndIf}
    Call un.RefuseWhileInUse
FunctionEnd

Section "Uninstall"
    SetRegView 64
    Push $Bitness
    Call un.Regsvr32Of
    ${If} $MultiUser.InstallMode == "CurrentUser"
        ExecWait '"$R8" /u /s /n /i:user "$INSTDIR\QnFernwickExt.dll"'
    ${Else}
        ExecWait '"$R8" /u /s "$INSTDIR\QnFernwickExt.dll"'
    ${EndIf}
    ; Whatever regsvr32 could not undo, the add-in's key at least goes, in the view of its
    ; bitness.
    ${If} $Bitness == "x86"
        SetRegView 32
    ${EndIf}
    DeleteRegKey SHCTX "${ADDIN_KEY}"
    SetRegView 64
    Delete "$INSTDIR\QnFernwickExt.dll"
    Delete "$INSTDIR\QnRes.dll"
    Delete "$INSTDIR\QnResEN.dll"
    Delete "$INSTDIR\ResEN.dll"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
