# Where `cmake --install` puts Fathomer: the program, its manual page, desktop
# entry, AppStream metainfo and icon in the places desktops look for them, and
# its copyright and changelog where Debian's policy puts a package's.
include(GNUInstallDirs)

set(FATHOMER_APP_ID org.example.Fathomer)

install(TARGETS fathomer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The windows, a private module the program loads from its own install tree
# (app/window_module.cpp), never a library for others.
install(TARGETS fathomer_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/fathomer
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# A stripped install (`--strip`, and so the package) also loses the
# compilers' .comment notes, as Debian's own packages do.
foreach(file ${CMAKE_INSTALL_BINDIR}/fathomer ${CMAKE_INSTALL_LIBDIR}/fathomer/fathomer-window.so)
    install(CODE "
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${file}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")
endforeach()
install(FILES resources/${FATHOMER_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/${FATHOMER_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
# The window icon, under the name the desktop entry asks for.
install(FILES resources/fathomer.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${FATHOMER_APP_ID}.svg)

# Compressed as Debian asks: the most gzip can, and without the file's name
# and time, so the same source gives the same bytes.
function(fathomer_gzip source output)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${output}
        DEPENDS ${source} VERBATIM)
endfunction()
set(man_page ${CMAKE_CURRENT_BINARY_DIR}/fathomer.1.gz)
set(changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
fathomer_gzip(docs/fathomer.1 ${man_page})
fathomer_gzip(packaging/changelog ${changelog})
add_custom_target(fathomer_docs ALL DEPENDS ${man_page} ${changelog})

install(FILES ${man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# A version without a Debian revision makes a native package, whose
# changelog is changelog.gz.
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/fathomer)
install(FILES packaging/copyright ${changelog} DESTINATION ${doc_dir})
