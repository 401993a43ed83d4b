# The tests of the Windows target: cross-built with GoogleTest from Debian's sources and run under
# Wine (tests/windows/run-wine.sh: a fresh WINEPREFIX for each run, WINEDEBUG=-all).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The class libraries over the real system and the add-in's portable code, with the resource
# modules beside the program as the installation lays them out.
add_executable(test_windows_core
  ${QN_ROOT}/tests/windows/ClassLibraryTest.cpp
  ${QN_ROOT}/tests/windows/ComLibraryTest.cpp
  ${QN_ROOT}/tests/windows/MailboxTest.cpp
  ${QN_ROOT}/tests/windows/ReplacingFileTest.cpp
  ${QN_ROOT}/tests/src/mapi/QnFsPathTest.cpp)
target_include_directories(test_windows_core PRIVATE ${QN_ROOT} ${QN_ROOT}/tests)
target_link_libraries(test_windows_core PRIVATE qnfernwick_core qnmapi_memory GTest::gtest_main)
add_dependencies(test_windows_core ResEN QnRes QnResEN)

# FromModuleHandle names Linux's modules (the program, the platform library).
add_test(NAME windows.core
         COMMAND bash ${QN_ROOT}/tests/windows/run-wine.sh $<TARGET_FILE:test_windows_core>
                 --gtest_filter=-QnFsPath.FromModuleHandle)
set_tests_properties(windows.core PROPERTIES TIMEOUT 300
                     ENVIRONMENT "QN_SAMPLE_MAILBOX=Z:${QN_ROOT}/examples/sample-mailbox.json")

# What the modules import: Windows' own DLLs only, and nothing at all for the resource modules.
add_test(NAME windows.imports
         COMMAND bash ${QN_ROOT}/tests/windows/check-imports.sh --system $<TARGET_FILE:test_windows_core>)
add_test(NAME windows.resource_modules
         COMMAND bash ${QN_ROOT}/tests/windows/check-imports.sh --resources $<TARGET_FILE:ResEN>
                 $<TARGET_FILE:QnRes> $<TARGET_FILE:QnResEN>)

# The add-in itself: its exports and imports, its registration by Wine's regsvr32 from a folder
# with Polish letters, and its creation through Wine's COM by a program that links none of it.
add_executable(test_windows_addin ${QN_ROOT}/tests/windows/AddinTest.cpp)
target_link_libraries(test_windows_addin PRIVATE GTest::gtest_main ole32 oleaut32 uuid gdi32 user32 advapi32 version)
add_test(NAME windows.addin_module
         COMMAND bash ${QN_ROOT}/tests/windows/check-imports.sh --com-server $<TARGET_FILE:QnFernwickExt>)
add_test(NAME windows.registration
         COMMAND bash ${QN_ROOT}/tests/windows/registration.sh $<TARGET_FILE_DIR:QnFernwickExt>
                 $<TARGET_FILE:test_windows_addin>)
set_tests_properties(windows.registration PROPERTIES TIMEOUT 300)
# The same on an English Windows (code page 1252) from a folder whose name has letters outside it.
add_test(NAME windows.registration_1252
         COMMAND bash ${QN_ROOT}/tests/windows/registration.sh $<TARGET_FILE_DIR:QnFernwickExt>
                 $<TARGET_FILE:test_windows_addin>)
set_tests_properties(windows.registration_1252 PROPERTIES TIMEOUT 300
                     ENVIRONMENT "QN_WINE_LANG=en_US.UTF-8;QN_ADDIN_FOLDER=Brantwell Źdźbło Łąka")

# The dialog framework over Wine's user32, comctl32 and comdlg32.
add_executable(test_windows_framework ${QN_ROOT}/tests/windows/FrameworkTest.cpp ${QN_ROOT}/tests/windows/FrameworkTest.rc)
target_include_directories(test_windows_framework PRIVATE ${QN_ROOT})
target_link_libraries(test_windows_framework PRIVATE qngui GTest::gtest_main)
add_test(NAME windows.framework COMMAND bash ${QN_ROOT}/tests/windows/run-wine.sh $<TARGET_FILE:test_windows_framework>)
set_tests_properties(windows.framework PROPERTIES TIMEOUT 300)

# The installer, silently under Wine: install, install with the English module, uninstall.
add_test(NAME windows.installer COMMAND bash ${QN_ROOT}/tests/windows/installer.sh ${QN_SETUP}
                                         $<TARGET_FILE:windows_hold_module>)
set_tests_properties(windows.installer PROPERTIES TIMEOUT 300)

# Pictures of the dialogs on Wine (build-windows/screenshots/*.png), to be looked at.
add_executable(windows_screenshots ${QN_ROOT}/tests/windows/Screenshots.cpp ${QN_ROOT}/tests/windows/WindowPicture.cpp
                                   ${QN_ROOT}/resources/QnFernwickExt.rc)
target_include_directories(windows_screenshots PRIVATE ${QN_ROOT} ${QN_ROOT}/src)
target_link_libraries(windows_screenshots PRIVATE qnfernwick_addin)
add_dependencies(windows_screenshots qn_typelib_QnFernwickExt)
add_test(NAME windows.screenshots
         COMMAND bash ${QN_ROOT}/tests/windows/run-wine.sh $<TARGET_FILE:windows_screenshots>
                 Z:${CMAKE_BINARY_DIR}/screenshots Z:${CMAKE_BINARY_DIR})
set_tests_properties(windows.screenshots PROPERTIES TIMEOUT 300)

# What Outlook's MAPI gives an add-in and Wine's mapi32 lacks (HrGetOneProp, HrQueryAllRows,
# FreeProws), for the programs of outlook/ ("outlook/MAPI32.dll", a stand-in found before Wine's
# own when mapi32 is loaded native first), with the memory functions it shares with them.
add_library(windows_outlook_mapi SHARED ${QN_ROOT}/platform/mapi/MAPIMemory.cpp ${QN_ROOT}/tests/windows/host/MAPI32.def)
target_include_directories(windows_outlook_mapi PRIVATE ${QN_ROOT})
set_target_properties(windows_outlook_mapi PROPERTIES PREFIX "" OUTPUT_NAME MAPI32
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/outlook)

# The engine under Wine writes the same bytes as the Linux build for every folder of the sample
# mailbox.
add_executable(windows_export_run ${QN_ROOT}/tests/windows/ExportRun.cpp
                                  ${QN_ROOT}/src/ui/ResourceLanguage.cpp
                                  ${QN_ROOT}/resources/QnFernwickExt.rc)
set_target_properties(windows_export_run PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/outlook)
target_include_directories(windows_export_run PRIVATE ${QN_ROOT} ${QN_ROOT}/src)
target_link_libraries(windows_export_run PRIVATE qnfernwick_core qnmapi_memory)
add_dependencies(windows_export_run qn_typelib_QnFernwickExt windows_outlook_mapi)
set(QN_LINUX_BUILD_DIR ${QN_ROOT}/build CACHE PATH "The Linux build whose fernwick-export the Windows engine is compared with")
add_test(NAME windows.same_bytes
         COMMAND bash ${QN_ROOT}/tests/windows/same-bytes.sh $<TARGET_FILE:windows_export_run>
                 ${QN_LINUX_BUILD_DIR}/host/fernwick-export)
set_tests_properties(windows.same_bytes PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)

# Outlook's stand-in on Windows ("outlook/qnoutlook.exe", for the tests only): the Linux qnoutlook's
# add-in host, mailbox and scripts over Wine's ole32, oleaut32, user32 and comctl32, giving the
# add-in the MAPI32.dll above.
add_executable(windows_outlook_host
  ${QN_ROOT}/tests/windows/host/OutlookHost.cpp ${QN_ROOT}/tests/windows/host/ScriptDriver.cpp
  ${QN_ROOT}/tests/windows/host/NoPstProvider.cpp ${QN_ROOT}/tests/windows/WindowPicture.cpp
  ${QN_ROOT}/host/qnoutlook/AddinHost.cpp ${QN_ROOT}/host/qnoutlook/ExplorerCommands.cpp
  ${QN_ROOT}/host/qnoutlook/MailStore.cpp ${QN_ROOT}/host/qnoutlook/ScriptText.cpp
  ${QN_ROOT}/host/qnoutlook/ScriptParse.cpp
  ${QN_ROOT}/platform/gui/DialogTemplate.cpp ${QN_ROOT}/platform/outlook/QnOfficeTypeLibs.rc)
set_target_properties(windows_outlook_host PROPERTIES OUTPUT_NAME qnoutlook
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/outlook)
target_include_directories(windows_outlook_host PRIVATE ${QN_ROOT} ${QN_ROOT}/host/qnoutlook ${QN_ROOT}/tests/windows)
target_link_libraries(windows_outlook_host PRIVATE qnobjmodel qnmapi_memory qngui)
add_dependencies(windows_outlook_host windows_outlook_mapi qn_typelib_QnOutlook qn_typelib_QnOffice qn_typelib_QnAddInDesigner)
set_source_files_properties(${QN_ROOT}/platform/outlook/QnOfficeTypeLibs.rc PROPERTIES OBJECT_DEPENDS
  "${QN_TYPELIB_DIR}/QnOutlook.tlb;${QN_TYPELIB_DIR}/QnOffice.tlb;${QN_TYPELIB_DIR}/QnAddInDesigner.tlb")

# A person's path through the dialogs, the same on Windows (the host above, under Wine) and on
# Linux (the Linux build's qnoutlook): what the dialogs show, every CSV and definition file and
# the saved settings compared byte for byte; the pictures taken on the way go to screenshots/.
set(QN_USER_PATH ${QN_ROOT}/tests/windows/user-path)
add_test(NAME windows.user_path
         COMMAND bash ${QN_ROOT}/tests/windows/user-path.sh ${CMAKE_BINARY_DIR} ${QN_LINUX_BUILD_DIR}
                 ${QN_USER_PATH}/chooser-options.txt ${QN_USER_PATH}/definition-selected.txt
                 ${QN_USER_PATH}/legacy-bars.txt:user ${QN_USER_PATH}/english-calendar.txt:en
                 ${QN_USER_PATH}/replace-question.txt ${QN_USER_PATH}/unicode-utf8.txt)
set_tests_properties(windows.user_path PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
                     ENVIRONMENT "QN_PICTURES=${CMAKE_BINARY_DIR}/screenshots")

# The stand-ins' calls by name through Wine's oleaut32.
add_executable(test_windows_objmodel ${QN_ROOT}/tests/windows/ObjectModelTest.cpp
                                     ${QN_ROOT}/platform/outlook/QnOfficeTypeLibs.rc)
target_link_libraries(test_windows_objmodel PRIVATE qnobjmodel qnmapi_memory GTest::gtest_main)
add_dependencies(test_windows_objmodel qn_typelib_QnOutlook qn_typelib_QnOffice qn_typelib_QnAddInDesigner)
add_test(NAME windows.object_model COMMAND bash ${QN_ROOT}/tests/windows/run-wine.sh $<TARGET_FILE:test_windows_objmodel>)
set_tests_properties(windows.object_model PROPERTIES TIMEOUT 120)

# The add-in's modules from its own folder only, after the loader attached it, in a folder named
# with letters outside the ANSI code page (code page 1252: an English Windows).
# The about box of the add-in's resources, its version read from the add-in's file there.
add_executable(test_windows_modules ${QN_ROOT}/tests/windows/ModulesTest.cpp ${QN_ROOT}/resources/QnFernwickExt.rc)
target_include_directories(test_windows_modules PRIVATE ${QN_ROOT} ${QN_ROOT}/src)
target_link_libraries(test_windows_modules PRIVATE qnfernwick_addin GTest::gtest_main)
add_dependencies(test_windows_modules QnFernwickExt ResEN QnRes QnResEN qn_typelib_QnFernwickExt)
add_test(NAME windows.modules COMMAND bash ${QN_ROOT}/tests/windows/run-wine.sh $<TARGET_FILE:test_windows_modules>)
set_tests_properties(windows.modules PROPERTIES TIMEOUT 120 ENVIRONMENT "QN_WINE_LANG=en_US.UTF-8")

# A module held loaded by another process, as Outlook holds the add-in (for installer.sh).
add_executable(windows_hold_module ${QN_ROOT}/tests/windows/HoldModule.cpp)
target_link_options(windows_hold_module PRIVATE -municode)

# The installer's choice of the add-in by Outlook's bitness, read from both registry views: the
# 64-bit add-in registered by Wine's regsvr32, the 32-bit one handed to the 32-bit regsvr32 (a
# recorder of its command line: this Wine runs no 32-bit program).
add_executable(windows_record_command ${QN_ROOT}/tests/windows/RecordCommand.cpp)
target_link_options(windows_record_command PRIVATE -municode)
add_test(NAME windows.installer_bitness
         COMMAND bash ${QN_ROOT}/tests/windows/installer-bitness.sh ${QN_SETUP}
                 $<TARGET_FILE:windows_record_command>)
set_tests_properties(windows.installer_bitness PROPERTIES TIMEOUT 600)

# The installer's language is the user's: Polish on a Polish Windows, English on an English one.
add_executable(windows_window_texts ${QN_ROOT}/tests/windows/WindowTexts.cpp)
target_link_options(windows_window_texts PRIVATE -municode)
add_test(NAME windows.installer_polish
         COMMAND bash ${QN_ROOT}/tests/windows/installer-language.sh ${QN_SETUP}
                 $<TARGET_FILE:windows_window_texts> pl)
add_test(NAME windows.installer_english
         COMMAND bash ${QN_ROOT}/tests/windows/installer-language.sh ${QN_SETUP}
                 $<TARGET_FILE:windows_window_texts> en)
set_tests_properties(windows.installer_polish windows.installer_english PROPERTIES TIMEOUT 120)
set_tests_properties(windows.installer_english PROPERTIES ENVIRONMENT "QN_WINE_LANG=en_US.UTF-8")

# Signing with a throw-away certificate, each signature verified (the ordinary build is unsigned).
add_test(NAME windows.signing COMMAND bash ${QN_ROOT}/tests/windows/signing.sh ${QN_ROOT} ${CMAKE_BINARY_DIR})
set_tests_properties(windows.signing PROPERTIES TIMEOUT 300)

# The 32-bit add-in for 32-bit Outlook and the tests' 32-bit stand-in of mapi32
# (scripts/build-windows.sh builds them into x86/), checked as files: Debian's 64-bit Wine here
# runs no 32-bit module, and its 32-bit Wine (wine32 of the i386 architecture) would replace the
# system's own libraries (libc6 and some ninety more) with the newer ones its i386 twins need.
add_test(NAME windows.x86_addin COMMAND bash ${QN_ROOT}/tests/windows/check-x86.sh ${QN_X86_BUILD_DIR})
