// Junk in the hidden echo settings and bad linking URLs, through the main
// window: each is settled or reported, and the window stays usable with its
// history. The URLs go through the real transfer to a server on 127.0.0.1;
// names are resolved by a fake, so nothing else is ever asked.

#include "platform/curl_transfer.h"
#include "support/form_rig.h"
#include "support/http_server.h"
#include "support/usable_window.h"

#include <random>

using namespace testrig;
using testnet::HttpServer;

namespace {

constexpr std::array<uint8_t, 4> kTarget{10, 0, 0, 1};

// Answers every echo from the target, with as many bytes as were sent.
void answerFromTarget(FakeEcho& echo) {
    echo.responder = [](const FakeEcho::Request& q) {
        return FakeEcho::success(kTarget, 7, static_cast<int16_t>(q.payload.size()));
    };
}

History seedHistory(Form1& f) {
    f.List1.addItem(QStringLiteral("seed.example"));
    f.List2.addItem(QStringLiteral("42"));
    return historyOf(f.probe().f);
}

} // namespace

TEST(BadSettings, JunkIsSettledWithoutAMessage) {
    struct Row {
        TextField Form1::*field;
        QString junk;
        QString settled; // the field's text after the run
        int ttl;         // sent
        size_t payload;  // characters sent
    };
    const QString nines(400, QLatin1Char('9'));
    // The TTL field takes three characters at most, so longer junk is cut.
    const Row rows[] = {
        {&Form1::Text2, "inf", "255", 255, 32},
        {&Form1::Text2, "nan", "255", 255, 32},
        {&Form1::Text2, "1e999", "255", 255, 32},
        {&Form1::Text2, "0x4", "255", 255, 32},
        {&Form1::Text2, "1,5", "255", 255, 32},
        {&Form1::Text2, "\u0663\u0662", "255", 255, 32}, // Arabic-Indic digits
        {&Form1::Text2, "\t64", "255", 255, 32},
        {&Form1::Text2, "+64", "+64", 64, 32},
        {&Form1::Text2, " 64", " 64", 64, 32},
        {&Form1::Text2, "-0", "2", 2, 32},
        {&Form1::Text5, "1e999", "128", 255, 128},
        {&Form1::Text5, nines, "128", 255, 128},
        {&Form1::Text5, "-1e999", "32", 255, 32},
        {&Form1::Text5, "nan", "32", 255, 32},
        {&Form1::Text5, "Infinity", "32", 255, 32},
        {&Form1::Text5, "0x40", "32", 255, 32},
        {&Form1::Text5, "&H40", "32", 255, 32},
        {&Form1::Text5, "64 bytes", "32", 255, 32},
        {&Form1::Text5, "1e2.5", "32", 255, 32},
        {&Form1::Text5, QString::fromLatin1("64\0", 3), "32", 255, 32},
        {&Form1::Text5, "\u0666\u0664", "32", 255, 32},
        {&Form1::Text5, "  64  ", "  64  ", 255, 64},
        {&Form1::Text4, "9", "5", 255, 32},
        {&Form1::Text4, "\u0663", "5", 255, 32},
    };
    for (const Row& row : rows) {
        FormRig r;
        Form1& f = *r.form;
        const char* setting = row.field == &Form1::Text2   ? "TTL "
                              : row.field == &Form1::Text5 ? "payload "
                                                           : "echo count ";
        SCOPED_TRACE(setting + row.junk.toStdString());
        answerFromTarget(r.echo);
        const History before = seedHistory(f);
        (f.*row.field).setText(row.junk);
        f.Text1.setText(QStringLiteral("target"));
        f.Command1.click();

        EXPECT_EQ((f.*row.field).text(), row.settled);
        EXPECT_TRUE(r.toolkit.boxes.empty());
        ASSERT_EQ(r.echo.requests.size(), 5u);
        for (const FakeEcho::Request& q : r.echo.requests) {
            EXPECT_EQ(q.options.ttl, row.ttl);
            EXPECT_EQ(q.payload, std::string(kEchoPattern).substr(0, row.payload));
        }
        History after = before;
        after.hosts << QStringLiteral("target");
        after.averages << QStringLiteral("7");
        r.echo.requests.clear();
        expectUsable(f.probe(), r.toolkit, after, QStringLiteral("target"),
                     QStringLiteral("10.0.0.1"), static_cast<int>(row.payload));
    }
}
