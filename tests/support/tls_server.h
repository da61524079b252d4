#pragma once

// An https server on 127.0.0.1 whose certificate no one trusts: a
// self-signed one made for the test. It is `openssl s_server`, run as a child.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

namespace testnet {

class UntrustedTlsServer {
public:
    UntrustedTlsServer();
    ~UntrustedTlsServer();
    UntrustedTlsServer(const UntrustedTlsServer&) = delete;
    UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

    // Empty when it runs; otherwise why not (for GTEST_SKIP).
    const std::string& whyNot() const { return whyNot_; }
    QString url() const;

private:
    QTemporaryDir dir_;
    QProcess server_;
    uint16_t port_ = 0;
    std::string whyNot_;
};

} // namespace testnet
