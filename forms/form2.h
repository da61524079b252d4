#pragma once

#include "platform/widgets/controls.h"

#include <QWidget>

namespace fathomer {

// The help window: a column of topic buttons, each filling the topic label
// with its explanation, and Done to close it. It never blocks the main window.
// A topic chosen takes the focus to its text, so that a screen reader reads
// it; Tab goes on from there to the button after the topic's, Shift+Tab back
// to the topic's own.
class Form2 : public QWidget {
    Q_OBJECT
public:
    explicit Form2(QWidget* parent = nullptr);

    ButtonField Command9{QStringLiteral("Overview")};
    ButtonField Command1{QStringLiteral("Linking URL")};
    ButtonField Command2{QStringLiteral("Ping all links")};
    ButtonField Command3{QStringLiteral("Stop URL ping")};
    ButtonField Command4{QStringLiteral("Host Name")};
    ButtonField Command5{QStringLiteral("Ping")};
    ButtonField Command6{QStringLiteral("Trace")};
    ButtonField Command7{QStringLiteral("IP Address")};
    ButtonField Command8{QStringLiteral("Average")};
    ButtonField Command11{QStringLiteral("Done")};
    ValueLabel Label1;

    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Command6_Click();
    void Command7_Click();
    void Command8_Click();
    void Command9_Click();
    void Command11_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();
    void connectHandlers();
    void showTopic(QPushButton& button, const char* text);

    QPushButton* topic_ = nullptr; // the button of the topic shown
};

} // namespace fathomer
