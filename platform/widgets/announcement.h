#pragma once

#include "platform/widgets/before_the_paint.h"

#include <QString>
#include <QWidget>

namespace fathomer {

// Says a short message to assistive technology as a notification, which a
// screen reader speaks wherever the focus is ("Ping all links done: 62
// hosts"). It takes no room and shows nothing on screen. What is said goes
// out when the window is about to paint, with the fields it tells of.
class Announcement final : public QWidget {
    Q_OBJECT
public:
    explicit Announcement(QWidget& window);

    void say(const QString& text);
    // What was said last.
    QString said() const { return said_; }

private:
    void sayNow();

    QString said_;
    QString next_;
    BeforeThePaint says_{*this, [this] { sayNow(); }};
};

} // namespace fathomer
