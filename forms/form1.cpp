#include "forms/form1.h"

#include "forms/fonts.h"
#include "forms/palette.h"
#include "forms/placement.h"
#include "forms/twips.h"
#include "operations/clear_all.h"
#include "operations/harvest.h"
#include "operations/ping.h"
#include "operations/trace.h"
#include "platform/qt/focus_ring.h"
#include "platform/settings/key_store.h"
#include "platform/settings/pace_setting.h"
#include "platform/widgets/accessibility.h"
#include "platform/widgets/before_the_paint.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QScreen>
#include <QTextOption>

namespace fathomer {

namespace {
constexpr int kEnter = 13;
// The window's size in twips; the window manager adds its frame around it.
constexpr int kWidthTwips = 5415;
constexpr int kHeightTwips = 7125;
} // namespace

Form1::Form1(Services& services, QWidget* parent)
    : QWidget(parent), services_(services), probe_(*this, services),
      historyMenu_(
          history_, List1, List2, services.toolkit,
          {.ping = [this](const QString& host) { runOnHost(host, &Form1::Command1_Click); },
           .trace = [this](const QString& host) { runOnHost(host, &Form1::Command3_Click); },
           .idle = [this] { return !probe_.busy; },
           .measureSpeed = [this] { openDownloadSpeed(); },
           .watch = [this](const QStringList& hosts) { openWatch(hosts); }},
          this) {
    readAsWindow(*this);
    // Its icon is the application's, given once the window has painted.
    setWindowTitle(QString::fromLatin1(kAppTitle));
    layOut();
    new FocusRing(*this); // the window owns it
    connectHandlers();
    // A download is timed at the address the host's echoes went to.
    probe_.watch.runEnded = [this](const RunServices&) { hostLinks_.noteRun(probe_); };
    // Ping all links begins hosts at the pace the settings file sets, if any.
    QString badPace;
    if (const auto pace = windowPaceSetting(badPace))
        aheadBounds.startPace = *pace;
    else if (!badPace.isEmpty())
        qWarning("%s", qPrintable(badPace));
    Form_Load();
}

void Form1::layOut() {
    const Twips t;
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setFixedSize(t.px(kWidthTwips), t.px(kHeightTwips));
    paintDarkRed(*this);
    setFont(arial(8.25));

    const auto label = [&](LabelField& l, int left, int top, int width, int height,
                           Qt::Alignment align, bool sizeToText) {
        l.setParent(this);
        l.setFont(arial(12, true));
        whiteText(l);
        l.setAlignment(align | Qt::AlignVCenter);
        t.place(l, left, top, width, height);
        if (sizeToText) {
            // Sized to its text, its right edge stays beside the field it names.
            const int right = l.geometry().right();
            l.adjustSize();
            l.move(std::max(0, right - l.width() + 1), l.y());
        }
    };
    const auto place = [&](QWidget& w, int left, int top, int width, int height) {
        w.setParent(this);
        t.place(w, left, top, width, height);
    };

    label(Label8, 120, 150, 1515, 285, Qt::AlignRight, true);
    place(Text8, 1680, 120, 3645, 315);
    Text8.setAlignment(Qt::AlignCenter);
    place(Command5, 1440, 600, 1095, 375);
    place(Command6, 2760, 600, 1335, 375);

    label(Label1, 60, 1230, 1350, 285, Qt::AlignRight, true);
    place(Text1, 1440, 1200, 1965, 315);
    Text1.setAlignment(Qt::AlignCenter);
    place(Command1, 3720, 1200, 765, 390);
    Command1.setFont(msSansSerif(8.25));
    place(Command3, 4560, 1200, 765, 390);

    label(Label2, 120, 1560, 1275, 285, Qt::AlignRight, true);
    place(Label3, 1440, 1560, 1965, 315);
    Label3.setAlignment(Qt::AlignCenter);
    Label3.setFrameShape(QFrame::Box);
    Label3.setAutoFillBackground(true);
    {
        QPalette pal = Label3.palette();
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::WindowText, Qt::black);
        Label3.setPalette(pal);
    }

    place(Text3, 120, 2040, 5205, 1050);
    whiteOnBlack(Text3);
    Text3.document()->setDefaultTextOption(QTextOption(Qt::AlignHCenter));
    Text3.document()->setDocumentMargin(2);
    // All five lines of a Ping in view at once, as the first design's 9 point
    // Terminal font with its 12-pixel lines showed them.
    Text3.setFont(monospaced(9));
    Text3.fitRows(5);

    label(Label10, 1200, 3240, 1065, 330, Qt::AlignHCenter, false);
    place(Text7, 2280, 3240, 1965, 315);
    whiteOnBlack(Text7);
    Text7.setAlignment(Qt::AlignCenter);
    Text7.setReadOnly(true);

    label(Label9, 2520, 3840, 945, 330, Qt::AlignHCenter, false);
    place(List1, 120, 4200, 3615, 2160);
    whiteOnBlack(List1);
    place(List2, 3840, 4200, 1455, 2160);
    whiteOnBlack(List2);

    place(Command9, 120, 6480, 855, 495);
    place(Command2, 3000, 6480, 870, 495);
    place(Command7, 3960, 6480, 615, 495);
    place(Command4, 4680, 6480, 615, 495);

    // The settings fields and their captions exist but are never shown.
    Text2.setMaxLength(3);
    Text2.setAlignment(Qt::AlignCenter);
    Text4.setMaxLength(1);
    Text4.setAlignment(Qt::AlignCenter);
    Text4.setReadOnly(true);

    // What a screen reader announces for each field, beside what it shows;
    // each caption is tied to the field it names, so the two are read together.
    Text8.setAccessibleName(QStringLiteral("Linking URL"));
    Text1.setAccessibleName(QStringLiteral("Host Name"));
    Label3.setAccessibleName(QStringLiteral("IPAddress"));
    Text3.setAccessibleName(QStringLiteral("Results"));
    Text7.setAccessibleName(QStringLiteral("Average"));
    List1.setAccessibleName(QStringLiteral("History: hosts"));
    List2.setAccessibleName(QStringLiteral("History: averages"));
    Label8.setBuddy(&Text8);
    Label1.setBuddy(&Text1);
    Label2.setBuddy(&Label3);
    Label10.setBuddy(&Text7);

    QWidget* order[] = {&Text8, &Command5, &Command6, &Text1,    &Command1, &Command3, &Text3,
                        &Text7, &List1,    &List2,    &Command9, &Command2, &Command7, &Command4};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void Form1::connectHandlers() {
    connect(&Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(&Text1, &QLineEdit::returnPressed, this, [this] { Text1_KeyPress(kEnter); });
    connect(&Text1, &TextField::clicked, this, &Form1::Text1_Click);
    connect(&Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(&Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(&Command4, &QPushButton::clicked, this, &Form1::Command4_Click);
    connect(&Command5, &QPushButton::clicked, this, &Form1::Command5_Click);
    connect(&Text8, &QLineEdit::returnPressed, this, [this] { Text8_KeyPress(kEnter); });
    connect(&Command6, &QPushButton::clicked, this, &Form1::Command6_Click);
    connect(&Command7, &QPushButton::clicked, this, &Form1::Command7_Click);
    connect(&Command9, &QPushButton::clicked, this, &Form1::Command9_Click);
    connect(&List1, &ListField::scrolled, this, &Form1::List1_Scroll);
    connect(&List2, &ListField::scrolled, this, &Form1::List2_Scroll);
}

void Form1::Form_Load() {
    CenterForm();
    probe_.SampleCount = 0;
}

void Form1::CenterForm() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize s = screen->geometry().size();
    move((s.width() - width()) / 2, (s.height() - height()) / 2);
}

void Form1::Command1_Click() {
    ping();
}

void Form1::Text1_KeyPress(int KeyAscii) {
    if (KeyAscii == kEnter)
        ping();
}

void Form1::handInputs() {
    probe_.host = Text1.text();
    probe_.url = Text8.text();
    probe_.ttlSetting = Text2.text();
    probe_.echoesSetting = Text4.text();
    probe_.payloadSetting = Text5.text();
}

void Form1::hostShown(const QString& host) {
    Text1.setText(host);
}

void Form1::addressResolved(const QString& address) {
    Label3.setText(address);
}

void Form1::logCleared() {
    Text3.setText(QString());
}

void Form1::lineLogged(const QString& line) {
    Text3.append(line);
}

void Form1::averageShown(const QString& average) {
    Text7.setText(average);
}

void Form1::rowAdded(const QString& host, const QString& average) {
    List1.addItem(host);
    List2.addItem(averages_.shared(average));
}

void Form1::rowMeasured(const QString& host, const QString& average, double exactMeanMs) {
    rowAdded(host, average);
    history_.noteExactMean(exactMeanMs);
}

BoxAnswer Form1::messageShown(const QString& text, const QString& title, const QString& detail) {
    // The box is about this turn: the window shows it, on screen and to a
    // screen reader, before the box opens over it. Otherwise its fields
    // would wait for the window's next paint, which comes only once the
    // box's own event loop runs.
    if (isVisible()) {
        PaintMoment::of(*this).now();
        repaint();
    }
    return services_.toolkit.messageBox(text, title, detail);
}

void Form1::busyChanged(bool busy, bool stoppable) {
    if (busy) {
        savedCaption_ = caption_.text();
        caption_.setText(savedCaption_ + QStringLiteral(" ... Working ..."));
    }
    for (ButtonField* operation : {&Command1, &Command2, &Command3, &Command5})
        operation->setEnabled(!busy);
    if (!busy || stoppable)
        Command6.setEnabled(busy);
    if (!busy)
        caption_.setText(savedCaption_);
}

void Form1::settingSettled(EchoSetting setting, const QString& text) {
    TextField& field = setting == EchoSetting::Ttl      ? Text2
                       : setting == EchoSetting::Echoes ? Text4
                                                        : Text5;
    field.setText(text);
}

void Form1::allCleared() {
    List1.clear();
    List2.clear();
    Text3.setText(QString());
    Text8.setText(QString());
    Text7.setText(QString());
    Text1.setText(QString());
    Label3.setText(QString());
}

void Form1::ping() {
    if (probe_.busy)
        return;
    handInputs();
    const int rows = history_.count();
    pingCommand(probe_);
    announcement_.say(history_.count() > rows
                          ? QStringLiteral("Ping done: ") + history_.readingOf(history_.count() - 1)
                          : QStringLiteral("Ping done"));
}

void Form1::trace() {
    if (probe_.busy)
        return;
    handInputs();
    traceCommand(probe_);
    announcement_.say(QStringLiteral("Trace done"));
}

void Form1::Text1_Click() {
    Text1.flush();
    Text1.setSelection(0, std::min<int>(100, Text1.text().size()));
}

void Form1::Command2_Click() {
    clearAll(probe_);
}

void Form1::Command3_Click() {
    trace();
}

void Form1::Command4_Click() {
    if (services_.transfer.StillExecuting())
        services_.transfer.Cancel();
    hide();
    services_.toolkit.endProgram();
}

void Form1::Command5_Click() {
    pingAllLinks();
}

void Form1::Text8_KeyPress(int KeyAscii) {
    if (KeyAscii == kEnter)
        pingAllLinks();
}

void Form1::pingAllLinks() {
    if (probe_.busy)
        return;
    handInputs();
    // Every paint still shows all that was written before it; only fewer of
    // them come while the walk runs.
    const int frame = pacing_.frame();
    pacing_.setFrame(PaintPacing::kWalkFrameMs);
    const auto restore = qScopeGuard([&] { pacing_.setFrame(frame); });
    const int rows = history_.count();
    harvestCommand(probe_, links_, aheadBounds, &hostLinks_);
    const int measured = history_.count() - rows;
    announcement_.say(
        QStringLiteral("Ping all links %1: %2 %3")
            .arg(probe_.stopRequested ? QStringLiteral("stopped") : QStringLiteral("done"))
            .arg(measured)
            .arg(measured == 1 ? QStringLiteral("host") : QStringLiteral("hosts")));
}

void Form1::Command6_Click() {
    // Stop ends the running operation after the host being measured: with
    // the link buffers empty the walk finds nothing more. A page still
    // coming in would only be thrown away, so its transfer ends now.
    probe_.stopRequested = true;
    emptyLinkBuffers(links_);
    if (services_.transfer.StillExecuting())
        services_.transfer.Cancel();
}

void Form1::Command7_Click() {
    // One help window at a time: a second click brings it forward.
    if (!help_) {
        help_ = new Form2(this);
        help_->setAttribute(Qt::WA_DeleteOnClose);
        placeBeside(*help_, *this);
    }
    showInFront(*help_);
}

void Form1::Command9_Click() {
    if (!about_) {
        // Looked up as it opens, so a program installed meanwhile is found.
        about_ = new frmAbout(services_.toolkit, systemKeyStore(), this);
        about_->setAttribute(Qt::WA_DeleteOnClose);
    }
    showInFront(*about_);
}

void Form1::openDownloadSpeed() {
    if (!speed_) {
        // The history and the links as they are when Measure is pressed.
        auto candidates = [this](int count, const QString& path) {
            return speedCandidates(history_.rows(), hostLinks_, count, path);
        };
        speed_ = new DownloadSpeedWindow(services_.toolkit, std::move(candidates), speedLimits,
                                         speedBounds, this);
        speed_->setAttribute(Qt::WA_DeleteOnClose);
        placeBeside(*speed_, *this);
    }
    showInFront(*speed_);
    speed_->path.setFocus();
}

WatchWindow* Form1::openWatch(const QStringList& hosts) {
    auto* watch = new WatchWindow(services_.toolkit, {services_.sockets, services_.echo}, hosts, {},
                                  nullptr, this);
    watch->setAttribute(Qt::WA_DeleteOnClose);
    placeBeside(*watch, *this);
    showInFront(*watch);
    watch->start();
    return watch;
}

void Form1::runOnHost(const QString& host, void (Form1::*command)()) {
    // As if the host were typed into Host Name and the button pressed.
    Text1.setText(host);
    (this->*command)();
}

void Form1::List1_Scroll() {
    List2.setTopIndex(List1.topIndex());
}

void Form1::List2_Scroll() {
    List1.setTopIndex(List2.topIndex());
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, also in the middle of an
    // operation: the same as Quit.
    event->accept();
    Command4_Click();
}

} // namespace fathomer
