#include "platform/widgets/accessibility.h"

#include "platform/widgets/accessible_list.h"
#include "platform/widgets/announcement.h"
#include "platform/widgets/controls.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QSet>

namespace fathomer {

namespace {

// A label read as static text: its name says what it shows, its text
// interface gives what it shows. Read-only, so without a caret or selection.
class AccessibleValueLabel final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleValueLabel(QLabel* label)
        : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return shown();
        if (t == QAccessible::Value)
            return shown();
        return QAccessibleWidget::text(t);
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(int startOffset, int endOffset) const override {
        return shown().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    QString shown() const { return static_cast<const QLabel*>(widget())->text(); }
};

// A window, named by its caption as of its last paint.
class AccessibleWindow final : public QAccessibleWidget {
public:
    explicit AccessibleWindow(QWidget* window) : QAccessibleWidget(window, QAccessible::Window) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return Caption::shownCaption(*widget());
        return QAccessibleWidget::text(t);
    }
};

// What is said once: read as a notification by its text.
class AccessibleAnnouncement final : public QAccessibleWidget {
public:
    explicit AccessibleAnnouncement(Announcement* said)
        : QAccessibleWidget(said, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return static_cast<const Announcement*>(widget())->said();
        return QAccessibleWidget::text(t);
    }
};

// Class names of the program's windows.
QSet<QString>& windowClasses() {
    static QSet<QString> names;
    return names;
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (className == QLatin1String("fathomer::ValueLabel"))
        return new AccessibleValueLabel(static_cast<QLabel*>(widget));
    if (className == QLatin1String("fathomer::ListField"))
        return new AccessibleList(*static_cast<ListField*>(widget));
    if (className == QLatin1String("fathomer::Announcement"))
        return new AccessibleAnnouncement(static_cast<Announcement*>(widget));
    if (windowClasses().contains(className))
        return new AccessibleWindow(widget);
    return nullptr;
}

} // namespace

void installAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    (void)installed;
}

void readAsWindow(const QWidget& window) {
    installAccessibility();
    windowClasses().insert(QString::fromLatin1(window.metaObject()->className()));
}

} // namespace fathomer
