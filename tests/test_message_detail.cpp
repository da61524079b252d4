// A message box's text and detail read exactly as given, quotes, angle
// brackets and line breaks included, and copy cleanly: a command in the
// detail stands on one line of its own, in a monospaced font.

#include "platform/icmp/icmp_socket.h"
#include "platform/qt/focus_ring.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/toolkit/toolkit.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

using namespace fathomer;

namespace {

// Shows the box as the program does and runs `look` while it is up.
void withBox(const QString& text, const QString& detail,
             const std::function<void(QMessageBox&)>& look) {
    bool looked = false;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        look(*box);
        looked = true;
        box->accept();
    });
    QtToolkit().messageBox(text, QStringLiteral("Tarnel"), detail);
    EXPECT_TRUE(looked);
}

QTextEdit* detailOf(QMessageBox& box) {
    return box.findChild<QTextEdit*>(QStringLiteral("detail"));
}

void press(QWidget* w, QKeySequence::StandardKey key) {
    const QKeySequence seq(key);
    QTest::keyClick(w, Qt::Key(seq[0].key()), seq[0].keyboardModifiers());
}

} // namespace

TEST(MessageDetail, ShowsEveryCharacterAsGiven) {
    const QString detail = QStringLiteral(
        "To allow it, run:\nsudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n\n"
        "<b>not bold</b> & 'quoted' &amp;\n  two blanks\t and a tab");
    withBox(QStringLiteral("Unable to <i>Create</i> File Handle"), detail, [&](QMessageBox& box) {
        EXPECT_EQ(box.text(), "Unable to <i>Create</i> File Handle");
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        QTextEdit* area = detailOf(box);
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(area->isVisible());
        EXPECT_EQ(area->toPlainText().toStdString(), detail.toStdString());
    });
}

// The remedy for ICMP not permitted: each command on one line in a fixed-pitch
// font, however long the program's path; prose wraps within the box; the text
// and the detail can be selected and copied by mouse and keyboard, and Ctrl+C
// with nothing selected copies the box whole.
TEST(MessageDetail, CommandsStandOnOneLineAndEverythingCopies) {
    const QString text = QStringLiteral("Unable to Create File Handle");
    for (const char* path : {"/usr/bin/fathomer", "/home/someone/.local/opt/fathomer-1.1.0/usr/lib/"
                                                  "x86_64-linux-gnu/fathomer/bin/fathomer"}) {
        SCOPED_TRACE(path);
        const QString detail =
            icmpRefusal(IcmpSocketKind::Automatic, EACCES, EPERM, QString::fromLatin1(path));
        withBox(text, detail, [&](QMessageBox& box) {
            QTextEdit* area = detailOf(box);
            ASSERT_NE(area, nullptr);
            QStringList commands;
            const int room = area->viewport()->width();
            for (QTextBlock b = area->document()->begin(); b.isValid(); b = b.next()) {
                area->document()->documentLayout()->blockBoundingRect(b); // laid out
                if (b.text().startsWith("sudo ")) {
                    commands << b.text();
                    EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
                    EXPECT_TRUE(QFontInfo(QTextCursor(b).charFormat().font()).fixedPitch());
                } else {
                    for (int i = 0; i < b.layout()->lineCount(); ++i)
                        EXPECT_LE(b.layout()->lineAt(i).naturalTextWidth(), room)
                            << b.text().toStdString();
                }
            }
            // The whole detail is in view, the sideways scroll bar aside.
            EXPECT_FALSE(area->verticalScrollBar()->isVisible());
            EXPECT_EQ(commands,
                      QStringList({"sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"",
                                   QStringLiteral("sudo setcap cap_net_raw+ep ") + path}));

            const QList<QLabel*> labels = box.findChildren<QLabel*>();
            const auto shown = std::find_if(labels.begin(), labels.end(),
                                            [&](QLabel* l) { return l->text() == text; });
            ASSERT_NE(shown, labels.end());
            EXPECT_EQ((*shown)->textInteractionFlags(),
                      Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

            QGuiApplication::clipboard()->clear();
            QAbstractButton* ok = box.button(QMessageBox::Ok);
            ok->setFocus();
            press(ok, QKeySequence::Copy);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), text + "\n\n" + detail);

            area->setFocus();
            press(area, QKeySequence::SelectAll);
            press(area, QKeySequence::Copy);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), detail);

            // Focus on the detail, as on any control of the program, is seen.
            area->setFocus(Qt::TabFocusReason);
            QCoreApplication::processEvents();
            const QImage drawn = box.grab().toImage();
            const QPoint above = area->mapTo(&box, QPoint(area->width() / 2, -1));
            EXPECT_EQ(drawn.pixelColor(above * drawn.devicePixelRatio()), FocusRing::colour());

            // A drag across the first command copies it to the letter.
            QTextBlock first = area->document()->begin();
            while (!first.text().startsWith("sudo "))
                first = first.next();
            QTextCursor start(first), end(first);
            end.movePosition(QTextCursor::EndOfBlock);
            area->setTextCursor(QTextCursor(area->document()));
            QTest::mousePress(area->viewport(), Qt::LeftButton, {},
                              area->cursorRect(start).center());
            QTest::mouseMove(area->viewport(), area->cursorRect(end).center());
            QTest::mouseRelease(area->viewport(), Qt::LeftButton, {},
                                area->cursorRect(end).center());
            ok->setFocus();
            press(ok, QKeySequence::Copy);
            EXPECT_EQ(QGuiApplication::clipboard()->text(), commands.first());
        });
    }
}

namespace {

// Every text the box offers a screen reader, its own and its children's.
QStringList accessibleTexts(QAccessibleInterface* iface) {
    QStringList out;
    if (!iface)
        return out;
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
        if (const QString t = iface->text(kind); !t.isEmpty())
            out << t;
    for (int i = 0; i < iface->childCount(); ++i)
        out << accessibleTexts(iface->child(i));
    return out;
}

bool holdsControlBesidesLayout(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() < 0x20 && c != '\n' && c != '\t') ||
               (c.unicode() >= 0x7f && c.unicode() < 0xa0);
    });
}

} // namespace

// What a page gave can hold any character: a NUL, a CR LF, an escape. In the
// box and in what it offers a screen reader they show as escapes, so none
// cuts the text short or adds a line of its own.
TEST(MessageDetail, ControlCharactersShowAsEscapes) {
    const QString text = QString::fromLatin1("Could not fetch http://h\0st/\x1b[2J\x9b", 33);
    const QString detail =
        QString::fromLatin1("The page links to \"a\0b\r\nforged line\x07\", which could not be "
                            "resolved\nsecond line\tafter a tab",
                            90);
    withBox(text, detail, [&](QMessageBox& box) {
        EXPECT_EQ(box.text(), "Could not fetch http://h\\x00st/\\x1b[2J\\x9b");
        QTextEdit* area = detailOf(box);
        ASSERT_NE(area, nullptr);
        EXPECT_EQ(area->toPlainText(),
                  "The page links to \"a\\x00b\\x0d\nforged line\\x07\", which "
                  "could not be resolved\nsecond line\tafter a tab");
        const QStringList offered = accessibleTexts(QAccessible::queryAccessibleInterface(&box));
        ASSERT_FALSE(offered.isEmpty());
        const QString all = offered.join(QLatin1Char('\n'));
        EXPECT_FALSE(holdsControlBesidesLayout(all)) << all.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String("st/\\x1b[2J"))) << all.toStdString();
        EXPECT_TRUE(all.contains(QLatin1String("after a tab"))) << all.toStdString();
    });
}
