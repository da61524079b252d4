#pragma once

#include "forms/address_label.h"
#include "forms/download_speed_window.h"
#include "forms/form2.h"
#include "forms/frm_about.h"
#include "forms/history_menu.h"
#include "forms/history_table.h"
#include "forms/paint_pacing.h"
#include "forms/shared_averages.h"
#include "forms/watch_window.h"
#include "operations/harvest.h"
#include "platform/text/text_buffer.h"
#include "platform/widgets/announcement.h"
#include "platform/widgets/controls.h"
#include "probe/probe.h"

#include <QPointer>
#include <QWidget>

namespace fathomer {

// The main window: it owns every field, lays the visible ones out on screen,
// hands the operations what the user typed and routes clicks and keys to
// them, and, as the engine's sink, writes into the fields what it measures.
class Form1 : public QWidget, public ProbeSink {
    Q_OBJECT
public:
    explicit Form1(Services& services, QWidget* parent = nullptr);

    // --- visible controls ---
    LabelField Label8{QStringLiteral("Linking URL:")};
    TextField Text8;
    ButtonField Command5{QStringLiteral("Ping all links")};
    ButtonField Command6{QStringLiteral("Stop URL ping")};
    LabelField Label1{QStringLiteral("Host Name:")};
    TextField Text1;
    ButtonField Command1{QStringLiteral("&Ping")};
    ButtonField Command3{QStringLiteral("&Trace")};
    LabelField Label2{QStringLiteral("IPAddress:")};
    AddressLabel Label3; // an IPv6 address in a smaller size where it needs one
    LogField Text3;
    LabelField Label10{QStringLiteral("Average:")};
    TextField Text7;
    LabelField Label9{QStringLiteral("History")};
    ListField List1;
    ListField List2;
    ButtonField Command9{QStringLiteral("About")};
    ButtonField Command2{QStringLiteral("Clear All")};
    ButtonField Command7{QStringLiteral("Help")};
    ButtonField Command4{QStringLiteral("Quit")};

    // --- hidden settings, never shown ---
    TextField Text2{QStringLiteral("255")};
    TextField Text4{QStringLiteral("5")};
    TextField Text5{QStringLiteral("32")};
    LabelField Label4{QStringLiteral("TTL:")};
    LabelField Label5{QStringLiteral("# of Packets:")};
    LabelField Label6{QStringLiteral("# of Chars/Pkt:")};

    // --- link buffers of Ping all links, never shown ---
    TextBuffer RichTextBox1; // walked for "http://"
    TextBuffer RichTextBox2; // walked for "ftp://"
    TextBuffer RichTextBox3; // walked for "https://"

    Probe& probe() { return probe_; }
    HistoryTable& history() { return history_; }
    HistoryMenu& historyMenu() { return historyMenu_; }
    // How far Ping all links measures ahead of the host it shows.
    AheadBounds aheadBounds;
    // The transfers and bounds of the Download speed window.
    TransferLimits speedLimits;
    SpeedBounds speedBounds;
    // Opens the Download speed window, or brings it forward.
    void openDownloadSpeed();
    DownloadSpeedWindow* downloadSpeed() { return speed_; }
    // Opens a Watch window for `hosts` and starts it.
    WatchWindow* openWatch(const QStringList& hosts);

    // --- handlers ---
    void Form_Load();
    void CenterForm();
    void Command1_Click();
    void Text1_KeyPress(int KeyAscii);
    void Text1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void Text8_KeyPress(int KeyAscii);
    void Command6_Click();
    void Command7_Click();
    void Command9_Click();
    void List1_Scroll();
    void List2_Scroll();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // --- the engine's sink: each report written into its field ---
    void hostShown(const QString& host) override;
    void addressResolved(const QString& address) override;
    void logCleared() override;
    void lineLogged(const QString& line) override;
    void averageShown(const QString& average) override;
    void rowAdded(const QString& host, const QString& average) override;
    void rowMeasured(const QString& host, const QString& average, double exactMeanMs) override;
    BoxAnswer messageShown(const QString& text, const QString& title,
                           const QString& detail) override;
    void busyChanged(bool busy, bool stoppable) override;
    void settingSettled(EchoSetting setting, const QString& text) override;
    void allCleared() override;

    // Hands the probe what the fields an operation starts from hold: the
    // host and the URL as the user left them, and the hidden settings.
    void handInputs();
    void layOut();
    void connectHandlers();
    void runOnHost(const QString& host, void (Form1::*command)());
    void ping();
    void trace();
    void pingAllLinks();

    Services& services_;
    Caption caption_{*this};
    QString savedCaption_; // the caption before the busy marker
    Probe probe_;
    LinkBuffers links_{RichTextBox1, RichTextBox2, RichTextBox3};
    // The help and about windows while they are open; each closes for good.
    QPointer<Form2> help_;
    QPointer<frmAbout> about_;
    QPointer<DownloadSpeedWindow> speed_;
    HostLinks hostLinks_; // which link each host of the walks came from
    PaintPacing pacing_{*this};
    HistoryTable history_{List1, List2};
    SharedAverages averages_; // the texts List2's rows share
    HistoryMenu historyMenu_;
    Announcement announcement_{*this}; // the end of each operation
};

} // namespace fathomer
