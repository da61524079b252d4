/*
 * Makes a one-day self-signed certificate with the openssl program and serves it from a child
 * process on loopback. Construction blocks until the port accepts a connection; a failed step
 * leaves its reason in whyNot_ instead of throwing, so a caller checks that before using url().
 */
#include "support/tls_server.h"

#include "support/http_server.h"

#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testnet {

namespace {

bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

} // namespace

UntrustedTlsServer::UntrustedTlsServer() {
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty()) {
        whyNot_ = "openssl is not installed";
        return;
    }
    const QString cert = dir_.filePath(QStringLiteral("cert.pem"));
    const QString key = dir_.filePath(QStringLiteral("key.pem"));
    QProcess req;
    // The certificate names the address the URL uses, so a client can object to its issuer but not
    // to its name; -nodes leaves the key without a passphrase, which s_server would ask for.
    req.start(openssl, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
    if (!req.waitForFinished(30000) || req.exitCode() != 0) {
        whyNot_ =
            "openssl could not make a certificate: " + req.readAllStandardError().toStdString();
        return;
    }
    port_ = closedPort();
    server_.start(openssl, {"s_server", "-quiet", "-www", "-accept",
                            QStringLiteral("127.0.0.1:%1").arg(port_), "-cert", cert, "-key", key});
    // Up to 50 tries with 100 ms between them, about five seconds; a child known to have ended
    // stops the wait early.
    for (int i = 0; i < 50 && server_.state() != QProcess::NotRunning; ++i) {
        if (accepts(port_))
            return;
        QThread::msleep(100);
    }
    whyNot_ = "openssl s_server did not start: " + server_.readAllStandardError().toStdString();
}

UntrustedTlsServer::~UntrustedTlsServer() {
    // Waiting after the kill reaps the child before dir_ deletes its certificate and key.
    if (server_.state() != QProcess::NotRunning) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

QString UntrustedTlsServer::url() const {
    return QStringLiteral("https://127.0.0.1:%1/").arg(port_);
}

} // namespace testnet
