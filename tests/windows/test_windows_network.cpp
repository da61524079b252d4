// The Windows program's own back-ends on a network: Winsock resolving names
// from the namespace's hosts file, the ICMP helper library's echoes to hosts
// at set delays and across routers, libcurl fetching a page to walk. Run by
// wine_netns.py in the namespaces of its "internet" (the addresses below),
// with a Wine prefix and wineserver of the test's own; skipped elsewhere.

#include "windows/windows_rig.h"

#include "platform/system/windows_api.h"

// The IP helper's types before the ICMP functions that use them.
#include <iphlpapi.h>

#include <icmpapi.h>

#include <QRegularExpression>
#include <QTest>

using namespace fathomer;

using windowsrig::expectNear;
using windowsrig::Window;

TEST(WindowsNetwork, PingOfAHostAtASetDelay) {
    SKIP_OUTSIDE_THE_INTERNET();
    Window w;
    w.form.Text1.setText(QStringLiteral("delay23.test"));
    QTest::mouseClick(&w.form.Command1, Qt::LeftButton);
    EXPECT_EQ(w.form.Label3.text(), "198.19.1.23");
    const QStringList lines = w.lines();
    ASSERT_EQ(lines.size(), 5) << lines.join(" | ").toStdString();
    static const QRegularExpression line(
        QStringLiteral("^  198\\.19\\.1\\.23: Bytes = 32 Time = (\\d+)$"));
    for (const QString& l : lines) {
        const auto m = line.match(l);
        ASSERT_TRUE(m.hasMatch()) << l.toStdString();
        expectNear(m.captured(1).toInt(), 23);
    }
    ASSERT_EQ(w.rows(w.form.List1), QStringList({QStringLiteral("delay23.test")}));
    expectNear(w.rows(w.form.List2).value(0).toInt(), 23);
    EXPECT_TRUE(w.toolkit.texts().isEmpty()) << w.toolkit.texts().join(" / ").toStdString();
}

TEST(WindowsNetwork, AnUnknownNameIsReportedInWinsocksNumbers) {
    SKIP_OUTSIDE_THE_INTERNET();
    Window w;
    w.form.Text1.setText(QStringLiteral("nowhere.test"));
    QTest::mouseClick(&w.form.Command1, Qt::LeftButton);
    ASSERT_EQ(w.toolkit.boxes.size(), 1u);
    // Not found (11001), or no answer from the name server (11002): the
    // namespace has none.
    EXPECT_TRUE(w.toolkit.boxes[0].text == QLatin1String("Winsock Error 11001") ||
                w.toolkit.boxes[0].text == QLatin1String("Winsock Error 11002"))
        << w.toolkit.boxes[0].text.toStdString();
    EXPECT_EQ(w.toolkit.boxes[0].title, "Sondrix");
    EXPECT_FALSE(w.toolkit.boxes[0].detail.isEmpty());
    EXPECT_EQ(w.form.List1.count(), 0);
}

// Where the system has no ICMPv6 echo (Wine 8), a host with an IPv6 address
// only is sent nothing: each echo is logged as not sent, and one box says
// why.
TEST(WindowsNetwork, AHostWithOnlyAnIpv6AddressIsToldItIsNotPinged) {
    SKIP_OUTSIDE_THE_INTERNET();
    if (const HANDLE h = ::Icmp6CreateFile(); h != INVALID_HANDLE_VALUE) {
        ::IcmpCloseHandle(h);
        GTEST_SKIP() << "this system sends ICMPv6 echoes";
    }
    Window w;
    w.form.Text1.setText(QStringLiteral("v6only.test"));
    QTest::mouseClick(&w.form.Command1, Qt::LeftButton);
    EXPECT_EQ(w.form.Label3.text(), "fd00::5");
    EXPECT_EQ(w.lines(), QStringList(5, QStringLiteral("  Not sent to fd00::5: refused by the "
                                                       "system (Address family not supported "
                                                       "by protocol)")));
    EXPECT_EQ(w.rows(w.form.List2), QStringList{QStringLiteral("3000")});
    ASSERT_EQ(w.toolkit.boxes.size(), 1u) << w.toolkit.texts().join(" / ").toStdString();
    EXPECT_EQ(w.toolkit.boxes[0].text, "Unable to Send IPv6 Echoes");
    EXPECT_TRUE(w.toolkit.boxes[0].detail.contains(QLatin1String("fd00::5")));
}

TEST(WindowsNetwork, TraceAcrossARouter) {
    SKIP_OUTSIDE_THE_INTERNET();
    Window w;
    w.form.Text1.setText(QStringLiteral("198.19.1.5"));
    QTest::mouseClick(&w.form.Command3, Qt::LeftButton);
    // TTL 2 ends at the second router, which answers from the address that
    // faces the source; TTL 3 reaches the host.
    EXPECT_EQ(w.form.Text3.text().toStdString(), "Tracing Route to 198.19.1.5:\r\n\r\n"
                                                 "  Hop # 01  198.18.1.2\r\n"
                                                 "  Hop # 02  198.19.1.5\r\n"
                                                 "\r\nRoute Trace has Completed\r\n\r\n");
    EXPECT_TRUE(w.toolkit.texts().isEmpty()) << w.toolkit.texts().join(" / ").toStdString();
}

TEST(WindowsNetwork, PingAllLinksOverAPageServedInTheNamespace) {
    SKIP_OUTSIDE_THE_INTERNET();
    Window w;
    w.form.Text8.setText(QStringLiteral("http://198.18.2.2:8000/links.html"));
    QTest::mouseClick(&w.form.Command5, Qt::LeftButton);
    EXPECT_TRUE(w.toolkit.texts().isEmpty()) << w.toolkit.texts().join(" / ").toStdString();
    ASSERT_EQ(w.rows(w.form.List1),
              QStringList({QStringLiteral("delay23.test"), QStringLiteral("delay5.test"),
                           QStringLiteral("silent.test"), QStringLiteral("delay150.test")}));
    const QStringList averages = w.rows(w.form.List2);
    expectNear(averages[0].toInt(), 23, windowsrig::kSlackInFlight);
    expectNear(averages[1].toInt(), 5, windowsrig::kSlackInFlight);
    EXPECT_EQ(averages[2], "3000");
    expectNear(averages[3].toInt(), 150, windowsrig::kSlackInFlight);
}
