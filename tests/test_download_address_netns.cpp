// fathomer --rank --by rate in a namespace of the test's own, on links whose
// host is easy to read two ways: for each, the host pinged (told by its
// average: every address answers echoes after a delay of its own) and the
// server the download went to (every server counts the requests it gets)
// must be one host. The namespace's hosts file names a host with both
// families and one outside ASCII; its trusted certificate authority is the
// test's own, for a redirect from http to https on the same host.

#include "support/http_server.h"
#include "support/simulated_internet.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

using testnet::HttpServer;

namespace {

namespace fs = std::filesystem;

// Big enough to be read to the cap, so every download that reaches its
// server has a rate.
const std::string kFile(3 << 20, 'f');

struct Host {
    const char* address;
    double delayMs;
};
constexpr Host kHosts[] = {
    {"198.19.0.10", 10}, {"198.19.0.12", 40}, // "#@": the first is the host
    {"198.19.0.11", 11}, {"198.19.0.13", 40}, // "?@": the first is the host
    {"198.19.0.14", 20},                      // dual.t, also fd00::14
    {"198.19.0.15", 15},                      // a link without a path
    {"198.19.0.16", 16},                      // redirects itself to https
    {"198.19.0.17", 17},                      // münchen.t
};
constexpr const char* kPageServer = "198.19.0.20";

// The files `ip netns exec` puts over /etc for the namespace: its hosts
// file, a resolver that asks no one, and the test's certificate authority
// as the only one trusted. Removed with the namespace.
struct NamespaceEtc {
    fs::path etc;
    NamespaceEtc(const std::string& ns, const std::string& caFile) : etc("/etc/netns/" + ns) {
        fs::create_directories(etc / "ssl" / "certs");
        std::ofstream(etc / "hosts") << "127.0.0.1 localhost\n"
                                        "198.19.0.14 dual.t\n"
                                        "fd00::14 dual.t\n"
                                        "198.19.0.17 xn--mnchen-3ya.t\n";
        std::ofstream(etc / "resolv.conf") << "nameserver 127.0.0.1\n";
        fs::copy_file(caFile, etc / "ssl" / "certs" / "ca-certificates.crt");
        if (fs::exists("/etc/ssl/openssl.cnf"))
            fs::copy_file("/etc/ssl/openssl.cnf", etc / "ssl" / "openssl.cnf");
    }
    ~NamespaceEtc() {
        std::error_code ignored;
        fs::remove_all(etc, ignored);
    }
};

// A certificate authority of the test's own and a certificate it signed
// for 198.19.0.16; empty when openssl could not make them.
std::string makeCertificates(const QString& dir) {
    const std::string d = dir.toStdString();
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    std::ofstream(d + "/ext.cnf") << "subjectAltName=IP:198.19.0.16\n";
    const std::string made = testnet::shOut(
        "cd " + d + " && openssl req -x509" + ec +
        "-days 1 -subj '/CN=Fathomer test CA' -keyout ca.key -out ca.pem 2>&1 && "
        "openssl req" +
        ec +
        "-subj /CN=198.19.0.16 -keyout leaf.key -out leaf.csr 2>&1 && "
        "openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 "
        "-extfile ext.cnf -out leaf.pem 2>&1 && echo made");
    return made.find("made") != std::string::npos ? d + "/ca.pem" : std::string();
}

std::vector<testnet::SimulatedHost> simulated() {
    std::vector<testnet::SimulatedHost> out;
    for (const Host& h : kHosts)
        out.push_back({h.address, h.delayMs});
    return out;
}

// What a rank run wrote: host -> {average, rate} from standard output, and
// standard error.
struct Ranking {
    std::map<std::string, std::pair<int, double>> rows;
    std::string errors;
    std::string exit;
};

Ranking rank(const testnet::NetNs& ns, const std::string& arguments, const QString& dir) {
    const std::string errors = dir.toStdString() + "/errors";
    const std::string text = ns.out(std::string(FATHOMER_BINARY) + " " + arguments +
                                    " --by rate 2>" + errors + "; echo exit=$?");
    Ranking r;
    for (const QString& line : QString::fromStdString(text).split('\n', Qt::SkipEmptyParts)) {
        const QStringList cells = line.split('\t');
        if (cells.size() == 3)
            r.rows[cells[0].toStdString()] = {cells[1].toInt(), cells[2].toDouble()};
        else if (line.startsWith("exit="))
            r.exit = line.toStdString();
    }
    r.errors = testnet::shOut("cat " + errors);
    return r;
}

} // namespace

TEST(DownloadAddressNetns, TheHostDownloadedFromIsTheHostPinged) {
    if (const std::string why = testnet::whyNoNamespaces(); !why.empty())
        GTEST_SKIP() << why;
    QTemporaryDir dir;
    const std::string ca = makeCertificates(dir.path());
    if (ca.empty())
        GTEST_SKIP() << "openssl could not make the test's certificates";

    testnet::SimulatedInternet internet(simulated());
    const testnet::NetNs& ns = internet.ns();
    const NamespaceEtc etc(ns.name(), ca);
    ns.run("ip -6 addr add fd00::14/128 dev lo && ip -6 addr add fd00::2/128 dev lo");
    testnet::Enter inside(ns);

    std::map<std::string, std::unique_ptr<HttpServer>> servers;
    for (const char* address :
         {"198.19.0.10", "198.19.0.11", "198.19.0.12", "198.19.0.13", "198.19.0.14", "fd00::14",
          "198.19.0.15", "198.19.0.16", "198.19.0.17", "fd00::2"}) {
        auto& s = servers[address] = std::make_unique<HttpServer>(address, 80);
        s->route("/ok", HttpServer::page(kFile));
        s->route("/", HttpServer::page(kFile));
    }
    // libcurl sends what follows "?" as the query.
    servers["198.19.0.11"]->route("/?@198.19.0.13/ok", HttpServer::page(kFile));
    servers["198.19.0.16"]->route("/ok", HttpServer::redirect("https://198.19.0.16/ok"));
    // Where a download to an address Ping refused would end up.
    HttpServer local4("127.0.0.1", 8099), local6("::1", 8099);

    // The https side of 198.19.0.16: openssl serving the files of `dir`.
    std::ofstream(dir.filePath("ok").toStdString()) << kFile;
    const std::string d = dir.path().toStdString();
    ns.run("cd " + d +
           " && (openssl s_server -quiet -WWW -accept 198.19.0.16:443 -cert leaf.pem "
           "-key leaf.key >/dev/null 2>&1 & echo $! > tls.pid)");
    struct StopTls {
        std::string pidFile;
        ~StopTls() { testnet::shOut("kill $(cat " + pidFile + ") 2>/dev/null"); }
    } stopTls{d + "/tls.pid"};
    testnet::shOut("for i in $(seq 50); do ip netns exec " + ns.name() +
                   " bash -c 'exec 3<>/dev/tcp/198.19.0.16/443' 2>/dev/null && break; sleep 0.1; "
                   "done");

    HttpServer pages(kPageServer, 80);
    pages.route("/links", HttpServer::page("<a href=\"http://198.19.0.10#@198.19.0.12/ok\">a</a>\n"
                                           "<a href=\"http://198.19.0.11?@198.19.0.13/ok\">b</a>\n"
                                           "<a href=\"http://dual.t/ok\">c</a>\n"
                                           "<a href=\"http://198.19.0.15\">d</a>\n"
                                           "<a href=\"http://198.19.0.16/ok\">e</a>\n"
                                           "<a href=\"http://m\xc3\xbcnchen.t/ok\">f</a>\n"
                                           "<a href=\"http://0.0.0.0:8099/secret\">g</a>\n"
                                           "<a href=\"http://[::]:8099/secret6\">h</a>\n"
                                           "<a href=\"http://0:8099/z\">i</a>\n"));
    const Ranking r = rank(ns, std::string("--rank http://") + kPageServer + "/links", dir.path());

    const struct {
        const char* host; // as the ranking writes it
        double delayMs;   // of the address pinged
        const char* server;
        const char* notServer; // a server the host text also names, or ""
    } rows[] = {
        {"198.19.0.10#@198.19.0.12", 10, "198.19.0.10", "198.19.0.12"},
        {"198.19.0.11?@198.19.0.13", 11, "198.19.0.11", "198.19.0.13"},
        {"dual.t", 20, "198.19.0.14", "fd00::14"},
        {"\"198.19.0.15\"\"\"", 15, "198.19.0.15", ""}, // quoted, as a spreadsheet pastes it
        {"198.19.0.16", 16, "198.19.0.16", ""},         // then over https
        {"m\xc3\x83\xc2\xbcnchen.t", 17, "198.19.0.17", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.host);
        const auto found = r.rows.find(row.host);
        ASSERT_NE(found, r.rows.end()) << r.errors;
        EXPECT_NEAR(found->second.first, row.delayMs, 4) << "pinged where the delay says";
        EXPECT_GT(found->second.second, 0) << "a rate";
        EXPECT_GE(servers[row.server]->requests(), 1) << "downloaded from " << row.server;
        if (*row.notServer) {
            EXPECT_EQ(servers[row.notServer]->requests(), 0) << row.notServer;
        }
    }
    EXPECT_EQ(local4.requests() + local6.requests(), 0)
        << "a download went to an address Ping refused";
    EXPECT_EQ(r.rows.size(), std::size(rows)) << r.errors;

    // -4 measures the name with both families where it did: over IPv4.
    pages.route("/dual", HttpServer::page("<a href=\"http://dual.t/ok\">c</a>\n"));
    const Ranking v4 =
        rank(ns, std::string("-4 --rank http://") + kPageServer + "/dual", dir.path());
    ASSERT_EQ(v4.rows.count("dual.t"), 1u) << v4.errors;
    EXPECT_NEAR(v4.rows.at("dual.t").first, 20, 4);
    EXPECT_EQ(servers["fd00::14"]->requests(), 0);

    // A bare IPv6 address in a list is timed at that address.
    std::ofstream(d + "/list") << "fd00::2\n";
    const Ranking listed = rank(ns, "--file " + d + "/list", dir.path());
    EXPECT_EQ(listed.rows.count("fd00::2"), 1u) << listed.errors;
    EXPECT_GE(servers["fd00::2"]->requests(), 1);
}
