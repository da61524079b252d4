// The key store of Windows: the registry's own values for the
// system-information program, read at the call through the registry's API.
#include "platform/settings/key_store.h"

#include "platform/system/windows_api.h"

#include <array>

namespace fathomer {

namespace {

// Copies one value, as the registry holds it, into `store`; nothing when the
// key or the value is not there.
void copyValue(KeyStore& store, uint32_t root, const char* key, const char* name) {
    HKEY open = nullptr;
    const auto rootKey = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(root)));
    if (::RegOpenKeyExA(rootKey, key, 0, KEY_READ, &open) != ERROR_SUCCESS)
        return;
    std::array<char, 1024> buffer{};
    DWORD type = 0;
    DWORD size = buffer.size();
    const LONG rc = ::RegQueryValueExA(open, name, nullptr, &type,
                                       reinterpret_cast<BYTE*>(buffer.data()), &size);
    ::RegCloseKey(open);
    if (rc == ERROR_SUCCESS)
        store.set(root, QString::fromLatin1(key), QString::fromLatin1(name),
                  {type, QByteArray(buffer.data(), static_cast<qsizetype>(size))});
}

} // namespace

QStringList sysInfoPrograms() {
    return {QStringLiteral("MSINFO32.EXE")};
}

KeyStore systemKeyStore(const QStringList&) {
    KeyStore store;
    copyValue(store, HKEY_LOCAL_MACHINE, kMsinfoKey, kMsinfoPathValue);
    copyValue(store, HKEY_LOCAL_MACHINE, kToolsLocationKey, kMsinfoLocationValue);
    return store;
}

} // namespace fathomer
