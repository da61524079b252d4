// The Download speed window timing three loopback servers, each at a rate of
// its own, and a host that cannot be timed, for screenshots.
//   download_speed_demo --save PATH   saves the window as a PNG once done

#include "fakes/fake_toolkit.h"
#include "forms/download_speed_window.h"
#include "support/http_server.h"

#include <QApplication>
#include <QTimer>

#include <memory>
#include <vector>

using namespace fathomer;
using testnet::HttpServer;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    RecordingToolkit toolkit;
    struct Mirror {
        const char* address;
        const char* average;
        int bytesPerSecond;
    };
    const Mirror mirrors[] = {{"127.0.0.2", "18", 2'400'000},
                              {"127.0.0.3", "31", 900'000},
                              {"127.0.0.4", "12", 5'200'000}};
    std::vector<std::unique_ptr<HttpServer>> servers;
    std::vector<SpeedHost> hosts;
    for (const Mirror& m : mirrors) {
        servers.push_back(std::make_unique<HttpServer>(m.address));
        servers.back()->route("/file",
                              HttpServer::dripping(std::string(8 << 20, 'z'), m.bytesPerSecond));
        hosts.push_back({QString::fromLatin1(m.address),
                         QString::fromLatin1(m.average),
                         servers.back()->url("/file"),
                         IpAddress::parse(m.address),
                         {}});
    }
    hosts.push_back({QStringLiteral("mirror.far-away.example"), QStringLiteral("3000"),
                     QStringLiteral("http://mirror.far-away.example/"), std::nullopt,
                     QStringLiteral("no echo went to an address of it, so there is none to time")});
    TransferLimits limits;
    limits.useProxy = false;
    DownloadSpeedWindow window(
        toolkit, [&](int, const QString&) { return hosts; }, limits, SpeedBounds{});
    window.resize(640, 240);
    window.show();
    const qsizetype save = args.indexOf(QStringLiteral("--save"));
    QTimer::singleShot(200, [&] { window.measure.click(); });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window.stage().running() || window.table.topLevelItemCount() == 0)
            return;
        poll.stop();
        if (save > 0 && save + 1 < args.size())
            QTimer::singleShot(300, [&] {
                window.grab().save(args[save + 1]);
                QApplication::quit();
            });
    });
    poll.start(100);
    return QApplication::exec();
}
