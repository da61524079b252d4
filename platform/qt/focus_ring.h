#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>

class QWidget;

namespace fathomer {

// Draws a ring around whichever control of `window` has the keyboard focus,
// on the window's own background just outside the control, so the focus can
// be seen on every control whatever the style draws (on the black fields it
// draws none that shows).
class FocusRing final : public QObject {
public:
    static constexpr int kWidth = 2;
    static QColor colour() { return QColor(255, 214, 0); }

    explicit FocusRing(QWidget& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ours(const QWidget* w) const;
    QRect around(const QWidget* w) const;
    void follow(QWidget* now);

    QWidget& window_;
    QPointer<QWidget> focused_;
};

} // namespace fathomer
