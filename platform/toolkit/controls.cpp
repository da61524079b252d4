#include "platform/toolkit/controls.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace fathomer {

TextField::TextField(const QString& initial, QWidget* parent) : QLineEdit(parent) {
    setMaxLength(kUnlimited);
    setText(initial);
}

void TextField::mouseReleaseEvent(QMouseEvent* event) {
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

LogField::LogField(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QString LogField::text() const {
    QString t = toPlainText();
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return t;
}

void LogField::setText(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(t);
}

void LogField::append(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(t);
    // Keep the newest line in view, as a log is read.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

LabelField::LabelField(const QString& caption, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(caption);
}

ListField::ListField(QWidget* parent) : UniformListView(parent) {
    setModel(&rows_);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ListField::scrolled);
}

void ListField::addItem(const QString& text) {
    rows_.append(text);
    texts_.insert(text);
}

void ListField::clear() {
    rows_.clear();
    texts_.clear();
}

QString ListField::itemText(int index) const {
    return index >= 0 && index < rows_.size() ? rows_.text(index) : QString();
}

bool ListField::containsText(const QString& text) const {
    return text.isEmpty() || texts_.contains(text);
}

bool ListField::containsLatin1(std::string_view text) const {
    return text.empty() || texts_.containsLatin1(text);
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
}

ButtonField::ButtonField(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {}

} // namespace fathomer
