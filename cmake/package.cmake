# `cpack` builds a Debian package from the install rules. It grants no
# capability: raw ICMP, where needed, is the administrator's choice.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fathomer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Kelvane)
set(CPACK_PACKAGE_CONTACT "Kelvane <support@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "measures how fast hosts answer ICMP echoes")
set(CPACK_PACKAGE_DESCRIPTION
    "Fathomer sends ICMP echoes to a host and keeps a running average and a\n"
    "history, so you can pick the fastest download mirror or game server. It\n"
    "also traces the route to a host and pings every host a web page links to.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvane <support@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.example.org)
# Libraries the binary links come from dpkg-shlibdeps; these are loaded at
# run time or read as data, so no linker sees them. libcurl is loaded by the
# first transfer; 7.68 has every call the transfer makes (curl_multi_wakeup).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libcurl4 (>= 7.68.0), libqt6svg6, qt6-qpa-plugins, fonts-liberation2, ca-certificates")
# setcap, for those who choose raw ICMP sockets.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS libcap2-bin)

include(CPack)
