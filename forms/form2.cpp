/*
 * Shows a fixed-size help window in which a click on a topic button replaces the text of one
 * label. The constructor lays out the controls first and then connects the buttons. Each topic
 * slot hands its own button and a constant text to showTopic, which remembers the button in topic_
 * and moves the focus to the label. The event filter on the label later reads topic_ to decide
 * where Tab and Shift+Tab lead. Closing the window deletes it, so it has to be created with new.
 */
#include "forms/form2.h"

#include "forms/fonts.h"
#include "forms/palette.h"
#include "forms/twips.h"
#include "platform/qt/focus_ring.h"
#include "platform/widgets/accessibility.h"

#include <QKeyEvent>

namespace fathomer {

namespace {
// A twip is 1/1440 inch. At 15 twips to a pixel (96 dpi) the window is 5505 / 15 = 367 pixels wide
// and 6510 / 15 = 434 high.
constexpr int kWidthTwips = 5505;
constexpr int kHeightTwips = 6510;

// What each topic button explains.
constexpr const char* kOverview =
    "The Fathomer is used for finding out the fastest site to download from if you are offered "
    "multiple sites. It's also good for finding the fastest game server for playing games online "
    "such as Quake or Hexen! To determine the fastest server enter a web address with links on it, "
    "or a server name. The resulting numbers are given in milliseconds, the smaller the number the "
    "faster the site.";
constexpr const char* kLinkingUrl =
    "If you enter a URL (link to a page) which has links to other sites on it, the Fathomer will "
    "automatically try to connect to all sites listed on this page and give you the average time "
    "it took to contact them. Hence you will find out the server which will be the fastest for "
    "downloading from, uploading to, or playing games on.";
constexpr const char* kPingAllLinks =
    "By hitting this button the program will connect to the URL you entered in the 'linking URL' "
    "box, find all sites listed on that page and try to connect to them one at a time. This is a "
    "much more accurate way that multi-threaded (trying to connect to more than one at once).";
constexpr const char* kStopUrlPing =
    "This interrupts a URL ping, if you used the 'Ping all links' button to get started.";
constexpr const char* kHostName =
    "If you enter a site name in here (not a page just the server address e.g. mirror.example.org) "
    "the program once you hit the 'Ping' button will ping this address five times to see what "
    "speed the connection to that particular server is running at. By hitting the trace button you "
    "will find out which servers your computer accesses to get to the server you want.";
constexpr const char* kPing =
    "By hitting this button the Fathomer will connect to the server you named in the 'Host Name' "
    "box and ping it five times returning the average speed for that connection.";
constexpr const char* kTrace =
    "By hitting this button the Fathomer will connect to the server you named in the 'Host Name' "
    "box and return all the servers it accessed to get to the named server.";
constexpr const char* kIpAddress =
    "You should not enter anything in this box, it is for information purposes only. It returns "
    "the IP address of the Host Name the Fathomer is connecting to.";
constexpr const char* kAverage =
    "As the Fathomer connects to various sites it gets an average of five pings for each site, "
    "which the operation is in progress the average is recorded here. Once the operation is "
    "finished it is cleared and the average moved to the list at the lower right (adjacent to it's "
    "particular server name).";
} // namespace

Form2::Form2(QWidget* parent) : QWidget(parent, Qt::Window) {
    readAsWindow(*this);
    // A plain pointer kept by the opener dangles once the user has closed the window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Help"));
    setWindowIcon(QIcon(QStringLiteral(":/fathomer.svg")));
    layOut();
    new FocusRing(*this); // the window owns it
    connectHandlers();
}

void Form2::layOut() {
    const Twips t;
    setFixedSize(t.px(kWidthTwips), t.px(kHeightTwips));
    paintDarkRed(*this);
    setFont(msSansSerif(8.25));

    // The controls are members, not heap objects. As children of the window they are still
    // destroyed first and leave its child list, so the QWidget base does not delete them again.
    const auto place = [&](QWidget& w, int left, int top, int width, int height) {
        w.setParent(this);
        t.place(w, left, top, width, height);
    };
    // The order of these calls also sets the Tab order, as Qt appends a widget to the window's
    // focus chain when it is reparented. Command9 therefore comes first, despite its number.
    place(Command9, 0, 120, 1335, 615);
    // From here the rows are 600 twips apart but 615 high, so neighbours overlap by 15 twips, one
    // pixel at 96 dpi.
    place(Command1, 0, 840, 1335, 615);
    place(Command2, 0, 1440, 1335, 615);
    place(Command3, 0, 2040, 1335, 615);
    place(Command4, 0, 2640, 1335, 615);
    place(Command5, 0, 3240, 1335, 615);
    place(Command6, 0, 3840, 1335, 615);
    place(Command7, 0, 4440, 1335, 615);
    place(Command8, 0, 5040, 1335, 615);
    place(Command11, 3840, 5760, 1455, 615);

    // The label ends level with Command8 (240 + 5415 = 5040 + 615 = 5655) and shares its right
    // edge with Command11 (1560 + 3735 = 3840 + 1455 = 5295).
    place(Label1, 1560, 240, 3735, 5415);
    Label1.setFont(msSansSerif(12, true));
    whiteText(Label1);
    Label1.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1.setWordWrap(true);
    Label1.setAccessibleName(QStringLiteral("Help topic"));
    // Read-only text the focus can be taken to, but Tab passes by.
    Label1.setFocusPolicy(Qt::ClickFocus);
    Label1.setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    // While the label has the focus, key presses go to it and not to the window, so they have to
    // be caught here.
    Label1.installEventFilter(this);
}

void Form2::connectHandlers() {
    connect(&Command1, &QPushButton::clicked, this, &Form2::Command1_Click);
    connect(&Command2, &QPushButton::clicked, this, &Form2::Command2_Click);
    connect(&Command3, &QPushButton::clicked, this, &Form2::Command3_Click);
    connect(&Command4, &QPushButton::clicked, this, &Form2::Command4_Click);
    connect(&Command5, &QPushButton::clicked, this, &Form2::Command5_Click);
    connect(&Command6, &QPushButton::clicked, this, &Form2::Command6_Click);
    connect(&Command7, &QPushButton::clicked, this, &Form2::Command7_Click);
    connect(&Command8, &QPushButton::clicked, this, &Form2::Command8_Click);
    connect(&Command9, &QPushButton::clicked, this, &Form2::Command9_Click);
    connect(&Command11, &QPushButton::clicked, this, &Form2::Command11_Click);
}

// topic_ is set before the focus moves, so the filter already knows the button when the label gets
// its first key. The text is read as Latin-1: a UTF-8 character beyond ASCII would show as several
// wrong ones.
void Form2::showTopic(QPushButton& button, const char* text) {
    topic_ = &button;
    Label1.setText(QString::fromLatin1(text));
    Label1.flush();
    Label1.setFocus(Qt::OtherFocusReason);
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
    if (watched != &Label1 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Tab usually arrives as Key_Backtab, but can also come as Key_Tab with the Shift
    // modifier.
    const bool back = key->key() == Qt::Key_Backtab ||
                      (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    // Other keys go on to the label, for selecting and copying text. So does Tab while no topic
    // has been chosen, as there is no button to start from.
    if ((key->key() != Qt::Key_Tab && !back) || !topic_)
        return false;
    // From where the focus was before the topic took it.
    topic_->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    // focusNextPrevChild steps on from the widget that has the focus, which is why the topic's
    // button takes it first. After Command3, Tab ends on Command4, while Shift+Tab stays on
    // Command3.
    if (!back)
        focusNextPrevChild(true);
    // The key is used up; passed on, it would let Qt move the focus a second time.
    return true;
}

// In these slots the button passed must be the one clicked, since Tab resumes from it.
void Form2::Command1_Click() {
    showTopic(Command1, kLinkingUrl);
}
void Form2::Command2_Click() {
    showTopic(Command2, kPingAllLinks);
}
void Form2::Command3_Click() {
    showTopic(Command3, kStopUrlPing);
}
void Form2::Command4_Click() {
    showTopic(Command4, kHostName);
}
void Form2::Command5_Click() {
    showTopic(Command5, kPing);
}
void Form2::Command6_Click() {
    showTopic(Command6, kTrace);
}
void Form2::Command7_Click() {
    showTopic(Command7, kIpAddress);
}
void Form2::Command8_Click() {
    showTopic(Command8, kAverage);
}
void Form2::Command9_Click() {
    showTopic(Command9, kOverview);
}

// With WA_DeleteOnClose Qt defers the deletion to the event loop, so the button whose click is
// being handled outlives this call.
void Form2::Command11_Click() {
    close();
}

} // namespace fathomer
