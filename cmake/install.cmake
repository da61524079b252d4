# Where `cmake --install` puts Fathomer: the program, its desktop entry,
# AppStream metainfo and icon, in the places desktops look for them.
include(GNUInstallDirs)

set(FATHOMER_APP_ID org.example.Fathomer)

install(TARGETS fathomer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES resources/${FATHOMER_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${FATHOMER_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The window icon, under the name the desktop entry asks for.
install(FILES resources/fathomer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${FATHOMER_APP_ID}.svg)
