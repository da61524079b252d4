#include "platform/widgets/announcement.h"

#include "platform/widgets/accessibility.h"

namespace fathomer {

Announcement::Announcement(QWidget& window) : QWidget(&window) {
    installAccessibility();
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void Announcement::say(const QString& text) {
    next_ = text;
    says_.ask();
}

void Announcement::sayNow() {
    said_ = next_;
    // Shown again, a notification is spoken again, however often the same
    // words come.
    hide();
    show();
}

} // namespace fathomer
