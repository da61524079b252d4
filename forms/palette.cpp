#include "forms/palette.h"

#include "platform/widgets/contrast_scroll_bars.h"

#include <QAbstractScrollArea>
#include <QPalette>
#include <QWidget>

namespace fathomer {

void paintDarkRed(QWidget& window) {
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, QColor(128, 0, 0));
    pal.setColor(QPalette::WindowText, Qt::white);
    window.setPalette(pal);
    window.setAutoFillBackground(true);
}

void whiteOnBlack(QWidget& field) {
    QPalette pal = field.palette();
    pal.setColor(QPalette::Base, Qt::black);
    pal.setColor(QPalette::Text, Qt::white);
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    field.setPalette(pal);
    // The style's own scroll bars take the field's colours, white on white.
    if (auto* scrolled = qobject_cast<QAbstractScrollArea*>(&field))
        useContrastScrollBars(*scrolled);
}

void whiteText(QWidget& label) {
    QPalette pal = label.palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label.setPalette(pal);
}

} // namespace fathomer
