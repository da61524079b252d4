# Which of platform/'s back-ends a build takes. A Windows back-end's files are
# named windows_*; the Linux back-ends are listed here by name. Each build
# leaves out the other system's (fathomer_other_systems, a pattern on paths),
# and links its system's libraries (fathomer_system_libraries).
set(fathomer_linux_backends
    platform/console/terminal_width.cpp
    platform/files/save_file.cpp
    platform/icmp/echo_socket
    platform/icmp/icmp_socket
    platform/icmp/icmp_decode
    platform/icmp/icmp6_decode
    platform/icmp/icmp_wire
    platform/icmp/linux_
    platform/icmp/readable_wait.cpp
    platform/icmp/wakeup.cpp
    platform/process/posix_
    platform/qt/launcher_entry
    platform/resolver/posix_
    platform/settings/desktop_key_store.cpp
    platform/system/posix_
    platform/tcp/tcp_echo.cpp
    platform/tcp/tcp_prober.cpp
    platform/transfer/transfer_socket.cpp)

if(WIN32)
    list(JOIN fathomer_linux_backends "|" fathomer_other_systems)
    set(fathomer_other_systems "/(${fathomer_other_systems})")
    # Windows 10's interfaces: ITaskbarList3, Icmp6SendEcho2, ReplaceFileW.
    add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX
                            UNICODE _UNICODE)
    set(fathomer_system_libraries iphlpapi ws2_32 ole32 advapi32)
else()
    set(fathomer_other_systems "/platform/.*/windows_")
    set(fathomer_system_libraries ${CMAKE_DL_LIBS})
    # The launcher entry's progress, for the windows only.
    set(fathomer_window_system_libraries Qt6::DBus)
endif()
