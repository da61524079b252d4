#pragma once

// The main window's fields as the engine sees them. Each control is the Qt
// widget itself, so there is one source of truth: the engine reads and writes
// the widget's own state, and the form only places the widgets on screen. A
// test can create them without ever showing them.

#include "platform/widgets/before_the_paint.h"
#include "platform/widgets/text_list_model.h"
#include "platform/widgets/uniform_list_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace fathomer {

// Single-line text field with a click event.
//
// A text set while the user is not in the field reaches the line edit when
// the window is about to paint, as the results log's lines do: a running
// average is set at every echo, and Ping all links sets the host and the
// average thousands of times a second, each laid out again, when the window
// shows at most one of them a frame. Every paint shows the last text set
// before it; text() has it at once; any event for the field (a click, focus,
// a key) finds the line edit up to date first. Code that works on the line
// edit's text or selection otherwise than through text(), setText() and
// clear() calls flush() first.
class TextField : public QLineEdit {
    Q_OBJECT
public:
    explicit TextField(const QString& initial = {}, QWidget* parent = nullptr);
    // A host name or URL has no natural length limit here.
    static constexpr int kUnlimited = 1 << 24;

    // The text last set, or as the user edited it.
    QString text() const { return pending_ ? *pending_ : QLineEdit::text(); }
    void setText(const QString& text);
    void clear() {
        flush();
        QLineEdit::clear();
    }
    // Puts the text last set into the line edit now, as the next paint would.
    void flush();

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // QLineEdit::setText, which lays the text out again even when it is the
    // text already there; where setting it could change nothing (no
    // selection or edit history to clear, the cursor at the end, no focus and
    // so no input method to reset) the same text is left as it is.
    void setNow(const QString& text);

    std::optional<QString> pending_; // set, not yet in the line edit
    BeforeThePaint flushes_{*this, [this] { flush(); }};
};

// Multi-line, read-only results log. Its text uses CR LF line ends, as every
// line the program writes ends with them; on screen they are plain line breaks.
// The line ends at the very end of the text are kept but not shown until more
// text follows: an empty last row would only push a result out of view.
//
// What is written reaches the document when the window is about to paint: a
// run rewrites the log thousands of times a second, and laying out every line
// of it, when the window paints at most once a frame, cost more than the
// probing. Every paint shows all that was written before it, and without a
// paint (a window not on screen) the document is a moment behind;
// text() always has all of it.
class LogField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogField(QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    void append(const QString& text);
    // Puts what was written into the document now, as the next paint would.
    void flush();

    // Keeps `rows` lines in view at once: the font's size comes down from
    // the one set until they fit the box, whatever its size on screen.
    void fitRows(int rows);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refit();

    QString pending_;              // written, not yet in the document
    bool replacePending_ = false;  // pending_ replaces the document's text
    bool appendedPending_ = false; // text was appended since the last flush
    BeforeThePaint flushes_{*viewport(), [this] { flush(); }};
    int hiddenBreaks_ = 0; // line ends at the end of the text, not shown
    int rows_ = 0;         // lines to keep in view; 0: no fitting
    double largestPoints_ = 0;
};

// Label showing plain text only: what it shows may come from the network.
class LabelField : public QLabel {
    Q_OBJECT
public:
    explicit LabelField(const QString& caption = {}, QWidget* parent = nullptr);
};

// A label that shows a value (an address, a help text) rather than a caption.
// Assistive technology gets its accessible name for what it shows ("the
// address") and the shown text itself through a text interface, and is told
// of every change; a plain label's name would be one or the other.
//
// A text set reaches the label when the window is about to paint, with every
// other field of the window, so that the label on screen and as read is of
// the same moment as the fields beside it; text() has it at once.
class ValueLabel : public LabelField {
    Q_OBJECT
public:
    explicit ValueLabel(QWidget* parent = nullptr);
    QString text() const { return pending_ ? *pending_ : QLabel::text(); }
    void setText(const QString& text);
    // Puts the text last set into the label now, as the next paint would.
    void flush();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> pending_; // set, not yet shown
    BeforeThePaint flushes_{*this, [this] { flush(); }};
};

// History list. Rows are appended or all cleared, and may be shown in another
// order. It holds its rows' texts and nothing beside them a row: which hosts
// are listed is the engine's question (Probe::listed), asked of an index of
// its own.
//
// Assistive technology reads the rows through AccessibleList, each row as
// rowReading() gives it, and hears of rows added when the window is about to
// paint, with the window's other fields: what it reads is the list as shown.
class ListField : public UniformListView {
    Q_OBJECT
public:
    explicit ListField(QWidget* parent = nullptr);

    void addItem(const QString& text);
    void clear();
    int count() const { return rows_.size(); }
    // Item by index, as shown; the index equal to the count (or any other past the end) reads as
    // "".
    QString itemText(int index) const;

    int topIndex() const;
    void setTopIndex(int row);

    // Shows the rows in a new order: the row shown at i is the one shown at
    // order[i] before (see TextListModel::reorder).
    void showInOrder(const std::vector<int>& order);
    // For each row shown, its place in the order the rows were added.
    std::vector<int> addedOrder() const { return rows_.appendOrder(); }

    // How assistive technology reads row `row` (in range); the row's text
    // unless set otherwise.
    QString rowReading(int row) const;
    void setRowReading(std::function<QString(int row)> reading);
    // The rows assistive technology reads: every row as of the window's
    // last paint.
    int accessibleRows() const { return toldRows_; }

signals:
    void scrolled();

private:
    // Tells assistive technology of the rows added since it last heard.
    void tellRows();

    TextListModel rows_;
    std::function<QString(int row)> reading_;
    int toldRows_ = 0;
    BeforeThePaint tells_{*viewport(), [this] { tellRows(); }};
};

class ButtonField : public QPushButton {
    Q_OBJECT
public:
    explicit ButtonField(const QString& caption, QWidget* parent = nullptr);
};

// A window's caption; the window itself belongs to whoever created it. The
// caption changes on screen at once; assistive technology reads it as the
// window's name from the window's next paint on, with its fields (see
// shownCaption()).
class Caption {
public:
    explicit Caption(QWidget& window) : window_(window) {}
    QString text() const { return window_.windowTitle(); }
    void setText(const QString& text);

    // The caption as assistive technology reads it for `window`.
    static QString shownCaption(const QWidget& window);

private:
    void show();

    QWidget& window_;
    BeforeThePaint shows_{window_, [this] { show(); }};
};

} // namespace fathomer
