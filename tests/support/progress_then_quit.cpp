// Shows progress on the task-bar entry through the window's own toolkit, on
// the session bus the environment names, and then ends as Quit ends the
// program: at once, with nothing of the program run after it.

#include "platform/qt/qt_toolkit.h"
#include "platform/toolkit/toolkit.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    fathomer::QtToolkit toolkit;
    toolkit.showProgress(1, 4);
    toolkit.showProgress(2, 4);
    toolkit.endProgram();
}
