# Cross-building for 64-bit Windows with Debian's MinGW-w64 (the POSIX
# threads flavour, which std::thread needs). Libraries and packages come from
# the MinGW tree and from the prefixes in FATHOMER_WINDOWS_PREFIXES (the Windows
# builds of Qt and libcurl that scripts/windows makes); programs from the host.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 10.0)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# FATHOMER_WINDOWS_PREFIXES (in the environment, so that CMake's own test
# builds see it too) lists the Windows builds of Qt and libcurl.
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
if(DEFINED ENV{FATHOMER_WINDOWS_PREFIXES})
    string(REPLACE ":" ";" fathomer_prefixes "$ENV{FATHOMER_WINDOWS_PREFIXES}")
    list(APPEND CMAKE_FIND_ROOT_PATH ${fathomer_prefixes})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
