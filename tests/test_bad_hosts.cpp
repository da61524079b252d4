// Bad host names through the main window and the system's resolver: each
// gives its message or resolves, nothing else happens, and the window stays
// usable with its history. The names go to a resolver sealed inside a
// namespace of the test's own (see support/resolver_sandbox.h), whose only
// name server is a stub on its loopback that knows no names and tells the
// test what it was asked.

#include "support/dns_stub.h"
#include "support/real_form_rig.h"
#include "support/resolver_sandbox.h"
#include "support/usable_window.h"

#include <QDir>
#include <QTemporaryDir>

#include <optional>

using namespace testrig;

namespace {

constexpr const char* kHostName = "fathomer-box";
constexpr const char* kSandboxHosts = "127.0.0.1 localhost\n"
                                      "127.0.1.1 fathomer-box\n"
                                      "127.0.0.5 xn--bcher-kva.sandbox\n";

// A name of `length` characters in labels of at most 63, as DNS has them.
QString nameOfLength(int length) {
    QString name;
    for (char letter = 'a'; name.size() < length; ++letter) {
        if (!name.isEmpty())
            name += QLatin1Char('.');
        name += QString(std::min<qsizetype>(63, length - name.size()), QLatin1Char(letter));
    }
    return name;
}

const QString kNotFound =
    QStringLiteral("Sondrix | Winsock Error 11001 | Name or service not known");

struct HostRow {
    const char* what;
    QString host;
    std::optional<QString> box = kNotFound;
    std::vector<std::string> queries = {}; // what the name server is asked for
    QString address = {};                  // where it resolves to; empty: it does not
    QString shown = {};                    // Text1 after the run, when not the host as typed
};

struct Sandboxed : RealFormRig {
    testnet::LoopbackDns dns;
};

void checkRow(Sandboxed& s, const HostRow& row) {
    const History before = historyOf(s.form);
    const QString addressBefore = s.form.Label3.text();
    const size_t boxes = s.toolkit.boxes.size();
    s.form.Text1.setText(row.host);
    s.form.Command1.click();

    EXPECT_EQ(boxesFrom(s.toolkit, boxes), row.box ? QStringList{*row.box} : QStringList{});
    EXPECT_EQ(s.dns.take(), testnet::askedForBothFamilies(row.queries));
    EXPECT_EQ(s.form.Text1.text(), row.shown.isEmpty() ? row.host : row.shown);
    History after = before;
    if (row.address.isEmpty()) {
        EXPECT_TRUE(s.form.Text3.text().isEmpty()) << "nothing is sent";
        EXPECT_EQ(s.form.Label3.text(), addressBefore) << "the address shown stays";
    } else {
        EXPECT_EQ(s.form.Label3.text(), row.address);
        const QStringList lines = logLines(s.form.Text3);
        EXPECT_EQ(lines.size(), 5);
        EXPECT_TRUE(allAnswersFrom(lines, row.address));
        after.hosts << s.form.Text1.text();
        after.averages << s.form.Text7.text();
    }
    expectUsable(s.form, s.toolkit, after, QStringLiteral("127.0.0.1"),
                 QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(s.dns.take().empty()) << "the following Ping asks no name server";
}

void checkRows() {
    // What a shell would make of the names below would show up in here.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/fathomer-XXXXXX"));
    ASSERT_TRUE(scratch.isValid());
    const QString canary = scratch.filePath(QStringLiteral("canary"));
    ASSERT_TRUE(QFile(canary).open(QIODevice::WriteOnly));
    const QString ran = scratch.filePath(QStringLiteral("ran"));

    const QString long253 = nameOfLength(253);
    // The resolver itself refuses what is no host name, before any query.
    const HostRow rows[] = {
        {"empty: this machine's name, from the hosts file", "", {}, {}, "127.0.1.1", kHostName},
        {"blank: the resolver gets an empty name, which is this machine",
         "   ",
         {},
         {},
         "127.0.1.1"},
        {"253 characters are asked for whole", long253, kNotFound, {long253.toStdString()}},
        {"254 characters are refused before any query", nameOfLength(254),
         "Sondrix | Winsock Error 11001 | "
         "The host name is longer than the 253 characters a name can have."},
        {"non-ASCII goes out in its IDNA form",
         "bücher.example",
         kNotFound,
         {"xn--bcher-kva.example"}},
        {"a non-ASCII name in the hosts file", "BÜCHER.sandbox", {}, {}, "127.0.0.5"},
        {"not a valid IDNA name", "ü;rm -rf /"},
        {"; rm -rf /", "; rm -rf /"},
        {"; rm -rf of a folder", QStringLiteral("; rm -rf ") + scratch.path()},
        {"$(...)", QStringLiteral("$(touch %1)").arg(ran)},
        {"backquotes", QStringLiteral("`touch %1`").arg(ran)},
        {"&& and |", QStringLiteral("x && touch %1 | touch %1").arg(ran)},
        {"&", QStringLiteral("x&touch %1&").arg(ran)},
        {"percent formats", "%s%s%s%n%x"},
        {"a percent-encoded NUL", "%00"},
        {"percent-encoded dots", "%2e%2e%2f"},
        {"an IPv4 address with a zone", "127.0.0.1%lo"},
    };

    Sandboxed s;
    seedHistory(s.form);
    for (const HostRow& row : rows) {
        SCOPED_TRACE(row.what);
        checkRow(s, row);
    }
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList({"canary"}))
        << "no name ran as a command";
}

} // namespace

TEST(BadHostNames, GiveTheResolversMessageOrResolveAndNothingElse) {
    testnet::checkInResolverSandbox(kSandboxHosts, kHostName, checkRows);
}
