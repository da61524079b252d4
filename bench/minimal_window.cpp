// The peers of Fathomer's start-up, each a whole Qt Widgets program with a
// window of Fathomer's size:
//   minimal_window          Qt's own first example, a button reading "Hello
//                           world!": the least that paints text, as every
//                           real window does
//   minimal_window --empty  an empty window, which loads no font at all

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <cstring>
#include <memory>

int main(int argc, char** argv) {
    const bool empty = argc > 1 && std::strcmp(argv[1], "--empty") == 0;
    QApplication app(argc, argv);
    std::unique_ptr<QWidget> window =
        empty ? std::make_unique<QWidget>() : std::make_unique<QPushButton>("Hello world!");
    window->setWindowTitle(QStringLiteral("Fathomer"));
    window->setFixedSize(361, 475);
    window->show();
    return app.exec();
}
