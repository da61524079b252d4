// The main window through its widgets: clicks, keys, the busy state on
// screen, Clear All, Quit, the host field's selection and the linked lists.

#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextBlock>

#include <cmath>

#include <gtest/gtest.h>

#include <functional>

using namespace testrig;

namespace {
void answerAll(FakeEcho& echo, int ms) {
    echo.responder = [ms](const FakeEcho::Request&) {
        return FakeEcho::success({10, 0, 0, 1}, ms);
    };
}

// Relative luminance and contrast ratio as WCAG 2 defines them.
double luminance(QColor c) {
    const auto channel = [](double v) {
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `widget` as drawn, and the colour at a point of it in its own coordinates.
struct Drawn {
    explicit Drawn(QWidget& widget) : image(widget.grab().toImage()) {}
    QColor at(QPointF p) const {
        const double scale = image.devicePixelRatio();
        return image.pixelColor(QPoint(int(p.x() * scale), int(p.y() * scale)));
    }
    // The colour in `r` that differs most from the one at its corner.
    QColor strongestIn(QRectF r) const {
        const QColor ground = at(r.topLeft() + QPointF(0.5, 0.5));
        QColor best = ground;
        for (double y = r.top(); y < r.bottom(); y += 0.5)
            for (double x = r.left(); x < r.right(); x += 0.5)
                if (contrast(at({x, y}), ground) > contrast(best, ground))
                    best = at({x, y});
        return best;
    }
    QImage image;
};

// The rows the log shows at its next paint, top to bottom: each line wholly in
// view, and "..." for a line cut off or scrolled away.
QStringList rowsInView(LogField& log) {
    QCoreApplication::processEvents();
    log.flush();
    QStringList out;
    const QRect view = log.viewport()->rect();
    for (QTextBlock b = log.document()->begin(); b.isValid(); b = b.next()) {
        QTextCursor start(b), end(b);
        end.movePosition(QTextCursor::EndOfBlock);
        const bool whole =
            view.contains(log.cursorRect(start)) && view.contains(log.cursorRect(end));
        if (whole)
            out << b.text();
        else if (out.isEmpty() || out.last() != "...")
            out << "...";
    }
    return out;
}
} // namespace

TEST(MainWindow, OpensWithItsFieldsAtTheirInitialContents) {
    FormRig r;
    Form1& f = *r.form;
    EXPECT_EQ(f.windowTitle(), "Fathomer");
    EXPECT_EQ(f.Text2.text(), "255");
    EXPECT_EQ(f.Text4.text(), "5");
    EXPECT_EQ(f.Text5.text(), "32");
    EXPECT_FALSE(f.Text2.isVisible());
    EXPECT_FALSE(f.Text4.isVisible());
    EXPECT_FALSE(f.Text5.isVisible());
    EXPECT_TRUE(f.Command6.isEnabled()) << "enabled as built until the first operation";
    EXPECT_TRUE(f.Text3.isReadOnly());
    EXPECT_TRUE(f.Text7.isReadOnly());
    EXPECT_EQ(f.Command1.text(), "&Ping");
    EXPECT_EQ(f.Command3.text(), "&Trace");
    EXPECT_EQ(f.probe().SampleCount, 0);
    EXPECT_EQ(f.probe().DestAddress, 0u);
    EXPECT_TRUE(f.Label3.text().isEmpty());
    // Fixed size in the proportions of 5415 x 7125 twips.
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_NEAR(double(f.width()) / f.height(), 5415.0 / 7125.0, 0.01);
}

TEST(MainWindow, PingByClickAndByEnter) {
    for (bool byEnter : {false, true}) {
        SCOPED_TRACE(byEnter ? "Enter" : "click");
        FormRig r;
        Form1& f = *r.form;
        answerAll(r.echo, 7);
        QStringList captions;
        r.echo.duringWait = [&] { captions << f.windowTitle(); };
        f.Text1.setText(QStringLiteral("target"));
        if (byEnter)
            QTest::keyClick(&f.Text1, Qt::Key_Return);
        else
            QTest::mouseClick(&f.Command1, Qt::LeftButton);
        EXPECT_EQ(captions, QStringList(5, "Fathomer ... Working ..."));
        EXPECT_EQ(f.windowTitle(), "Fathomer");
        EXPECT_EQ(f.Text3.text().count("Bytes = 32 Time = 7\r\n"), 5);
        EXPECT_EQ(f.Text7.text(), "7");
        EXPECT_EQ(f.Label3.text(), "10.0.0.1");
        EXPECT_EQ(r.history(f.List1), QStringList({"target"}));
        EXPECT_EQ(r.history(f.List2), QStringList({"7"}));
        EXPECT_FALSE(f.Command6.isEnabled()) << "disabled by the first busy end";
        EXPECT_TRUE(f.Command1.isEnabled() && f.Command2.isEnabled() && f.Command3.isEnabled() &&
                    f.Command5.isEnabled());
    }
}

TEST(MainWindow, OperationButtonsIgnoreClicksWhileARunIsUnderWay) {
    FormRig r;
    Form1& f = *r.form;
    answerAll(r.echo, 1);
    r.echo.duringWait = [&] {
        // What a user's clicks and keys would do while an echo is out.
        QTest::mouseClick(&f.Command1, Qt::LeftButton);
        QTest::mouseClick(&f.Command2, Qt::LeftButton);
        QTest::keyClick(&f.Text1, Qt::Key_Return);
    };
    f.Text1.setText(QStringLiteral("target"));
    QTest::mouseClick(&f.Command1, Qt::LeftButton);
    EXPECT_EQ(r.echo.requests.size(), 5u);
    EXPECT_EQ(r.history(f.List1), QStringList({"target"})) << "Clear All did not run";
}

TEST(MainWindow, ClearAllEmptiesFieldsAndHistoryButLeavesTheProbeState) {
    FormRig r;
    Form1& f = *r.form;
    answerAll(r.echo, 3);
    f.Text1.setText(QStringLiteral("target"));
    f.Text8.setText(QStringLiteral("http://127.0.0.1/"));
    QTest::mouseClick(&f.Command1, Qt::LeftButton);
    QTest::mouseClick(&f.Command2, Qt::LeftButton);
    for (const QString& t :
         {f.Text1.text(), f.Text3.text(), f.Text7.text(), f.Text8.text(), f.Label3.text()})
        EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(f.List1.count(), 0);
    EXPECT_EQ(f.List2.count(), 0);
    EXPECT_FALSE(f.probe().listed.contains(QStringLiteral("target")));
    EXPECT_EQ(f.probe().DestAddress, 0x0100000au) << "probe variables are left alone";
    EXPECT_EQ(f.probe().ReplyAddress, "10.0.0.1");
}

TEST(MainWindow, QuitEndsAtOnceAlsoDuringARun) {
    FormRig r;
    Form1& f = *r.form;
    EXPECT_THROW(f.Command4_Click(), ProgramEnded);
    EXPECT_EQ(r.toolkit.endRequests, 1);

    FormRig during;
    answerAll(during.echo, 1);
    during.echo.duringWait = [&] {
        if (during.echo.requests.size() == 2)
            during.form->Command4_Click();
    };
    during.form->Text1.setText(QStringLiteral("target"));
    EXPECT_THROW(during.form->Command1_Click(), ProgramEnded);
    EXPECT_EQ(during.echo.requests.size(), 2u) << "nothing more is sent";
    EXPECT_EQ(during.toolkit.endRequests, 1);
    EXPECT_EQ(during.form->List1.count(), 0);
}

TEST(MainWindow, QuitCancelsARunningTransfer) {
    FormRig r;
    r.transfer.duringTransfer = [&] { EXPECT_THROW(r.form->Command4_Click(), ProgramEnded); };
    r.transfer.OpenURL(QStringLiteral("http://127.0.0.1/"));
    EXPECT_EQ(r.transfer.cancels, 1);
    EXPECT_EQ(r.toolkit.endRequests, 1);
}

TEST(MainWindow, ClickInTheHostFieldSelectsUpTo100Characters) {
    for (int length : {12, 100, 140}) {
        FormRig r;
        Form1& f = *r.form;
        f.Text1.setText(QString(length, QLatin1Char('h')));
        f.Text1.setCursorPosition(3);
        QTest::mouseClick(&f.Text1, Qt::LeftButton, {}, QPoint(5, f.Text1.height() / 2));
        EXPECT_EQ(f.Text1.selectionStart(), 0) << length;
        EXPECT_EQ(f.Text1.selectedText().size(), std::min(length, 100)) << length;
    }
}

TEST(MainWindow, ScrollingEitherHistoryListScrollsTheOther) {
    FormRig r;
    Form1& f = *r.form;
    for (int i = 0; i < 60; ++i) {
        f.List1.addItem(QStringLiteral("host%1").arg(i));
        f.List2.addItem(QString::number(i));
    }
    QCoreApplication::processEvents();
    f.List1.verticalScrollBar()->setValue(17);
    EXPECT_EQ(f.List1.topIndex(), 17);
    EXPECT_EQ(f.List2.topIndex(), 17);
    f.List2.verticalScrollBar()->setValue(31);
    EXPECT_EQ(f.List1.topIndex(), 31);
    EXPECT_EQ(f.List2.topIndex(), 31);
}

TEST(MainWindow, IsCentredByItsClientSize) {
    FormRig r;
    Form1& f = *r.form;
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(f.x(), (screen.width() - f.width()) / 2);
    EXPECT_EQ(f.y(), (screen.height() - f.height()) / 2);
}

TEST(MainWindow, DrawsAtTheScreensScaleWithItsProportions) {
    FormRig r;
    Form1& f = *r.form;
    const QPixmap shot = f.grab();
    EXPECT_DOUBLE_EQ(shot.devicePixelRatio(), f.devicePixelRatioF());
    EXPECT_NEAR(double(shot.width()) / shot.height(), 5415.0 / 7125.0, 0.01);
    // Every visible control lies inside the window.
    for (QWidget* w : f.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible())
            continue;
        EXPECT_TRUE(f.rect().contains(w->geometry())) << w->metaObject()->className();
    }
}

TEST(MainWindow, WorksFromTheKeyboard) {
    FormRig r;
    Form1& f = *r.form;
    answerAll(r.echo, 4);
    f.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f));

    // Tab walks the window from top to bottom.
    f.Text8.setFocus();
    const QWidget* expected[] = {&f.Command5, &f.Command6, &f.Text1,    &f.Command1, &f.Command3,
                                 &f.Text3,    &f.Text7,    &f.List1,    &f.List2,    &f.Command9,
                                 &f.Command2, &f.Command7, &f.Command4, &f.Text8};
    for (const QWidget* next : expected) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << next->metaObject()->className();
    }

    // Alt+P pings the host in the field; an access key presses its button
    // the way a click does, a moment later.
    f.Text1.setText(QStringLiteral("target"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.List1.count() == 1; }));
    EXPECT_EQ(r.history(f.List1), QStringList({"target"}));
}

// The results log shows the five lines of a Ping at once, the widest a
// successful echo writes included, and the newest line during a Trace; the
// line ends at the end of its text are kept but take no row.
TEST(MainWindow, ResultsLogShowsAWholePingAndTheNewestHop) {
    FormRig r;
    Form1& f = *r.form;
    const QString widest = QStringLiteral("  255.255.255.255: Bytes = 128 Time = 2699");
    r.echo.responder = [](const FakeEcho::Request&) {
        return FakeEcho::success({255, 255, 255, 255}, 2699, 128);
    };
    f.Text5.setText(QStringLiteral("128"));
    f.Text1.setText(QStringLiteral("target"));
    f.Command1.click();
    ASSERT_TRUE(f.Text3.text().endsWith(widest + "\r\n"));
    EXPECT_EQ(rowsInView(f.Text3), QStringList(5, widest));
    EXPECT_EQ(f.Text3.verticalScrollBar()->value(), 0);

    // Five rows of the line height fit the text's room in the box.
    const double row = f.Text3.document()
                           ->documentLayout()
                           ->blockBoundingRect(f.Text3.document()->begin())
                           .height();
    EXPECT_LE(5 * row, f.Text3.viewport()->height() - 2 * f.Text3.document()->documentMargin());
    EXPECT_GE(f.Text3.font().pointSizeF(), 7.5) << "still readable";
    EXPECT_TRUE(QFontInfo(f.Text3.font()).fixedPitch());

    // During a Trace each new hop is in view as the next probe goes out.
    int probes = 0;
    QStringList missed;
    r.echo.responder = [&](const FakeEcho::Request& q) {
        ++probes;
        if (q.options.ttl < 14)
            return FakeEcho::error({10, 1, q.options.ttl, 1}, ipstatus::kTtlExpiredTransit);
        return FakeEcho::success({10, 0, 0, 1}, 3);
    };
    r.echo.duringWait = [&] {
        const QStringList rows = rowsInView(f.Text3);
        const QStringList lines = f.Text3.toPlainText().split(QLatin1Char('\n'));
        if (rows.isEmpty() || rows.last() != lines.last())
            missed << lines.last();
    };
    f.Command3.click();
    EXPECT_EQ(probes, 13);
    EXPECT_TRUE(missed.isEmpty()) << missed.join(" | ").toStdString();
    EXPECT_EQ(rowsInView(f.Text3),
              QStringList({"...", "  Hop # 11  10.1.12.1", "  Hop # 12  10.1.13.1",
                           "  Hop # 13  10.0.0.1", "", "Route Trace has Completed"}));
    EXPECT_TRUE(
        f.Text3.text().endsWith("  Hop # 13  10.0.0.1\r\n\r\nRoute Trace has Completed\r\n\r\n"));
}

// What the user types into Host Name during a run, and Alt+P or Alt+T while
// those buttons are disabled (the letter then lands in the field), does not
// relabel the run: the history row names the host that was measured.
TEST(MainWindow, TheHistoryRowNamesTheMeasuredHostWhateverTheFieldHoldsByThen) {
    const struct {
        const char* what;
        std::function<void(Form1&)> during;
    } rows[] = {
        {"typing", [](Form1& f) { QTest::keyClicks(&f.Text1, "other.example"); }},
        {"Alt+P", [](Form1& f) { QTest::keyClick(&f.Text1, Qt::Key_P, Qt::AltModifier); }},
        {"Alt+T", [](Form1& f) { QTest::keyClick(&f.Text1, Qt::Key_T, Qt::AltModifier); }},
        {"emptied", [](Form1& f) { f.Text1.clear(); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        FormRig r;
        Form1& f = *r.form;
        answerAll(r.echo, 7);
        f.Text1.setText(QStringLiteral(" target "));
        f.Text1.setFocus();
        f.Text1.end(false);
        r.echo.duringWait = [&] {
            if (r.echo.requests.size() == 3)
                row.during(f);
        };
        f.Command1.click();
        EXPECT_NE(f.Text1.text(), " target ") << "the field was changed during the run";
        EXPECT_EQ(r.history(f.List1), QStringList({" target "}));
        EXPECT_EQ(r.history(f.List2), QStringList({"7"}));
        EXPECT_EQ(r.sockets.lookups, QStringList({"target"}));
    }
}

// The scroll bars of the black fields stand out: handle against groove and
// arrow against its button at least 3:1, as the visible parts of a control
// should be.
TEST(MainWindow, ScrollBarsOfTheDarkFieldsStandOut) {
    FormRig r;
    Form1& f = *r.form;
    for (int i = 0; i < 60; ++i) {
        f.List1.addItem(QStringLiteral("host%1").arg(i));
        f.List2.addItem(QString::number(i));
        f.Text3.append(QStringLiteral("line\r\n"));
    }
    QCoreApplication::processEvents();
    for (QAbstractScrollArea* field :
         std::initializer_list<QAbstractScrollArea*>{&f.Text3, &f.List1, &f.List2}) {
        SCOPED_TRACE(field->accessibleName().toStdString());
        QScrollBar* bar = field->verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = option.sliderValue = bar->value();
        option.pageStep = bar->pageStep();
        option.singleStep = bar->singleStep();
        option.subControls = QStyle::SC_All;
        const auto rect = [&](QStyle::SubControl part) {
            return QRectF(bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar));
        };
        const Drawn drawn(*bar);
        const QRectF handle = rect(QStyle::SC_ScrollBarSlider);
        const QRectF page = rect(QStyle::SC_ScrollBarAddPage);
        ASSERT_GT(page.height(), 4);
        EXPECT_GE(contrast(drawn.at(handle.center()), drawn.at(page.center())), 3.0);
        for (QStyle::SubControl arrow :
             {QStyle::SC_ScrollBarSubLine, QStyle::SC_ScrollBarAddLine}) {
            const QRectF button = rect(arrow);
            EXPECT_GE(
                contrast(drawn.strongestIn(button), drawn.at(button.topLeft() + QPointF(0.5, 0.5))),
                3.0);
        }
    }
}

// Every control that takes the keyboard focus shows it: a ring just outside
// it stands out from the window's dark red at least 3:1 on every side.
TEST(MainWindow, FocusIsSeenOnEveryControlThatTakesIt) {
    FormRig r;
    Form1& f = *r.form;
    const auto check = [](QWidget& window) {
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        QList<QWidget*> focusable;
        for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
                focusable << w;
        ASSERT_GT(focusable.size(), 9);
        const QColor ground = window.palette().color(QPalette::Window);
        for (QWidget* w : focusable) {
            SCOPED_TRACE(w->metaObject()->className() + (" " + w->accessibleName().toStdString()));
            w->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), w);
            QCoreApplication::processEvents();
            const Drawn drawn(window);
            const QRectF box(w->mapTo(&window, QPoint(0, 0)), w->size());
            const QPointF sides[] = {{box.center().x(), box.top() - 1},
                                     {box.center().x(), box.bottom() + 1},
                                     {box.left() - 1, box.center().y()},
                                     {box.right() + 1, box.center().y()}};
            int seen = 0;
            for (const QPointF& p : sides) {
                if (!window.rect().contains(p.toPoint()))
                    continue; // beyond the window's edge
                EXPECT_GE(contrast(drawn.at(p), ground), 3.0) << p.x() << "," << p.y();
                ++seen;
            }
            EXPECT_GE(seen, 3);
        }
    };
    check(f);
    f.Command7_Click();
    Form2* help = f.findChild<Form2*>();
    ASSERT_TRUE(help);
    check(*help);
}

// The address field keeps its width: a dotted address is drawn in the field's
// font, the longest IPv6 address in a smaller size of it that fits, whole.
TEST(MainWindow, TheAddressFieldShowsAnIpv6AddressInFull) {
    FormRig r;
    Form1& f = *r.form;
    const int width = f.Label3.width();
    const QFont own = f.Label3.font();
    const qreal room = f.Label3.contentsRect().width() - 2;
    for (const char* address : {"255.255.255.255", "fd00::2"}) {
        f.Label3.setText(QString::fromLatin1(address));
        EXPECT_EQ(f.Label3.fittingFont(), own) << address;
    }
    const QString longest = QStringLiteral("2001:db8:1234:5678:9abc:def0:1234:5678");
    f.Label3.setText(longest);
    const QFont fitting = f.Label3.fittingFont();
    EXPECT_LT(fitting.pointSizeF(), own.pointSizeF());
    EXPECT_EQ(fitting.family(), own.family());
    EXPECT_LE(QFontMetricsF(fitting).horizontalAdvance(longest), room);
    EXPECT_EQ(f.Label3.width(), width);
    EXPECT_EQ(f.Label3.text(), longest);
    // It is drawn: the field's paint shows dark text across most of its width.
    const QImage shot = f.Label3.grab().toImage();
    int left = shot.width(), right = -1;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 3; x < shot.width() - 3; ++x)
            if (qGray(shot.pixel(x, y)) < 128 && y > 2 && y < shot.height() - 3) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_GT(right - left, shot.width() * 2 / 3) << "the whole address, not a part of it";
}

// A message box during Ping all links opens over the window as it stands at
// the box's turn: the host it is about in Host Name, the rows of the hosts
// before it and their address, as shown and as a screen reader reads them,
// not as the last paint before left them.
TEST(MainWindow, ABoxDuringPingAllLinksOpensOverTheFieldsOfItsTurn) {
    FormRig r;
    Form1& f = *r.form;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    r.echo.responder = [](const FakeEcho::Request& q) {
        return FakeEcho::success(q.destination, 7);
    };
    r.transfer.result = {true, "http://target/ http://localbox/ http://nosuch/ http://gone/", {}};
    struct Shown {
        QString host, address;
        int rows = 0;
    };
    std::vector<Shown> atBoxes;
    r.toolkit.onMessage = [&] {
        atBoxes.push_back({static_cast<const QLineEdit&>(f.Text1).text(),
                           static_cast<const QLabel&>(f.Label3).text(), f.List1.accessibleRows()});
    };
    f.Text8.setText(QStringLiteral("http://pages.example/list"));
    f.Command5.click();
    ASSERT_EQ(atBoxes.size(), 2u);
    EXPECT_EQ(atBoxes[0].host, "nosuch");
    EXPECT_EQ(atBoxes[0].address, "127.0.1.1");
    EXPECT_EQ(atBoxes[0].rows, 2);
    EXPECT_EQ(atBoxes[1].host, "gone");
    EXPECT_EQ(atBoxes[1].rows, 2);
}
