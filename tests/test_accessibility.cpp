// Every control of the three windows, read through Qt's accessibility
// interface as a screen reader would find it.

#include "forms/form2.h"
#include "forms/frm_about.h"
#include "forms/paint_pacing.h"
#include "platform/widgets/accessible_list.h"
#include "support/engine_rig.h"
#include "support/form_rig.h"

#include <QAccessible>
#include <QMap>
#include <QTest>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

QString accessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

template <class Window> Window* openWindow(Form1& form) {
    for (Window* w : form.findChildren<Window*>())
        if (w->isVisible())
            return w;
    return nullptr;
}

// Names of every visible control of a window, by object.
QMap<QWidget*, QString> namesOf(QWidget& window) {
    QMap<QWidget*, QString> out;
    for (QWidget* w : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisibleTo(&window) && !w->isWindow())
            out.insert(w, accessibleName(w));
    return out;
}

} // namespace

TEST(Accessibility, EveryVisibleControlHasAName) {
    FormRig r;
    Form1& f = *r.form;
    f.Command7_Click();
    f.Command9_Click();
    Form2* help = openWindow<Form2>(f);
    frmAbout* about = openWindow<frmAbout>(f);
    ASSERT_TRUE(help && about);

    for (QWidget* window :
         {static_cast<QWidget*>(&f), static_cast<QWidget*>(help), static_cast<QWidget*>(about)}) {
        const auto names = namesOf(*window);
        EXPECT_GT(names.size(), 5) << window->windowTitle().toStdString();
        for (auto it = names.begin(); it != names.end(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty())
                << window->windowTitle().toStdString() << ": "
                << it.key()->metaObject()->className();
    }

    const std::pair<QWidget*, const char*> expected[] = {
        {&f.Text8, "Linking URL"},
        {&f.Text1, "Host Name"},
        {&f.Label3, "IPAddress"},
        {&f.Text3, "Results"},
        {&f.Text7, "Average"},
        {&f.List1, "History: hosts"},
        {&f.List2, "History: averages"},
        {&f.Command1, "Ping"},
        {&f.Command3, "Trace"},
        {&f.Command5, "Ping all links"},
        {&f.Command6, "Stop URL ping"},
        {&f.Command2, "Clear All"},
        {&f.Command4, "Quit"},
        {&f.Command7, "Help"},
        {&f.Command9, "About"},
        {&help->Command11, "Done"},
        {&help->Command9, "Overview"},
        {&about->cmdOK, "OK"},
        {&about->cmdSysInfo, "System Info..."},
    };
    for (const auto& [widget, name] : expected)
        EXPECT_EQ(accessibleName(widget), QString::fromUtf8(name))
            << widget->metaObject()->className();
}

namespace {

QAccessibleInterface* ifaceOf(QWidget* w) {
    return QAccessible::queryAccessibleInterface(w);
}

// What assistive technology reads as the control's content.
QString shownText(QWidget* w) {
    QAccessibleInterface* iface = ifaceOf(w);
    QAccessibleTextInterface* text = iface ? iface->textInterface() : nullptr;
    return text ? text->text(0, text->characterCount()) : QStringLiteral("(no text)");
}

// The names of the labels the control says it is labelled by.
QStringList labelsOf(QWidget* w) {
    QStringList out;
    for (const auto& [other, relation] : ifaceOf(w)->relations(QAccessible::Label))
        out << other->text(QAccessible::Name);
    return out;
}

QStringList rowsOf(QWidget* list) {
    QStringList out;
    QAccessibleInterface* iface = ifaceOf(list);
    for (int i = 0; i < iface->childCount(); ++i)
        out << iface->child(i)->text(QAccessible::Name);
    return out;
}

} // namespace

// A screen reader gets the value each field shows, tied to the label naming it.
TEST(Accessibility, FieldsOfferWhatTheyShowWithTheirLabels) {
    FormRig r;
    Form1& f = *r.form;
    r.echo.responder = [](const FakeEcho::Request&) { return FakeEcho::success({10, 0, 0, 1}, 7); };
    f.Text1.setText(QStringLiteral("target"));
    f.Command1.click();
    QTest::qWait(2 * PaintPacing::kFrameMs); // until the run's last frame is painted

    EXPECT_EQ(accessibleName(&f.Label3), "IPAddress");
    EXPECT_EQ(shownText(&f.Label3), "10.0.0.1");
    EXPECT_EQ(shownText(&f.Text7), "7");
    EXPECT_EQ(shownText(&f.Text3), QStringList(5, "  10.0.0.1: Bytes = 32 Time = 7").join('\n'));
    EXPECT_EQ(rowsOf(&f.List1), QStringList({"target, 7 ms"}));
    EXPECT_EQ(rowsOf(&f.List2), QStringList({"target, 7 ms"}));

    EXPECT_EQ(labelsOf(&f.Text8), QStringList({"Linking URL:"}));
    EXPECT_EQ(labelsOf(&f.Text1), QStringList({"Host Name:"}));
    EXPECT_EQ(labelsOf(&f.Label3), QStringList({"IPAddress:"}));
    EXPECT_EQ(labelsOf(&f.Text7), QStringList({"Average:"}));

    f.Command7_Click();
    Form2* help = openWindow<Form2>(f);
    ASSERT_TRUE(help);
    EXPECT_EQ(shownText(&help->Label1), "");
    help->Command5.click();
    EXPECT_EQ(accessibleName(&help->Label1), "Help topic");
    EXPECT_TRUE(shownText(&help->Label1)
                    .startsWith("By hitting this button the Fathomer will "
                                "connect to the server you named"));
    help->Command9.click();
    EXPECT_TRUE(shownText(&help->Label1).startsWith("The Fathomer is used for finding"));
}

// Each history row reads as one, in either list, while the lists show host and
// average apart; a host that never answered reads as such.
TEST(Accessibility, HistoryRowsReadHostAndAverageTogether) {
    FormRig r;
    Form1& f = *r.form;
    const struct {
        const char* host;
        const char* average;
        const char* reads;
    } rows[] = {
        {"mirror.example", "23", "mirror.example, 23 ms"},
        {"silent.example", "3000", "silent.example, no answer"},
        {"fast.example", "0", "fast.example, 0 ms"},
    };
    QStringList want;
    for (const auto& row : rows) {
        f.List1.addItem(QString::fromLatin1(row.host));
        f.List2.addItem(QString::fromLatin1(row.average));
        want << QString::fromLatin1(row.reads);
    }
    EXPECT_EQ(rowsOf(&f.List1), want);
    EXPECT_EQ(rowsOf(&f.List2), want);
    EXPECT_EQ(f.List2.itemText(1), "3000") << "the list shows what it shows";

    f.history().sortFastestFirst();
    EXPECT_EQ(rowsOf(&f.List2).first(), "fast.example, 0 ms");
}

// A topic chosen takes the focus to its text, which a screen reader then
// reads; Tab goes on to the next topic's button and Shift+Tab back to the
// topic's own, as from the button itself.
TEST(Accessibility, AHelpTopicTakesTheFocusToItsText) {
    Form2 help;
    help.show();
    help.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&help));
    const struct {
        QPushButton* topic;
        QPushButton* next;
    } cases[] = {
        {&help.Command5, &help.Command6},
        {&help.Command8, &help.Command11},
        {&help.Command9, &help.Command1},
    };
    for (const auto& c : cases) {
        const QString name = c.topic->text();
        c.topic->setFocus();
        QTest::keyClick(c.topic, Qt::Key_Space);
        EXPECT_TRUE(help.Label1.hasFocus()) << name.toStdString();
        EXPECT_FALSE(shownText(&help.Label1).isEmpty()) << name.toStdString();
        QTest::keyClick(&help.Label1, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), c.next) << name.toStdString();

        QTest::keyClick(c.topic, Qt::Key_Space);
        QTest::keyClick(&help.Label1, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), c.topic) << name.toStdString();
    }
    // Escape does what it did: the window stays open.
    QTest::keyClick(&help.Label1, Qt::Key_Escape);
    EXPECT_TRUE(help.isVisible());
}

// A tool that walks every object of the window asks each list for every
// row: each row reads as its own, every object one request hands out stays
// valid until the window's event loop runs, and then only the objects of the
// rows asked for last and of the current row are kept, so that what the rows
// later tell goes to a few hundred rows, not thousands.
TEST(Accessibility, AWalkOfEveryRowKeepsFewRowObjects) {
    FormRig r;
    Form1& f = *r.form;
    constexpr int kRows = 4000;
    for (int i = 0; i < kRows; ++i) {
        f.List1.addItem(QStringLiteral("h%1.example").arg(i));
        f.List2.addItem(QString::number(i % 300 + 1));
    }
    const auto reading = [](int i) {
        return QStringLiteral("h%1.example, %2 ms").arg(i).arg(i % 300 + 1);
    };
    f.List1.setCurrentIndex(f.List1.model()->index(10, 0));
    QAccessibleInterface* list = ifaceOf(&f.List1);
    ASSERT_EQ(list->childCount(), kRows);
    ASSERT_EQ(list->tableInterface()->rowCount(), kRows);

    std::vector<QAccessible::Id> walked;
    for (int i = 0; i < kRows; ++i) {
        QAccessibleInterface* row = list->child(i);
        ASSERT_TRUE(row) << i;
        EXPECT_EQ(row->text(QAccessible::Name), reading(i)) << i;
        EXPECT_EQ(list->indexOfChild(row), i);
        walked.push_back(QAccessible::uniqueId(row));
    }
    const auto kept = [&walked] {
        return std::count_if(walked.begin(), walked.end(), [](QAccessible::Id id) {
            return QAccessible::accessibleInterface(id);
        });
    };
    EXPECT_EQ(kept(), kRows) << "as one request hands them out";

    QCoreApplication::processEvents();
    EXPECT_LE(kept(), static_cast<long>(fathomer::AccessibleList::kRowsKept) + 1);
    EXPECT_TRUE(QAccessible::accessibleInterface(walked[10])) << "the current row";
    EXPECT_TRUE(QAccessible::accessibleInterface(walked.back())) << "the row asked for last";
    EXPECT_FALSE(QAccessible::accessibleInterface(walked.front()));
    // A row let go is found again by its place.
    EXPECT_EQ(list->child(0)->text(QAccessible::Name), reading(0));
    EXPECT_EQ(list->tableInterface()->cellAt(kRows - 1, 0)->text(QAccessible::Name),
              reading(kRows - 1));
    EXPECT_EQ(list->child(10), QAccessible::accessibleInterface(walked[10]));
}
