// The detail below a message box's text reads exactly as given, quotes,
// angle brackets and line breaks included: it can carry a command to paste.

#include "platform/toolkit/toolkit.h"

#include <QApplication>
#include <QMessageBox>
#include <QTextDocument>
#include <QTimer>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

// The text a label shows for `text` in its automatic format.
QString shownText(const QString& text) {
    QTextDocument doc;
    if (Qt::mightBeRichText(text))
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    return doc.toPlainText();
}

} // namespace

TEST(MessageDetail, ShowsEveryCharacterAsGiven) {
    const QString detail = QStringLiteral(
        "To allow it, run:\nsudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\"\n"
        "<b>not bold</b> & 'quoted'");
    QString shown, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        text = box->text();
        shown = shownText(box->informativeText());
        box->accept();
    });
    QtToolkit().messageBox(QStringLiteral("Unable to Create File Handle"), QStringLiteral("Tarnel"),
                           detail);
    EXPECT_EQ(text.toStdString(), "Unable to Create File Handle");
    EXPECT_EQ(shown.toStdString(), detail.toStdString());
}
