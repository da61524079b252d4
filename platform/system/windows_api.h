#pragma once

// The Windows API, Winsock included, for the Windows back-ends and the
// socket types of platform/net. The registry's root, type and access names
// are taken back out: the key store (platform/settings/key_store.h) declares
// them as numbers of its own, the same numbers, on every system.

// Winsock 2 before <windows.h>, which would otherwise bring in Winsock 1.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#undef HKEY_CURRENT_USER
#undef HKEY_LOCAL_MACHINE
#undef REG_SZ
#undef REG_DWORD
#undef KEY_READ

// The POSIX name of a socket address's family field.
using sa_family_t = ADDRESS_FAMILY;
