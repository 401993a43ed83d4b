# What the Windows target builds, from the same sources as the Linux one. Included by the
# top-level CMakeLists.txt when cross-building with cmake/mingw-w64.cmake. Only files written
# against the Windows API are compiled here: the class libraries of platform/ and the add-in's
# code; the emulation of Windows (platform/win/*.cpp and the like) is Linux's alone.
enable_language(RC)
include(${QN_ROOT}/cmake/QnResources.cmake)

# Windows 7 and later; the "A" calls (the add-in's 8-bit text is the ANSI code page); no min/max
# macros over the standard library's.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 NOMINMAX STRICT)
# The C++ runtime inside each module: the add-in imports nothing but Windows' own DLLs.
add_link_options(-static)

# ---- class libraries of the platform ----------------------------------------------------------
add_library(qnwin STATIC
  ${QN_ROOT}/platform/win/HtmlCharset.cpp
  ${QN_ROOT}/platform/win/NlsText.cpp
  ${QN_ROOT}/platform/win/windows/ModuleFiles.cpp
  ${QN_ROOT}/platform/win/windows/WinBase.cpp
  ${QN_ROOT}/platform/win/windows/WinMessage.cpp
  ${QN_ROOT}/platform/win/windows/WinReg.cpp
  ${QN_ROOT}/platform/win/windows/WinResource.cpp
  ${QN_ROOT}/platform/win/windows/WinTimeZone.cpp)
target_include_directories(qnwin PUBLIC ${QN_ROOT})

add_library(qncom STATIC
  ${QN_ROOT}/platform/com/AutomationType.cpp
  ${QN_ROOT}/platform/com/BstrText.cpp
  ${QN_ROOT}/platform/com/ComError.cpp
  ${QN_ROOT}/platform/com/ComFault.cpp
  ${QN_ROOT}/platform/com/ComModule.cpp
  ${QN_ROOT}/platform/com/ConnectionPoint.cpp
  ${QN_ROOT}/platform/com/DispEventSink.cpp
  ${QN_ROOT}/platform/com/Dispatch.cpp
  ${QN_ROOT}/platform/com/DispatchDriver.cpp
  ${QN_ROOT}/platform/com/GuidText.cpp
  ${QN_ROOT}/platform/com/OleDateTime.cpp
  ${QN_ROOT}/platform/com/Registrar.cpp
  ${QN_ROOT}/platform/com/TypeInfoDispatch.cpp
  ${QN_ROOT}/platform/com/TypeLibUserKeys.cpp
  ${QN_ROOT}/platform/com/windows/ErrorInfo.cpp
  ${QN_ROOT}/platform/com/windows/OleAuto.cpp
  ${QN_ROOT}/platform/com/windows/TypeLib.cpp
  ${QN_ROOT}/platform/com/windows/TypeLibForUser.cpp)
target_link_libraries(qncom PUBLIC qnwin ole32 oleaut32 uuid)

# mapi32's calls of the add-in are found at run time (Mapi32Calls.cpp), so that the add-in does
# not import mapi32; programs that make other calls still link its import library.
add_library(qnmapi STATIC ${QN_ROOT}/platform/mapi/windows/MAPIGuids.cpp
                          ${QN_ROOT}/platform/mapi/windows/Mapi32Calls.cpp)
target_include_directories(qnmapi PUBLIC ${QN_ROOT})
target_link_libraries(qnmapi PUBLIC qncom qnwin mapi32)

# The in-memory mailbox provider (a stand-in for tests and hosts, never part of the add-in).
add_library(qnmapi_memory STATIC
  ${QN_ROOT}/platform/mapi/JsonReader.cpp ${QN_ROOT}/platform/mapi/MailboxBuilder.cpp
  ${QN_ROOT}/platform/mapi/MailboxLoader.cpp ${QN_ROOT}/platform/mapi/MemoryStore.cpp
  ${QN_ROOT}/platform/mapi/PropStore.cpp ${QN_ROOT}/platform/mapi/NamedProps.cpp
  ${QN_ROOT}/platform/mapi/EntryIds.cpp ${QN_ROOT}/platform/mapi/PropNames.cpp
  ${QN_ROOT}/platform/mapi/Session.cpp ${QN_ROOT}/platform/mapi/TableAndStream.cpp
  ${QN_ROOT}/platform/mapi/RtfBody.cpp ${QN_ROOT}/platform/mapi/RtfCompressed.cpp ${QN_ROOT}/platform/mapi/RtfText.cpp)
target_link_libraries(qnmapi_memory PUBLIC qnmapi)

# Outlook's and Office's objects (a stand-in for the test host, never part of the add-in). Their
# type libraries are resources of the program that links them: QnOfficeTypeLibs.rc in its sources.
add_library(qnobjmodel STATIC
  ${QN_ROOT}/platform/outlook/Application.cpp ${QN_ROOT}/platform/outlook/CommandBars.cpp
  ${QN_ROOT}/platform/outlook/OutlookItems.cpp ${QN_ROOT}/platform/outlook/QnOfficeTypeLibs.cpp
  ${QN_ROOT}/platform/outlook/QnRibbonXml.cpp ${QN_ROOT}/platform/outlook/Ribbon.cpp
  ${QN_ROOT}/platform/outlook/Selection.cpp ${QN_ROOT}/platform/outlook/StandIn.cpp)
target_link_libraries(qnobjmodel PUBLIC qnmapi qncom qnwin)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  qn_add_typelib(QnOutlook ${QN_ROOT}/platform/outlook/QnOutlookLib.idl)
  qn_add_typelib(QnOffice ${QN_ROOT}/platform/outlook/QnOfficeLib.idl)
  qn_add_typelib(QnAddInDesigner ${QN_ROOT}/platform/outlook/QnAddInDesignerLib.idl)
endif()

# The dialog framework: the framework's classes over user32, gdi32, comctl32 and comdlg32.
add_library(qngui STATIC
  ${QN_ROOT}/platform/gui/Afx.cpp ${QN_ROOT}/platform/gui/AfxControls.cpp ${QN_ROOT}/platform/gui/AfxDialog.cpp
  ${QN_ROOT}/platform/gui/AfxFileDialog.cpp ${QN_ROOT}/platform/gui/AfxGdi.cpp
  ${QN_ROOT}/platform/gui/windows/Gdi.cpp)
target_include_directories(qngui PUBLIC ${QN_ROOT})
target_link_libraries(qngui PUBLIC qncom qnwin user32 gdi32 comctl32 comdlg32 shell32)

# ---- the add-in's code that stands on them ------------------------------------------------------
# The export core (as on Linux: src/CMakeLists.txt) and the dialogs with the add-in's COM life
# over it.
add_library(qnfernwick_core STATIC
  ${QN_ROOT}/src/catalogue/AvailPropertiesContainer.cpp
  ${QN_ROOT}/src/catalogue/ExportedPropsMappings.cpp
  ${QN_ROOT}/src/catalogue/FolderKind.cpp
  ${QN_ROOT}/src/catalogue/PropTagsContainer.cpp
  ${QN_ROOT}/src/catalogue/PropTagsNames.cpp
  ${QN_ROOT}/src/engine/CsvLineWriter.cpp
  ${QN_ROOT}/src/engine/CsvText.cpp
  ${QN_ROOT}/src/engine/Exporter.cpp
  ${QN_ROOT}/src/engine/ItemReader.cpp
  ${QN_ROOT}/src/engine/MAPITableWalker.cpp
  ${QN_ROOT}/src/engine/MAPITagsArray.cpp
  ${QN_ROOT}/src/engine/MessagesEnum.cpp
  ${QN_ROOT}/src/engine/PropTag.cpp
  ${QN_ROOT}/src/engine/PropertyDesc.cpp
  ${QN_ROOT}/src/engine/PropsBagReader.cpp
  ${QN_ROOT}/src/engine/QnFolderMessages.cpp
  ${QN_ROOT}/src/engine/QnMAPIDateTime.cpp
  ${QN_ROOT}/src/engine/QnSBinary.cpp
  ${QN_ROOT}/src/engine/ValueFormatter.cpp
  ${QN_ROOT}/src/mapi/QnException.cpp
  ${QN_ROOT}/src/mapi/QnMAPIModule.cpp
  ${QN_ROOT}/src/mapi/QnMAPIWrappers.cpp
  ${QN_ROOT}/src/persist/PropertyDescArchive.cpp
  ${QN_ROOT}/src/persist/QnMemoryArchive.cpp
  ${QN_ROOT}/src/persist/QnReplacingFile.cpp
  ${QN_ROOT}/src/persist/Settings.cpp
  ${QN_ROOT}/src/ui/CountWords.cpp
  ${QN_ROOT}/src/ui/ExportSummary.cpp
  ${QN_ROOT}/src/ui/ResourceLanguage.cpp
  ${QN_ROOT}/src/ui/ResourceText.cpp)
target_include_directories(qnfernwick_core PUBLIC ${QN_ROOT}/src)
target_link_libraries(qnfernwick_core PUBLIC qnmapi qncom qnwin shell32 advapi32)

add_library(qnfernwick_addin STATIC
  ${QN_ROOT}/src/addin/CommandBarsEventHandler.cpp
  ${QN_ROOT}/src/addin/ExportCommand.cpp
  ${QN_ROOT}/src/addin/FernwickExtension.cpp
  ${QN_ROOT}/src/addin/HandlerButtonExport.cpp
  ${QN_ROOT}/src/addin/OutlookCommandBars.cpp
  ${QN_ROOT}/src/addin/OutlookEventSinks.cpp
  ${QN_ROOT}/src/addin/OutlookEventSinksContainer.cpp
  ${QN_ROOT}/src/addin/QnFernwickAddin.cpp
  ${QN_ROOT}/src/addin/QnFernwickExt.cpp
  ${QN_ROOT}/src/addin/VersionNumber.cpp
  ${QN_ROOT}/src/ui/DlgAbout.cpp
  ${QN_ROOT}/src/ui/DlgAvailFields.cpp
  ${QN_ROOT}/src/ui/DlgExport.cpp
  ${QN_ROOT}/src/ui/DlgOptions.cpp
  ${QN_ROOT}/src/ui/FileVersionInfo.cpp
  ${QN_ROOT}/src/ui/ListCtrlEditable.cpp
  ${QN_ROOT}/src/ui/ListCtrlMappings.cpp
  ${QN_ROOT}/src/ui/QnDialog.cpp
  ${QN_ROOT}/src/ui/QnDlgProgress.cpp
  ${QN_ROOT}/src/ui/QnHyperLink.cpp
  ${QN_ROOT}/src/ui/WindowPosition.cpp
  ${QN_ROOT}/src/ui/XPStyleButtonST.cpp)
target_link_libraries(qnfernwick_addin PUBLIC qnfernwick_core qngui version)

# "QnFernwickExt.dll": the in-process COM server with its Polish resources and its type library;
# only the four entry points are exported (QnFernwickExt.def).
qn_add_typelib(QnFernwickExt ${QN_ROOT}/resources/QnFernwickExt.idl)
add_library(QnFernwickExt SHARED ${QN_ROOT}/src/addin/QnFernwickExtEntry.cpp ${QN_ROOT}/src/addin/QnFernwickExt.def
                                 ${QN_ROOT}/resources/QnFernwickExt.rc)
set_target_properties(QnFernwickExt PROPERTIES PREFIX "")
target_link_libraries(QnFernwickExt PRIVATE qnfernwick_addin)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  # The .def names the stdcall entry points by their plain names, as COM looks for them.
  target_link_options(QnFernwickExt PRIVATE -Wl,--enable-stdcall-fixup)
endif()
add_dependencies(QnFernwickExt qn_typelib_QnFernwickExt QnRes QnResEN ResEN)
set_source_files_properties(${QN_ROOT}/resources/QnFernwickExt.rc PROPERTIES OBJECT_DEPENDS
  "${QN_TYPELIB_DIR}/QnFernwickExt.tlb;${QN_ROOT}/resources/Dialogs.rc;${QN_ROOT}/resources/Pictures.rc;${QN_ROOT}/resources/DialogTexts.pl.h;${QN_ROOT}/resources/Ribbon.xml;${QN_ROOT}/resources/QnFernwickExt.rgs;${QN_ROOT}/resources/QnFernwickAddin.rgs;${QN_ROOT}/resources/QnFernwickExt.manifest")

# ---- resource-only modules ------------------------------------------------------------------------
# "ResEN.dll" (the add-in's English resources), "QnRes.dll" and "QnResEN.dll" (the progress
# window, Polish and English): resources and no code, so no entry point and no runtime.
set(CMAKE_RC_FLAGS "${CMAKE_RC_FLAGS} -I${QN_ROOT}/resources -I${QN_ROOT} -I${CMAKE_BINARY_DIR}/typelib")
foreach(module ResEN QnRes QnResEN)
  add_library(${module} SHARED ${QN_ROOT}/resources/${module}.rc)
  set_target_properties(${module} PROPERTIES PREFIX "" LINKER_LANGUAGE C)
  target_link_options(${module} PRIVATE -nostdlib -Wl,-e,0)
endforeach()

# Signed when a certificate is given (QN_SIGN_CERT and QN_SIGN_KEY in the build's environment;
# scripts/sign-windows.sh), the add-in and its modules as each is linked, the installer and the
# uninstaller inside it as makensis writes them.
foreach(module QnFernwickExt ResEN QnRes QnResEN)
  add_custom_command(TARGET ${module} POST_BUILD
                     COMMAND bash ${QN_ROOT}/scripts/sign-windows.sh $<TARGET_FILE:${module}> VERBATIM)
endforeach()
set_source_files_properties(${QN_ROOT}/resources/ResEN.rc PROPERTIES OBJECT_DEPENDS
  "${QN_ROOT}/resources/Dialogs.rc;${QN_ROOT}/resources/Pictures.rc;${QN_ROOT}/resources/DialogTexts.en.h;${QN_ROOT}/resources/Ribbon.xml")

# The 32-bit build (cmake/mingw-w64-i686.cmake) makes the add-in for 32-bit Outlook and its
# modules, and the tests' stand-in of 32-bit mapi32 (MAPI32.dll in outlook/, exporting what 32-bit
# mapi32 exports under its names); its tests need a 32-bit Wine (tests/windows/check-x86.sh checks
# the files instead), and the installer is the 64-bit build's.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_library(windows_outlook_mapi SHARED EXCLUDE_FROM_ALL ${QN_ROOT}/platform/mapi/MAPIMemory.cpp
                                          ${QN_ROOT}/tests/windows/host/MAPI32-x86.def)
  target_include_directories(windows_outlook_mapi PRIVATE ${QN_ROOT})
  set_target_properties(windows_outlook_mapi PROPERTIES PREFIX "" OUTPUT_NAME MAPI32
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/outlook)
  return()
endif()

# ---- the installer ---------------------------------------------------------------------------------
# QnFernwick-<version>-setup.exe by Debian's NSIS (packaging/QnFernwick.nsi).
file(STRINGS ${QN_ROOT}/resources/resource.h QN_VERSION_LINE REGEX "^#define QN_VERSION_TEXT ")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" QN_VERSION "${QN_VERSION_LINE}")
find_program(QN_MAKENSIS makensis REQUIRED)
set(QN_SETUP ${CMAKE_BINARY_DIR}/QnFernwick-${QN_VERSION}-setup.exe)
# The installer carries the 32-bit add-in too, from the 32-bit build (scripts/build-windows.sh
# builds it first, into x86/).
set(QN_X86_BUILD_DIR ${CMAKE_BINARY_DIR}/x86 CACHE PATH "The 32-bit build of the add-in")
set(QN_X86_MODULES)
foreach(module QnFernwickExt ResEN QnRes QnResEN)
  list(APPEND QN_X86_MODULES ${QN_X86_BUILD_DIR}/${module}.dll)
endforeach()
add_custom_command(
  OUTPUT ${QN_SETUP}
  COMMAND ${QN_MAKENSIS} -V2 -INPUTCHARSET UTF8 -DVERSION=${QN_VERSION} -DBUILD=${CMAKE_BINARY_DIR}
          -DBUILD32=${QN_X86_BUILD_DIR} -DOUTFILE=${QN_SETUP} -DSIGN=${QN_ROOT}/scripts/sign-windows.sh
          ${QN_ROOT}/packaging/QnFernwick.nsi
  DEPENDS ${QN_ROOT}/packaging/QnFernwick.nsi ${QN_ROOT}/scripts/sign-windows.sh QnFernwickExt ResEN QnRes QnResEN
          ${QN_X86_MODULES}
  COMMENT "Making the installer QnFernwick-${QN_VERSION}-setup.exe"
  VERBATIM)
add_custom_target(installer ALL DEPENDS ${QN_SETUP})

# ---- tests, run under Wine ---------------------------------------------------------------------------
if(QN_BUILD_TESTS)
  enable_testing()
  include(${QN_ROOT}/tests/windows/Tests.cmake)
endif()
