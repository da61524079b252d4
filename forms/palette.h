#pragma once

// The windows' colours.

class QWidget;

namespace fathomer {

void paintDarkRed(QWidget& window);
void whiteOnBlack(QWidget& field);
void whiteText(QWidget& label);

} // namespace fathomer
