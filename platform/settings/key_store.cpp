#include "platform/settings/key_store.h"

namespace fathomer {

namespace {
QString keyName(uint32_t root, const QString& key) {
    return QString::number(root, 16) + QLatin1Char(':') + key.toCaseFolded();
}
} // namespace

std::optional<KeyStore::Value> KeyStore::OpenKey::query(const QString& name, int capacity) const {
    const auto it = values_->constFind(name.toCaseFolded());
    // A value larger than the buffer is not read at all.
    if (it == values_->constEnd() || it->bytes.size() > capacity)
        return std::nullopt;
    return *it;
}

void KeyStore::set(uint32_t root, const QString& key, const QString& name, Value value) {
    keys_[keyName(root, key)].insert(name.toCaseFolded(), std::move(value));
}

void KeyStore::setString(uint32_t root, const QString& key, const QString& name,
                         const QString& text) {
    QByteArray bytes = text.toLocal8Bit();
    bytes.append('\0');
    set(root, key, name, {REG_SZ, bytes});
}

void KeyStore::setDword(uint32_t root, const QString& key, const QString& name, uint32_t value) {
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    set(root, key, name, {REG_DWORD, bytes});
}

std::optional<KeyStore::OpenKey> KeyStore::open(uint32_t root, const QString& key,
                                                uint32_t access) const {
    if (access & KEY_WRITE_RIGHTS)
        return std::nullopt;
    const auto it = keys_.constFind(keyName(root, key));
    if (it == keys_.constEnd())
        return std::nullopt;
    return OpenKey(*it);
}

} // namespace fathomer
