// The way out of the message boxes of Ping all links, with the real toolkit
// on the offscreen platform: a page of 1,000 distinct names that do not
// resolve raises a box for each, and Escape or the box's close button ends
// the walk, OK goes on, and a close request for the main window while a box
// is up ends the program. The names go to a resolver sealed in a namespace
// of the test's own (see support/resolver_sandbox.h).

#include "fakes/fake_echo.h"
#include "fakes/fake_transfer.h"
#include "forms/form1.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/resolver/socket_service.h"
#include "support/dns_stub.h"
#include "support/resolver_sandbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace fathomer;

namespace {

constexpr int kNames = 1000;

std::string nameAt(int i) {
    return "mirror" + std::to_string(i) + ".nowhere.example";
}

std::string pageOfUnknownNames() {
    std::string page = "<ul>\n";
    for (int i = 0; i < kNames; ++i)
        page +=
            "<li><a href=\"http://" + nameAt(i) + "/pub/\">mirror " + std::to_string(i) + "</a>\n";
    return page + "</ul>\n";
}

// The window with the real toolkit: its boxes are real, modal ones. The
// echoes are scripted, so nothing is measured ahead of the walk and the names
// the resolver is asked for are exactly the hosts whose turn came.
struct RealBoxes {
    QtToolkit toolkit;
    PosixSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};

    RealBoxes() {
        transfer.result = {true, pageOfUnknownNames(), {}};
        form.show();
    }
};

// The window system's request to close `window`, as its close button makes it.
void closeRequest(QWidget& window) {
    QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window.windowHandle());
}

// Answers each box as it comes up, the n-th with the n-th action.
class Answerer {
public:
    explicit Answerer(std::vector<std::function<void(QMessageBox&)>> actions)
        : actions_(std::move(actions)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { look(); });
        timer_.start(5);
    }
    size_t boxesSeen() const { return seen_; }
    QStringList texts;

private:
    void look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        texts << box->text();
        const size_t n = seen_++;
        if (n < actions_.size())
            actions_[n](*box);
        else
            box->button(QMessageBox::Ok)->click();
    }

    std::vector<std::function<void(QMessageBox&)>> actions_;
    size_t seen_ = 0;
    QTimer timer_;
};

const auto kOk = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); };
const auto kEscape = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
const auto kCloseButton = [](QMessageBox& box) { closeRequest(box); };

void checkWaysOut() {
    const struct {
        const char* what;
        std::vector<std::function<void(QMessageBox&)>> actions;
        size_t boxes; // shown before the walk ends
    } rows[] = {
        {"Escape on the first box", {kEscape}, 1},
        {"the close button of the first box", {kCloseButton}, 1},
        {"OK, then Escape", {kOk, kEscape}, 2},
        {"OK twice, then the close button", {kOk, kOk, kCloseButton}, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        testnet::LoopbackDns dns;
        RealBoxes w;
        Answerer answerer(row.actions);
        w.form.Text8.setText(QStringLiteral("http://mirrors.example/list"));
        w.form.Command5.click();

        EXPECT_EQ(answerer.boxesSeen(), row.boxes);
        EXPECT_EQ(answerer.texts, QStringList(static_cast<qsizetype>(row.boxes),
                                              QStringLiteral("Winsock Error 11001")));
        std::vector<std::string> asked;
        for (size_t i = 0; i < row.boxes; ++i)
            asked.push_back(nameAt(static_cast<int>(i)));
        EXPECT_EQ(dns.take(), testnet::askedForBothFamilies(asked))
            << "no name after the box is tried";
        EXPECT_EQ(w.form.windowTitle(), "Fathomer") << "idle again";
        EXPECT_TRUE(w.form.Command5.isEnabled());
        EXPECT_FALSE(w.form.Command6.isEnabled());
        EXPECT_TRUE(w.echo.requests.empty());
    }
}

void checkInputIsHeldBack() {
    testnet::LoopbackDns dns;
    RealBoxes w;
    // Stop clicked while the first box is up does not reach the window: OK
    // then lets the walk go on to the second name.
    bool stopHeldBack = false;
    Answerer answerer({[&](QMessageBox& box) {
                           QTest::mouseClick(&w.form.Command6, Qt::LeftButton);
                           QTest::keyClick(&w.form.Text1, Qt::Key_X);
                           stopHeldBack = !w.form.probe().stopRequested;
                           kOk(box);
                       },
                       kEscape});
    w.form.Text8.setText(QStringLiteral("http://mirrors.example/list"));
    w.form.Command5.click();
    EXPECT_TRUE(stopHeldBack);
    EXPECT_EQ(answerer.boxesSeen(), 2u);
    EXPECT_EQ(dns.take(), testnet::askedForBothFamilies({nameAt(0), nameAt(1)}));
}

void checkCloseRequestEnds() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto run = [] {
        RealBoxes w;
        Answerer answerer({kOk, [&](QMessageBox&) {
                               std::fprintf(stderr, "[box 2]");
                               closeRequest(w.form);
                           }});
        w.form.Text8.setText(QStringLiteral("http://mirrors.example/list"));
        w.form.Command5.click();
        std::fprintf(stderr, "[after the walk]");
    };
    // Nothing of the program's after the close request: no further box, no end of the walk.
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "\\[box 2\\][^[]*$");
}

constexpr const char* kHosts = "127.0.0.1 localhost\n";

} // namespace

TEST(BoxWayOut, EscapeOrTheCloseButtonEndsTheWalkAndOkGoesOn) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", checkWaysOut);
}

TEST(BoxWayOut, TheOtherWindowsGetNoInputWhileABoxIsUp) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", checkInputIsHeldBack);
}

// No name server in the sandbox this time (the test runs again in a child
// process, which could not serve on the same port): each name fails at once.
TEST(BoxWayOut, ACloseRequestForTheMainWindowDuringABoxEndsTheProgram) {
    testnet::checkInResolverSandbox(kHosts, "fathomer-box", checkCloseRequestEnds);
}
