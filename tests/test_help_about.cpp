// The help and about windows: topic texts, closing, not blocking the main
// window, the key store behind System Info... and its two look-ups.

#include "forms/form1.h"
#include "forms/placement.h"
#include "support/engine_rig.h"

#include <QAccessible>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

// Two tests compare the message box text with this whole string, so a change of wording in the
// window has to be made here as well.
constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";

// The real main window on fake services.
struct Desk {
    // Members are built in the order declared and destroyed in reverse. The four fakes therefore
    // exist before services refers to them, and they are still there while the form is being
    // destroyed.
    RecordingToolkit toolkit;
    FakeSockets sockets;
    FakeEcho echo;
    FakeTransfer transfer;
    Services services{toolkit, sockets, echo, transfer};
    Form1 form{services};

    Desk() { sockets.hosts.insert(QStringLiteral("target"), {10, 0, 0, 1}); }

    // Searches the descendants of the form, so it finds only windows the form owns. A window that
    // was closed but not yet deleted is still a child, and the visibility check leaves it out.
    template <class Window> QList<Window*> open() const {
        QList<Window*> out;
        for (Window* w : form.findChildren<Window*>())
            if (w->isVisible())
                out << w;
        return out;
    }
    // Objects released with deleteLater() go away only when their DeferredDelete event is
    // delivered. No event loop runs between the steps of a test, so the events are delivered here
    // by hand; a null receiver means those of all objects.
    static void flushDeletes() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Asks the way a screen reader does. A widget without an accessible interface gives an empty
// string, which the caller counts as a missing name.
QString accessibleName(QWidget* w) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
    return iface ? iface->text(QAccessible::Name) : QString();
}

} // namespace

TEST(Help, TopicButtonsShowTheirExactTexts) {
    // A pointer to member names the button without needing a window, so the table can be written
    // before the Form2 exists and is applied to it with help.*c.button.
    struct Case {
        ButtonField Form2::*button;
        const char* text;
    };
    // The texts are compared whole, punctuation and spacing included. The order of the rows
    // matters too, since each click has to replace the text left by the row before it.
    const Case cases[] = {
        {&Form2::Command9,
         "The Fathomer is used for finding out the fastest site to download from if you are "
         "offered multiple sites. It's also good for finding the fastest game server for playing "
         "games online such as Quake or Hexen! To determine the fastest server enter a web address "
         "with links on it, or a server name. The resulting numbers are given in milliseconds, the "
         "smaller the number the faster the site."},
        {&Form2::Command1,
         "If you enter a URL (link to a page) which has links to other sites on it, the Fathomer "
         "will automatically try to connect to all sites listed on this page and give you the "
         "average time it took to contact them. Hence you will find out the server which will be "
         "the fastest for downloading from, uploading to, or playing games on."},
        {&Form2::Command2,
         "By hitting this button the program will connect to the URL you entered in the 'linking "
         "URL' box, find all sites listed on that page and try to connect to them one at a time. "
         "This is a much more accurate way that multi-threaded (trying to connect to more than one "
         "at once)."},
        {&Form2::Command3,
         "This interrupts a URL ping, if you used the 'Ping all links' button to get started."},
        {&Form2::Command4,
         "If you enter a site name in here (not a page just the server address e.g. "
         "mirror.example.org) the program once you hit the 'Ping' button will ping this address "
         "five times to see what speed the connection to that particular server is running at. By "
         "hitting the trace button you will find out which servers your computer accesses to get "
         "to the server you want."},
        {&Form2::Command5,
         "By hitting this button the Fathomer will connect to the server you named in the 'Host "
         "Name' box and ping it five times returning the average speed for that connection."},
        {&Form2::Command6,
         "By hitting this button the Fathomer will connect to the server you named in the 'Host "
         "Name' box and return all the servers it accessed to get to the named server."},
        {&Form2::Command7,
         "You should not enter anything in this box, it is for information purposes only. It "
         "returns the IP address of the Host Name the Fathomer is connecting to."},
        {&Form2::Command8,
         "As the Fathomer connects to various sites it gets an average of five pings for each "
         "site, which the operation is in progress the average is recorded here. Once the "
         "operation is finished it is cleared and the average moved to the list at the lower "
         "right (adjacent to it's particular server name)."},
    };
    // Built on its own, without a main window or services, because the topics depend on neither.
    Form2 help;
    EXPECT_EQ(help.windowTitle(), "Help");
    EXPECT_TRUE(help.Label1.text().isEmpty());
    EXPECT_TRUE(help.Label1.wordWrap());
    // With Qt's default format a label guesses whether its text is markup. Plain text shows every
    // character as it stands.
    EXPECT_EQ(help.Label1.textFormat(), Qt::PlainText);
    // Each topic replaces the whole text, also after a longer one.
    for (int round = 0; round < 2; ++round) {
        // In the first round Command9 fills a blank label; in the second it follows Command8, so
        // it too is seen replacing an earlier text.
        for (const Case& c : cases) {
            QTest::mouseClick(&(help.*c.button), Qt::LeftButton);
            // The button's caption is printed on failure, as the loop alone would not tell which
            // topic went wrong.
            EXPECT_EQ(help.Label1.text(), QString::fromLatin1(c.text))
                << (help.*c.button).text().toStdString();
        }
    }
}

TEST(Help, DoneClosesTheWindowAndTheNextOneStartsBlank) {
    // Goes through the button of the main window, because ownership by the form and deletion after
    // closing are part of what is checked.
    Desk d;
    d.form.Command7.click();
    ASSERT_EQ(d.open<Form2>().size(), 1);
    Form2* help = d.open<Form2>().front();
    EXPECT_FALSE(help->isModal());
    // Leaves a topic in this window, so that the blank label at the end can only come from a new
    // window and not from the old one shown again.
    help->Command9.click();

    // The guarded pointer turns null when the window is destroyed. The raw pointer would dangle
    // after the flush and must not be used there.
    const QPointer<Form2> closed(help);
    help->Command11.click();
    // Closing takes effect at once for the user, while the object itself lives on until the flush
    // on the next line.
    EXPECT_TRUE(d.open<Form2>().isEmpty());
    Desk::flushDeletes();
    EXPECT_TRUE(closed.isNull());

    d.form.Command7.click();
    ASSERT_EQ(d.open<Form2>().size(), 1);
    EXPECT_TRUE(d.open<Form2>().front()->Label1.text().isEmpty());
}

TEST(Help, MainWindowStaysUsableWhileHelpIsOpenAlsoDuringAPing) {
    Desk d;
    d.form.Command7.click();
    ASSERT_EQ(d.open<Form2>().size(), 1);
    // A modal window would keep mouse and keyboard input from the main window, so there must be
    // none at all.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(d.form.isEnabled());

    d.form.List1.addItem(QStringLiteral("old"));
    // click() does nothing on a disabled button, so the emptied list also proves that this one was
    // enabled.
    d.form.Command2.click(); // Clear All
    EXPECT_EQ(d.form.List1.count(), 0);

    // Mid-run the Help button still works and opens no second window.
    bool helpEnabledMidRun = false;
    // The fake echo calls this while the ping is still running. It acts only once two requests are
    // recorded, which puts the clicks in the middle of the five.
    d.echo.duringWait = [&] {
        if (d.echo.requests.size() != 2)
            return;
        // Only noted here and checked after the run, together with the other results.
        helpEnabledMidRun = d.form.Command7.isEnabled();
        d.form.Command7.click();
        // This is the Command5 of the help window, not of the main window. Its topic begins with
        // the words looked for at the end of the test.
        d.open<Form2>().front()->Command5.click();
    };
    // One reply for each of the five echoes of a single ping. The count of five requests below
    // shows that the clicks made meanwhile neither cut the run short nor started another.
    for (int ms : {10, 20, 30, 40, 50})
        d.echo.script.push_back(FakeEcho::success({10, 0, 0, 1}, ms));
    d.form.Text1.setText(QStringLiteral("target"));
    d.form.Command1.click();

    EXPECT_TRUE(helpEnabledMidRun);
    EXPECT_EQ(d.echo.requests.size(), 5u);
    EXPECT_EQ(d.form.List2.count(), 1);
    // The Help button was pressed twice, once before and once during the ping, and still there is
    // one window.
    ASSERT_EQ(d.open<Form2>().size(), 1);
    EXPECT_TRUE(d.open<Form2>().front()->Label1.text().startsWith("By hitting this button"));
}

TEST(Help, OpensBesideTheMainWindow) {
    // A fixed screen rectangle is passed in, so the expected points do not depend on the display
    // the tests run on.
    const QRect screen(0, 0, 1920, 1080);
    const QSize help(370, 440);
    struct Case {
        const char* name;
        QRect main;
        QPoint expected;
    };
    // With a help window of 370 by 440: 700 + 365 = 1065 leaves room on the right. 1500 + 365 +
    // 370 = 2235 passes 1920, so x becomes 1500 - 370 = 1130. 900 + 440 passes 1080, so y becomes
    // 1080 - 440 = 640. In the fourth case 120 pixels are free on the right against 100 on the
    // left, so the window goes right and is held at 1920 - 370 = 1550. In the last case the
    // figures are swapped, and it is held at 0.
    const Case cases[] = {
        {"room on the right", QRect(700, 300, 365, 480), QPoint(1065, 300)},
        {"right edge: goes left", QRect(1500, 300, 365, 480), QPoint(1130, 300)},
        {"low on screen: lifted", QRect(100, 900, 365, 480), QPoint(465, 640)},
        {"no room either side: roomier side", QRect(100, 0, 1700, 480), QPoint(1550, 0)},
        {"no room either side: left is roomier", QRect(120, 0, 1700, 480), QPoint(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(besideWindow(c.main, help, screen), c.expected) << c.name;
}

TEST(Windows, ReopeningBringsTheOpenWindowForward) {
    Desk d;
    // The first pass creates both windows, and the other two must find them open.
    for (int i = 0; i < 3; ++i) {
        d.form.Command7.click();
        d.form.Command9.click();
    }
    // findChildren also counts hidden windows, so a spare one that was created and not shown would
    // be noticed here. The two checks after it count the visible ones.
    EXPECT_EQ(d.form.findChildren<Form2*>().size(), 1);
    EXPECT_EQ(d.form.findChildren<frmAbout*>().size(), 1);
    EXPECT_EQ(d.open<Form2>().size(), 1);
    EXPECT_EQ(d.open<frmAbout>().size(), 1);

    // Closed windows are gone for good; the buttons open new ones.
    d.open<Form2>().front()->Command11.click();
    // Each kind of window is closed with its own button, Command11 for help and cmdOK for about.
    d.open<frmAbout>().front()->cmdOK.click();
    // Without the flush the closed windows would still be children of the form, and the two checks
    // below would fail.
    Desk::flushDeletes();
    EXPECT_TRUE(d.form.findChildren<Form2*>().isEmpty());
    EXPECT_TRUE(d.form.findChildren<frmAbout*>().isEmpty());
    d.form.Command7.click();
    d.form.Command9.click();
    EXPECT_EQ(d.open<Form2>().size(), 1);
    EXPECT_EQ(d.open<frmAbout>().size(), 1);
}

TEST(Windows, IconsAndAccessibleNames) {
    RecordingToolkit toolkit;
    Form2 help;
    // An empty store is enough to build the window; the look-ups matter only for System Info.
    frmAbout about(toolkit, KeyStore{});
    // The casts give both pointers one type, which the braced list of the loop needs.
    for (QWidget* window : {static_cast<QWidget*>(&help), static_cast<QWidget*>(&about)}) {
        EXPECT_FALSE(window->windowIcon().isNull());
        // Direct children are the controls placed on the window itself. Widgets that Qt nests
        // inside a control are left out, as they need no name of their own here.
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            EXPECT_FALSE(accessibleName(child).isEmpty()) << child->metaObject()->className();
    }
    EXPECT_FALSE(about.picIcon.pixmap().isNull());
}

TEST(About, CaptionVersionAndTexts) {
    Desk d;
    d.form.Command9.click();
    ASSERT_EQ(d.open<frmAbout>().size(), 1);
    const frmAbout& about = *d.open<frmAbout>().front();
    EXPECT_FALSE(about.isModal());
    EXPECT_EQ(about.windowTitle(), "About Fathomer");
    EXPECT_EQ(about.lblVersion.text(), "Version 1.2.0");
    EXPECT_EQ(about.lblTitle.text(), "Fathomer");
    EXPECT_EQ(about.lblDisclaimer.text(),
              "Warning:  Any adverse affects caused by this software are not the responsbility of "
              "Kelvane. Although it has undergone extensive testing, it cannot be held accountable "
              "on all systems as software and hardware may differ.");
    for (const char* part : {"product of Kelvane", "property of Kelvane", "support@example.org",
                             "https://www.example.org"})
        EXPECT_TRUE(about.lblDescription.text().contains(QLatin1String(part))) << part;
    EXPECT_EQ(about.cmdSysInfo.text(), "&System Info...");
}

TEST(About, OkEnterAndEscapeClose) {
    RecordingToolkit toolkit;
    frmAbout about(toolkit, KeyStore{});
    // The Return key below relies on this, since in a dialog it presses the default button.
    EXPECT_TRUE(about.cmdOK.isDefault());
    // Lambdas have different types, so std::function lets them share one array. They refer to the
    // same window by reference.
    const std::function<void()> presses[] = {
        [&] { about.cmdOK.click(); },
        [&] { QTest::keyClick(&about, Qt::Key_Return); },
        [&] { QTest::keyClick(&about, Qt::Key_Escape); },
    };
    // One window is shown again for each way of closing, so closing has to leave it fit to be
    // shown once more.
    for (const auto& press : presses) {
        about.show();
        ASSERT_TRUE(about.isVisible());
        press();
        EXPECT_FALSE(about.isVisible());
    }
    // Return and Escape must not reach the System Info button, and a recorded start would show
    // that they had.
    EXPECT_TRUE(toolkit.starts.empty());
}

TEST(KeyStore, GetKeyValueByType) {
    const QString key = QStringLiteral("SOFTWARE\\Fathomer\\Test");
    KeyStore store;
    // Stores a type and bytes exactly as the case writes them, so that terminators and lengths are
    // under the test's control.
    const auto raw = [&](const char* name, uint32_t type, QByteArray bytes) {
        store.set(HKEY_LOCAL_MACHINE, key, QString::fromLatin1(name), {type, std::move(bytes)});
    };
    store.setString(HKEY_LOCAL_MACHINE, key, "Path", "/usr/bin/hardinfo");
    raw("Unterminated", REG_SZ, "abc");
    // The length is given because a QByteArray made from the literal alone would stop at the first
    // NUL. These are four bytes, and the value read back keeps one of the two NULs.
    raw("TwoNuls", REG_SZ, QByteArray("ab\0\0", 4));
    raw("Empty", REG_SZ, {});
    // 1023 characters and the NUL make 1024 bytes, the largest value that can be read. The next
    // case is one byte longer and fails.
    raw("Longest", REG_SZ, QByteArray(1023, 'x') + '\0');
    raw("TooLong", REG_SZ, QByteArray(1024, 'x') + '\0');
    // The result is decimal text, so 0x12345678 is expected as 305419896.
    store.setDword(HKEY_LOCAL_MACHINE, key, "Dword", 0x12345678);
    store.setDword(HKEY_LOCAL_MACHINE, key, "Small", 5);
    // Read as a signed number this would give -1; the expected 4294967295 requires an unsigned
    // one.
    store.setDword(HKEY_LOCAL_MACHINE, key, "Top", 0xffffffff);
    // Only the highest byte is set, so a wrong byte order would give 1 and not 16777216.
    store.setDword(HKEY_LOCAL_MACHINE, key, "HighByte", 0x01000000);
    // One byte where a number has four: the absent higher bytes count as zero, which leaves 0x2a,
    // or 42.
    raw("Short", REG_DWORD, "\x2a");
    // Types other than REG_SZ and REG_DWORD, here 3 and 7, are reported as found but leave the
    // caller's value alone.
    raw("Binary", 3, "\x01\x02");
    raw("Multi", 7, QByteArray("a\0b\0\0", 5));
    // The same value name lies under another root with other content, so a look-up that ignored
    // the root would be caught.
    store.setString(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Elsewhere"), "Path", "/x");

    struct Case {
        uint32_t root;
        QString key;
        const char* name;
        bool ok;
        QString value;
    };
    // Tells an untouched value from a cleared one: a failed look-up leaves an empty string, an
    // unconverted type leaves this text.
    const QString before = QStringLiteral("before");
    // The second case changes the letter case of both key and name and must still find the value.
    // The last cases miss by name, by key and by root in turn.
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, key, "Path", true, "/usr/bin/hardinfo"},
        {HKEY_LOCAL_MACHINE, key.toLower(), "PATH", true, "/usr/bin/hardinfo"},
        {HKEY_LOCAL_MACHINE, key, "Unterminated", true, "abc"},
        {HKEY_LOCAL_MACHINE, key, "TwoNuls", true,
         QString::fromLatin1("ab\0", 3)}, // only the last is cut
        {HKEY_LOCAL_MACHINE, key, "Empty", true, ""},
        {HKEY_LOCAL_MACHINE, key, "Longest", true, QString(1023, 'x')},
        {HKEY_LOCAL_MACHINE, key, "TooLong", false, ""},
        {HKEY_LOCAL_MACHINE, key, "Dword", true, "305419896"},
        {HKEY_LOCAL_MACHINE, key, "Small", true, "5"},
        {HKEY_LOCAL_MACHINE, key, "Top", true, "4294967295"},
        {HKEY_LOCAL_MACHINE, key, "HighByte", true, "16777216"},
        {HKEY_LOCAL_MACHINE, key, "Short", true, "42"},
        {HKEY_LOCAL_MACHINE, key, "Binary", true, before},
        {HKEY_LOCAL_MACHINE, key, "Multi", true, before},
        {HKEY_LOCAL_MACHINE, key, "Missing", false, ""},
        {HKEY_LOCAL_MACHINE, key + "\\Missing", "Path", false, ""},
        {HKEY_LOCAL_MACHINE, QStringLiteral("SOFTWARE\\Elsewhere"), "Path", false, ""},
        {HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\Elsewhere"), "Path", true, "/x"},
    };
    RecordingToolkit toolkit;
    // Made after the store has been filled. GetKeyValue is called on a const window, so a look-up
    // must not change it.
    const frmAbout about(toolkit, store);
    for (const Case& c : cases) {
        // The value is an output argument and starts afresh each time, or the result of one case
        // would pass for that of the next.
        QString value = before;
        EXPECT_EQ(about.GetKeyValue(c.root, c.key, QString::fromLatin1(c.name), value), c.ok)
            << c.name;
        EXPECT_EQ(value, c.value) << c.name;
    }
}

TEST(KeyStore, GrantsReadingOnly) {
    KeyStore store;
    store.setDword(HKEY_LOCAL_MACHINE, QStringLiteral("K"), QStringLiteral("V"), 1);
    EXPECT_TRUE(store.open(HKEY_LOCAL_MACHINE, QStringLiteral("K"), KEY_READ));
    // The key is the one opened a line earlier, so the refusal can come only from the access asked
    // for, which goes beyond KEY_READ.
    EXPECT_FALSE(store.open(HKEY_LOCAL_MACHINE, QStringLiteral("K"), 0x2003F));
}

TEST(StartSysInfo, LookUpsInTurn) {
    const QString pathKey = QString::fromLatin1(kMsinfoKey);
    const QString folderKey = QString::fromLatin1(kToolsLocationKey);
    // An empty path or folder means that the value is not stored at all, so that look-up fails.
    // The started list holds the programs tried, whether or not they came up.
    struct Case {
        const char* name;
        QString path;   // first look-up, when not empty
        QString folder; // second look-up, when not empty
        std::vector<QString> files;
        bool startSucceeds;
        QStringList started;
        bool message;
    };
    // A path from the first look-up is started though the files do not list it, and if the start
    // fails the folder is not tried instead. In the third case lxtask is listed first, yet
    // gnome-system-monitor is taken, so rank decides and not the order of files; the trailing
    // slash of the folder is not doubled.
    const Case cases[] = {
        {"first found: second not consulted",
         "/usr/bin/hardinfo",
         "/opt/tools",
         {"/opt/tools/lxtask"},
         true,
         {"/usr/bin/hardinfo"},
         false},
        {"first found but it fails to start",
         "/usr/bin/hardinfo",
         "/opt/tools",
         {"/opt/tools/lxtask"},
         false,
         {"/usr/bin/hardinfo"},
         true},
        {"only the folder, best program in it",
         {},
         "/opt/tools/",
         {"/opt/tools/lxtask", "/opt/tools/gnome-system-monitor"},
         true,
         {"/opt/tools/gnome-system-monitor"},
         false},
        {"only the folder, no program file there",
         {},
         "/opt/tools",
         {"/opt/other/lxtask"},
         true,
         {},
         true},
        {"none", {}, {}, {"/opt/tools/lxtask"}, true, {}, true},
    };
    for (const Case& c : cases) {
        // Store, toolkit and window are new for each case, so starts and message boxes never add
        // up across cases.
        KeyStore store;
        if (!c.path.isEmpty())
            store.setString(HKEY_LOCAL_MACHINE, pathKey, kMsinfoPathValue, c.path);
        if (!c.folder.isEmpty())
            store.setString(HKEY_LOCAL_MACHINE, folderKey, kMsinfoLocationValue, c.folder);
        RecordingToolkit toolkit;
        toolkit.existingFiles = c.files;
        toolkit.startSucceeds = c.startSucceeds;
        frmAbout about(toolkit, store);
        about.cmdSysInfo.click();

        // The toolkit records a start before its success is known to matter, so the failed start
        // of the second case is expected in this list too.
        QStringList started;
        for (const auto& s : toolkit.starts) {
            started << s.program;
            EXPECT_TRUE(s.arguments.isEmpty()) << c.name;
        }
        EXPECT_EQ(started, c.started) << c.name;
        if (c.message) {
            // Stops the test when there is no box, because the next lines read the first one.
            ASSERT_EQ(toolkit.boxes.size(), 1u) << c.name;
            EXPECT_EQ(toolkit.boxes[0].text, kUnavailable);
            EXPECT_EQ(toolkit.boxes[0].title, "Fathomer");
        } else {
            EXPECT_TRUE(toolkit.boxes.empty()) << c.name;
        }
    }
}

TEST(StartSysInfo, DesktopStoreNamesTheBestProgramOnThePath) {
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // lxtask is created first but ranks lower, and the third name must not be picked at all. The
    // files are empty, which does no harm because the toolkit only records starts.
    for (const char* name : {"lxtask", "gnome-system-monitor", "unrelated"}) {
        QFile f(bin.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The temporary folder is the whole search path, so programs installed on the machine cannot
    // affect the result.
    const KeyStore store = systemKeyStore({bin.path()});
    RecordingToolkit toolkit;
    frmAbout about(toolkit, store);
    QString value;
    // The first look-up gives the full path of the program, the second only the folder that holds
    // it.
    ASSERT_TRUE(about.GetKeyValue(HKEY_LOCAL_MACHINE, kMsinfoKey, kMsinfoPathValue, value));
    EXPECT_EQ(value, bin.filePath("gnome-system-monitor"));
    ASSERT_TRUE(
        about.GetKeyValue(HKEY_LOCAL_MACHINE, kToolsLocationKey, kMsinfoLocationValue, value));
    EXPECT_EQ(value, bin.path());
    // Calls the method behind the button directly; the click itself is covered by the test before
    // this one.
    about.StartSysInfo();
    ASSERT_EQ(toolkit.starts.size(), 1u);
    EXPECT_EQ(toolkit.starts[0].program, bin.filePath("gnome-system-monitor"));

    // A desktop with none of them installed: both look-ups fail.
    QTemporaryDir empty;
    // Shares the toolkit with the first window, so the single text expected at the end also shows
    // that the successful start raised no message.
    frmAbout bare(toolkit, systemKeyStore({empty.path()}));
    EXPECT_FALSE(bare.GetKeyValue(HKEY_LOCAL_MACHINE, kMsinfoKey, kMsinfoPathValue, value));
    EXPECT_FALSE(
        bare.GetKeyValue(HKEY_LOCAL_MACHINE, kToolsLocationKey, kMsinfoLocationValue, value));
    bare.StartSysInfo();
    EXPECT_EQ(toolkit.texts(), QStringList({kUnavailable}));
}
