#include "platform/widgets/controls.h"

#include "platform/widgets/accessibility.h"
#include "platform/widgets/accessible_list.h"

#include <QAccessible>
#include <QEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextLayout>

namespace fathomer {

TextField::TextField(const QString& initial, QWidget* parent) : QLineEdit(parent) {
    setMaxLength(kUnlimited);
    setNow(initial);
}

void TextField::setText(const QString& text) {
    // Where the user is, the text goes in at once: it is what they edit.
    if (hasFocus()) {
        flush();
        setNow(text);
        return;
    }
    pending_ = text;
    flushes_.ask();
}

void TextField::flush() {
    flushes_.done();
    if (const std::optional<QString> text = std::exchange(pending_, std::nullopt))
        setNow(*text);
}

void TextField::setNow(const QString& text) {
    if (text == QLineEdit::text() && !hasSelectedText() && cursorPosition() == text.size() &&
        !isModified() && !isUndoAvailable() && !isRedoAvailable() && !hasFocus() &&
        echoMode() == QLineEdit::Normal && inputMask().isEmpty())
        return;
    QLineEdit::setText(text);
}

bool TextField::event(QEvent* event) {
    // Whatever comes for the field sees the text last set: a paint (with
    // the rest of the window), and any input that may edit or select it.
    if (pending_) {
        if (event->type() == QEvent::Paint)
            flushes_.everyNow();
        flush();
    }
    return QLineEdit::event(event);
}

void TextField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

namespace {

// The log's text as the document holds it: LF line ends, and the count of
// line ends at its very end taken off.
QString onScreen(const QString& text, int& trailingBreaks) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    qsizetype end = t.size();
    while (end > 0 && t.at(end - 1) == QLatin1Char('\n'))
        --end;
    trailingBreaks = static_cast<int>(t.size() - end);
    t.truncate(end);
    return t;
}

// The height of one row in `font`, as the document lays it out: a text line
// rounds its height up to whole pixels.
double rowHeight(const QFont& font) {
    QTextLayout layout(QStringLiteral("0"), font);
    layout.beginLayout();
    const QTextLine line = layout.createLine();
    layout.endLayout();
    return line.height();
}

} // namespace

LogField::LogField(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString LogField::text() const {
    QString t = (replacePending_ ? QString() : toPlainText()) + pending_ +
                QString(hiddenBreaks_, QLatin1Char('\n'));
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

void LogField::setText(const QString& text) {
    pending_ = onScreen(text, hiddenBreaks_);
    replacePending_ = true;
    appendedPending_ = false;
    flushes_.ask();
}

void LogField::append(const QString& text) {
    int trailing = 0;
    const QString t = onScreen(text, trailing);
    if (t.isEmpty()) {
        hiddenBreaks_ += trailing;
        return;
    }
    pending_ += QString(hiddenBreaks_, QLatin1Char('\n')) + t;
    hiddenBreaks_ = trailing;
    appendedPending_ = true;
    flushes_.ask();
}

void LogField::paintEvent(QPaintEvent* event) {
    // A paint that came without the window's update request (an expose).
    flushes_.everyNow();
    QPlainTextEdit::paintEvent(event);
}

void LogField::flush() {
    flushes_.done();
    if (replacePending_) {
        setPlainText(pending_);
    } else if (!pending_.isEmpty()) {
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(pending_);
    }
    const bool appended = appendedPending_;
    pending_.clear();
    replacePending_ = appendedPending_ = false;
    // Keep the newest line in view, as a log is read.
    if (appended)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogField::fitRows(int rows) {
    rows_ = rows;
    largestPoints_ = font().pointSizeF();
    refit();
}

void LogField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    refit();
}

void LogField::refit() {
    if (rows_ <= 0 || largestPoints_ <= 0)
        return;
    // The text's own room: the box less its frame and the document's margins.
    const double room = height() - 2.0 * frameWidth() - 2.0 * document()->documentMargin();
    QFont f = font();
    constexpr double kSmallest = 6;
    for (double points = largestPoints_; points >= kSmallest; points -= 0.5) {
        f.setPointSizeF(points);
        if (rows_ * rowHeight(f) <= room)
            break;
    }
    if (f != font())
        setFont(f);
}

LabelField::LabelField(const QString& caption, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(caption);
}

ValueLabel::ValueLabel(QWidget* parent) : LabelField({}, parent) {
    installAccessibility();
}

void ValueLabel::setText(const QString& text) {
    pending_ = text;
    flushes_.ask();
}

void ValueLabel::flush() {
    flushes_.done();
    const std::optional<QString> text = std::exchange(pending_, std::nullopt);
    if (!text)
        return;
    const QString old = QLabel::text();
    if (old == *text)
        return;
    QLabel::setText(*text);
    QAccessibleTextUpdateEvent changed(this, 0, old, *text);
    QAccessible::updateAccessibility(&changed);
}

void ValueLabel::paintEvent(QPaintEvent* event) {
    // A paint that came without the window's update request (an expose).
    flushes_.everyNow();
    QLabel::paintEvent(event);
}

ListField::ListField(QWidget* parent) : UniformListView(parent) {
    installAccessibility();
    setModel(&rows_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListField::scrolled);
}

void ListField::addItem(const QString& text) {
    rows_.append(text);
    if (QAccessible::isActive())
        tells_.ask();
    else
        toldRows_ = count();
}

void ListField::clear() {
    tells_.done();
    if (AccessibleList* list = AccessibleList::existing(*this))
        list->forgetRows();
    toldRows_ = 0;
    rows_.clear();
}

void ListField::tellRows() {
    if (toldRows_ == count())
        return;
    toldRows_ = count();
    // One event for all the rows added since the last: the list manages its
    // rows, so readers read them as they need them.
    if (QAccessible::isActive()) {
        QAccessibleEvent added(this, QAccessible::ObjectCreated);
        added.setChild(toldRows_ - 1);
        QAccessible::updateAccessibility(&added);
    }
}

QString ListField::rowReading(int row) const {
    return reading_ ? reading_(row) : itemText(row);
}

void ListField::setRowReading(std::function<QString(int row)> reading) {
    reading_ = std::move(reading);
}

QString ListField::itemText(int index) const {
    return index >= 0 && index < rows_.size() ? rows_.text(index) : QString();
}

int ListField::topIndex() const {
    return verticalScrollBar()->value();
}

void ListField::setTopIndex(int row) {
    if (topIndex() != row)
        verticalScrollBar()->setValue(row);
}

void ListField::showInOrder(const std::vector<int>& order) {
    rows_.reorder(order);
    // Rows are read by their place: each reads the row now there.
    if (AccessibleList* list = AccessibleList::existing(*this))
        list->tellRenamed();
}

void Caption::setText(const QString& text) {
    window_.setWindowTitle(text);
    shows_.ask();
}

namespace {
constexpr const char* kShownCaption = "fathomerShownCaption";
} // namespace

void Caption::show() {
    const QString caption = window_.windowTitle();
    if (window_.property(kShownCaption).toString() == caption)
        return;
    window_.setProperty(kShownCaption, caption);
    if (QAccessible::isActive()) {
        QAccessibleEvent renamed(&window_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&renamed);
    }
}

QString Caption::shownCaption(const QWidget& window) {
    const QVariant shown = window.property(kShownCaption);
    return shown.isValid() ? shown.toString() : window.windowTitle();
}

ButtonField::ButtonField(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

} // namespace fathomer
