# The Windows build's installed tree, which scripts/windows packs as
# fathomer-VERSION-windows-x86_64.zip: fathomer.exe with the Qt and libcurl
# DLLs, the MinGW runtime and the Qt plugins it loads, so that it runs from
# its folder with nothing installed.
install(TARGETS fathomer RUNTIME DESTINATION .)
include(${CMAKE_CURRENT_LIST_DIR}/windows_icon.cmake)

get_target_property(fathomer_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
get_filename_component(fathomer_qt_bin ${fathomer_qt_core} DIRECTORY)
get_filename_component(fathomer_qt_prefix ${fathomer_qt_bin} DIRECTORY)
install(FILES ${fathomer_qt_bin}/Qt6Core.dll ${fathomer_qt_bin}/Qt6Gui.dll
              ${fathomer_qt_bin}/Qt6Widgets.dll DESTINATION .)
install(FILES ${fathomer_qt_prefix}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(FILES ${fathomer_qt_prefix}/plugins/styles/qwindowsvistastyle.dll DESTINATION styles
        OPTIONAL)

# libcurl is loaded at the first transfer (platform/transfer/curl_library.cpp).
find_file(fathomer_libcurl_dll libcurl.dll PATH_SUFFIXES bin REQUIRED)
install(FILES ${fathomer_libcurl_dll} DESTINATION .)

# GCC's and MinGW's runtime, which Qt's DLLs and the program share.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE fathomer_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE fathomer_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(fathomer_mingw_bin ${CMAKE_CXX_COMPILER} DIRECTORY)
find_file(fathomer_winpthread libwinpthread-1.dll
          PATHS /usr/x86_64-w64-mingw32/lib ${fathomer_mingw_bin}/../x86_64-w64-mingw32/lib
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(FATHOMER_WINDOWS_RUNTIME ${fathomer_libstdcxx} ${fathomer_libgcc} ${fathomer_winpthread}
    CACHE INTERNAL "The MinGW runtime DLLs")
install(FILES ${FATHOMER_WINDOWS_RUNTIME} DESTINATION .)
install(FILES README.md DESTINATION .)
