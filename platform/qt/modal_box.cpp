#include "platform/qt/modal_box.h"

#include "platform/qt/focus_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

namespace fathomer {

namespace {

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        return true;
    default:
        return false;
    }
}

// While it lives, the user's input goes to `box` alone, and another of the
// program's windows that becomes active hands the focus back to the box.
class InputToBoxOnly final : public QObject {
public:
    explicit InputToBoxOnly(QWidget& box) : box_(box) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        const QEvent::Type type = event->type();
        if ((type != QEvent::WindowActivate && !isUserInput(type)) || inBox(receiver))
            return false;
        if (type == QEvent::WindowActivate) {
            QTimer::singleShot(0, &box_, [this] {
                box_.raise();
                box_.activateWindow();
            });
            return false;
        }
        return true;
    }

private:
    bool inBox(QObject* receiver) const {
        if (const auto* widget = qobject_cast<QWidget*>(receiver))
            return widget->window() == &box_;
        if (const auto* window = qobject_cast<QWindow*>(receiver))
            return window == box_.windowHandle();
        return true; // not a window's: leave it alone
    }

    QWidget& box_;
};

} // namespace

ModalBox::ModalBox(const QString& title, const QString& text, QWidget* over)
    : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok), over_(over) {
    // Modal to a window hierarchy of its own, which is no other window's:
    // Qt then holds nothing back, and InputToBoxOnly does the holding.
    setWindowModality(Qt::WindowModal);
    new FocusRing(*this); // the box owns it
}

bool ModalBox::execDismissed() {
    dismissed_ = false;
    const InputToBoxOnly onlyHere(*this);
    exec();
    return dismissed_;
}

void ModalBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    // Where a box with a parent would be: over the window it speaks for.
    if (over_ && over_->isVisible())
        adjustPosition(over_);
}

void ModalBox::keyPressEvent(QKeyEvent* event) {
    // QMessageBox answers Escape by clicking its only button.
    if (event->matches(QKeySequence::Cancel))
        dismissed_ = true;
    QMessageBox::keyPressEvent(event);
}

void ModalBox::closeEvent(QCloseEvent* event) {
    // Only the close button or a close request gets here: when OK is
    // pressed, QDialog closes the box without one.
    dismissed_ = true;
    QMessageBox::closeEvent(event);
}

} // namespace fathomer
