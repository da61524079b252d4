#include "platform/qt/box_text.h"

#include "platform/text/visible_text.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace fathomer {

namespace {

bool isCommand(const QString& line) {
    return line.startsWith(QLatin1String("sudo "));
}

// The detail as a document of its own: Qt sets every character as given.
void fill(QTextDocument& doc, const QString& detail, const QFont& fixed) {
    QTextCursor cursor(&doc);
    const QStringList lines = detail.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QTextBlockFormat block;
        QTextCharFormat chars;
        if (isCommand(lines[i])) {
            block.setNonBreakableLines(true);
            chars.setFontFamilies(fixed.families());
            chars.setFontFixedPitch(true);
        }
        if (i == 0) {
            cursor.setBlockFormat(block);
            cursor.setBlockCharFormat(chars);
        } else {
            cursor.insertBlock(block, chars);
        }
        cursor.insertText(lines[i], chars);
    }
}

// A read-only area as tall as its text at the width the box gives it, and as
// wide as its widest command where the screen has room.
class DetailArea final : public QTextEdit {
public:
    DetailArea(const QString& detail, QWidget* parent) : QTextEdit(parent) {
        setObjectName(QStringLiteral("detail"));
        setAccessibleName(QStringLiteral("Details"));
        setReadOnly(true);
        setFrameShape(QFrame::NoFrame);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setWordWrapMode(QTextOption::WordWrap);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // It reads as part of the box, not as a field to type into.
        QPalette pal = palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Window));
        setPalette(pal);
        document()->setDocumentMargin(0);
        fill(*document(), detail, QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // Read from the start: the caret is where the view scrolls to.
        moveCursor(QTextCursor::Start);
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override {
        // A detail taller than most of the screen scrolls instead.
        return std::min(neededHeight(width), screenRoom().height() * 2 / 3);
    }

    QSize minimumSizeHint() const override {
        const std::unique_ptr<QTextDocument> doc(document()->clone());
        doc->setTextWidth(-1);
        int widest = 0;
        doc->documentLayout(); // lays it out
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
            if (b.blockFormat().nonBreakableLines() && b.layout()->lineCount() > 0)
                widest = std::max(
                    widest, static_cast<int>(std::ceil(b.layout()->lineAt(0).naturalTextWidth())));
        // Room for a line of prose, and for the widest command where it fits.
        const int prose = 50 * fontMetrics().averageCharWidth();
        const int width = std::min(std::max(widest, prose), screenRoom().width() * 9 / 10);
        return {width + sides().width(), heightForWidth(width + sides().width())};
    }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    // The vertical scroll bar only where the box could not give the whole
    // height: left to itself beside a sideways one, it can stay up with
    // nothing to scroll.
    void resizeEvent(QResizeEvent* event) override {
        setVerticalScrollBarPolicy(neededHeight(width()) <= height() ? Qt::ScrollBarAlwaysOff
                                                                     : Qt::ScrollBarAsNeeded);
        QTextEdit::resizeEvent(event);
    }

private:
    // The height that shows every line at `width`, a sideways scroll bar
    // included when a command is wider.
    int neededHeight(int width) const {
        const std::unique_ptr<QTextDocument> doc(document()->clone());
        const int textWidth = std::max(1, width - sides().width());
        doc->setTextWidth(textWidth);
        int height = static_cast<int>(std::ceil(doc->size().height())) + sides().height();
        if (doc->idealWidth() > textWidth)
            height += horizontalScrollBar()->sizeHint().height();
        return height;
    }

    // What the frame and the margins take around the text.
    QSize sides() const {
        const QMargins m = contentsMargins();
        return {m.left() + m.right() + 2 * frameWidth(), m.top() + m.bottom() + 2 * frameWidth()};
    }

    QSize screenRoom() const {
        const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        return s ? s->availableSize() : QSize(1024, 768);
    }
};

// Ctrl+C anywhere in the box: the selection when there is one, else all.
class CopyWhole final : public QObject {
public:
    CopyWhole(QMessageBox& box, QString whole)
        : QObject(&box), box_(box), whole_(std::move(whole)) {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &box_ || event->type() != QEvent::KeyPress ||
            !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
            return false;
        QString copied = whole_;
        for (const QLabel* label : box_.findChildren<QLabel*>())
            if (label->hasSelectedText())
                copied = label->selectedText();
        for (const QTextEdit* area : box_.findChildren<QTextEdit*>())
            if (area->textCursor().hasSelection())
                copied = area->textCursor().selection().toPlainText();
        QGuiApplication::clipboard()->setText(copied);
        return true;
    }

private:
    QMessageBox& box_;
    QString whole_;
};

} // namespace

void showTextAndDetail(QMessageBox& box, const QString& givenText, const QString& givenDetail) {
    // The box's text can carry what a web page or a resolver said: never
    // read it as markup, and its control characters show as escapes, so
    // that none cuts what a screen reader is offered short.
    const QString text = visibleText(givenText, true);
    const QString detail = visibleText(givenDetail, true);
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    new CopyWhole(box, detail.isEmpty() ? text : text + QStringLiteral("\n\n") + detail);
    if (detail.isEmpty())
        return;

    // The detail takes the place of the informative text, which keeps it for
    // whoever asks the box, and lays the box out with a row for it.
    box.setInformativeText(Qt::convertFromPlainText(detail, Qt::WhiteSpaceNormal));
    auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    const int at = grid && informative ? grid->indexOf(informative) : -1;
    if (at < 0)
        return; // a box laid out otherwise keeps the informative text
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(at, &row, &column, &rows, &columns);
    informative->hide();
    auto* area = new DetailArea(detail, &box);
    area->setContentsMargins(informative->contentsMargins());
    grid->addWidget(area, row, column, rows, columns);
}

} // namespace fathomer
