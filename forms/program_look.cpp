#include "forms/program_look.h"

#include "forms/fonts.h"
#include "forms/palette.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QPalette>
#include <QWidget>

namespace fathomer {

void useProgramLook(QWidget& window) {
    paintDarkRed(window);
    window.setFont(arial(8.25));
}

void useFieldLook(QWidget& field, bool light) {
    if (!light) {
        whiteOnBlack(field);
    } else {
        QPalette pal = field.palette();
        for (const auto role : {QPalette::Base, QPalette::Window})
            pal.setColor(role, Qt::white);
        for (const auto role : {QPalette::Text, QPalette::WindowText})
            pal.setColor(role, Qt::black);
        field.setPalette(pal);
    }
    // A selected row stays legible in either.
    QPalette pal = field.palette();
    pal.setColor(QPalette::Highlight, light ? QColor(0, 90, 170) : QColor(255, 214, 0));
    pal.setColor(QPalette::HighlightedText, light ? Qt::white : Qt::black);
    field.setPalette(pal);
    // The header keeps the style's own colours, which read on any ground.
    if (auto* view = qobject_cast<QAbstractItemView*>(&field))
        for (QWidget* header : view->findChildren<QHeaderView*>())
            header->setPalette(QPalette());
}

} // namespace fathomer
