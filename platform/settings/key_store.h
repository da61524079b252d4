#pragma once

// A small read-only store of keys and typed values, read the way the Windows
// registry is read: open a key under a root, query a value into a buffer of
// fixed size, and get its type and raw bytes back. On Linux it is filled with
// the desktop's system-information program, on Windows from the registry's
// own keys; tests build one by hand.

#ifdef _WIN32
// Where <windows.h> is in, its macros of the same names go first.
#include "platform/system/windows_api.h"
#endif

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace fathomer {

// Roots.
inline constexpr uint32_t HKEY_CURRENT_USER = 0x80000001;
inline constexpr uint32_t HKEY_LOCAL_MACHINE = 0x80000002;

// Value types.
inline constexpr uint32_t REG_SZ = 1;    // text, usually NUL-terminated
inline constexpr uint32_t REG_DWORD = 4; // 32 bits, least significant byte first

// Access rights. The store grants reading only; asking for any right to
// change it fails, as it does on a registry the user may not write.
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE_RIGHTS = 0x0002 | 0x0004 | 0x0020 | 0x10000 | 0x40000 | 0x80000;

// Where the system-information program is looked up: first its path, then
// the folder it lives in.
inline constexpr const char* kMsinfoKey = "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO";
inline constexpr const char* kMsinfoPathValue = "PATH";
inline constexpr const char* kToolsLocationKey = "SOFTWARE\\Microsoft\\Shared Tools Location";
inline constexpr const char* kMsinfoLocationValue = "MSINFO";

// The programs that may be the system-information tool in the folder the
// second look-up names, best first: on Linux the desktop's
// system-information programs, then system monitors; on Windows MSINFO32.EXE.
QStringList sysInfoPrograms();

class KeyStore {
public:
    struct Value {
        uint32_t type = 0;
        QByteArray bytes; // as stored, terminator included where there is one
    };
    using Values = QHash<QString, Value>;

    // An open key. It holds nothing that needs closing: it ends with its scope.
    class OpenKey {
    public:
        // The value named `name`, when it fits a buffer of `capacity` bytes.
        std::optional<Value> query(const QString& name, int capacity) const;

    private:
        friend class KeyStore;
        explicit OpenKey(const Values& values) : values_(&values) {}
        const Values* values_;
    };

    // Key paths and value names compare without regard to case.
    void set(uint32_t root, const QString& key, const QString& name, Value value);
    void setString(uint32_t root, const QString& key, const QString& name, const QString& text);
    void setDword(uint32_t root, const QString& key, const QString& name, uint32_t value);

    std::optional<OpenKey> open(uint32_t root, const QString& key, uint32_t access) const;

private:
    QHash<QString, Values> keys_;
};

// The store of this desktop. On Linux both look-ups name the first program
// of sysInfoPrograms() found in `searchPaths` (PATH when empty), and with
// none found the store is empty. On Windows it holds the two values as the
// registry has them at the call (`searchPaths` is not used).
KeyStore systemKeyStore(const QStringList& searchPaths = {});

} // namespace fathomer
