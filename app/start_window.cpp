#include "app/start_window.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QTimer>

namespace fathomer {

namespace {

// Gives the program its icon once the window has painted: the icon is an
// SVG, whose renderer is a plugin and a library of its own that the first
// paint does not need.
class IconAfterFirstPaint final : public QObject {
public:
    explicit IconAfterFirstPaint(QWidget& window) : QObject(&window) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued, so the painted window reaches the screen first.
            QTimer::singleShot(0, this, [this] {
                QApplication::setWindowIcon(QIcon(QStringLiteral(":/fathomer.svg")));
                deleteLater();
            });
        }
        return false;
    }
};

} // namespace

void showMainWindow(Form1& form, const QString& host) {
    if (!host.isEmpty()) {
        form.Text1.setText(host);
        form.Text1.setFocus();
    }
    new IconAfterFirstPaint(form);
    form.show();
}

} // namespace fathomer
