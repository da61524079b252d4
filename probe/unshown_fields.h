#pragma once

// Every field of the main window as a control that is never shown: the
// engine and the operations run on them where there is no window, in a run
// from the command line and in tests.

#include "platform/widgets/controls.h"
#include "probe/probe.h"

#include <QWidget>

namespace fathomer {

struct UnshownFields {
    QWidget window; // holds the caption
    TextField Text1, Text7, Text8;
    TextField Text2{QStringLiteral("255")}, Text4{QStringLiteral("5")}, Text5{QStringLiteral("32")};
    ValueLabel Label3;
    LogField Text3;
    ListField List1, List2;
    ButtonField Command1{"&Ping"}, Command2{"Clear All"}, Command3{"&Trace"},
        Command5{"Ping all links"}, Command6{"Stop URL ping"};
    Caption caption{window};
    MainFields fields{Text1, Label3, Text3,    Text7,    List1,    List2,    Text8,    Text2,
                      Text4, Text5,  Command1, Command2, Command3, Command5, Command6, caption};

    UnshownFields() { window.setWindowTitle(QString::fromLatin1(kAppTitle)); }
};

} // namespace fathomer
