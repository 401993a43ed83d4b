# Installation and the Debian package.
#
#   bin/                        qnoutlook, fernwick-export, qnregsvr32
#   lib/qnfernwick/             QnFernwickExt.dll with QnRes.dll and QnResEN.dll beside it (where the
#                               progress window's modules are looked for), and the platform libraries
#   share/qnfernwick/english/   ResEN.dll: copied beside QnFernwickExt.dll it switches the add-in to
#                               English (removed from there, back to Polish)
#   share/qnfernwick/examples/  the sample mailbox
#   share/man/man1/             fernwick-export.1, qnoutlook.1
include(GNUInstallDirs)
# A fixed place (not the multiarch one), which qnoutlook --register looks for beside bin/.
set(QN_INSTALL_LIBDIR lib/qnfernwick)
set(QN_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/qnfernwick)

set(qn_programs qnoutlook fernwick-export qnregsvr32)
set(qn_platform qnwin qncom qnmapi qngui qnobjmodel)
set_target_properties(${qn_programs} PROPERTIES INSTALL_RPATH "$ORIGIN/../${QN_INSTALL_LIBDIR}")
set_target_properties(${qn_platform} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${qn_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${qn_platform} LIBRARY DESTINATION ${QN_INSTALL_LIBDIR})
if(TARGET QnFernwickExt)
  set_target_properties(QnFernwickExt QnRes QnResEN ResEN PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS QnFernwickExt QnRes QnResEN LIBRARY DESTINATION ${QN_INSTALL_LIBDIR})
  install(TARGETS ResEN LIBRARY DESTINATION ${QN_INSTALL_DATADIR}/english)
endif()
install(FILES ${QN_ROOT}/examples/sample-mailbox.json DESTINATION ${QN_INSTALL_DATADIR}/examples)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/man/fernwick-export.1 ${CMAKE_CURRENT_SOURCE_DIR}/man/qnoutlook.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qnfernwick)
set(CPACK_PACKAGE_VERSION 1.0.0)
set(CPACK_PACKAGE_CONTACT "Brantwell Fernwick <fernwick@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Outlook folder export to CSV: the add-in, an Outlook stand-in and a command-line exporter")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Qt's platform plugins (xcb, offscreen) come with qt6-qpa-plugins.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6, libstdc++6, libgcc-s1, libpff1, libqt6core6, libqt6gui6, libqt6widgets6, qt6-qpa-plugins")
include(CPack)
