/*
 * Builds the about dialog and starts a system-information program on request. The constructor lays
 * out the controls, connects the two buttons and then lets Form_Load fill in the title and
 * version. StartSysInfo tries two places in the key store through GetKeyValue, first a full
 * program path and then a folder to search, and reports failure in a message box. The toolkit is
 * held by reference and must outlive the dialog.
 */
#include "forms/frm_about.h"

#include "forms/fonts.h"
#include "forms/palette.h"
#include "forms/twips.h"
#include "platform/qt/focus_ring.h"

#include <QDir>
#include <QIcon>
#include <QKeyEvent>

#include <algorithm>

namespace fathomer {

namespace {
// At 15 twips to a pixel this is a dialog of 382 by 242 pixels, placed at 156, 129.
constexpr int kWidthTwips = 5730;
constexpr int kHeightTwips = 3630;
constexpr int kLeftTwips = 2340;
constexpr int kTopTwips = 1935;
// The value is read into a buffer of this many bytes; a larger one is not read.
constexpr int kValueBuffer = 1024;

constexpr const char* kUnavailable = "System Information Is Unavailable At This Time";
constexpr const char* kDescription =
    "Fathomer is a product of Kelvane and remains the property of Kelvane. For support write to "
    "support@example.org or visit https://www.example.org.";
constexpr const char* kDisclaimer =
    "Warning:  Any adverse affects caused by this software are not the responsbility of Kelvane. "
    "Although it has undergone extensive testing, it cannot be held accountable on all systems as "
    "software and hardware may differ.";
} // namespace

frmAbout::frmAbout(Toolkit& toolkit, KeyStore keys, QWidget* parent)
    : QDialog(parent), toolkit_(toolkit), keys_(std::move(keys)) {
    layOut();
    new FocusRing(*this); // the window owns it
    connect(&cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);
    connect(&cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
    Form_Load();
}

void frmAbout::layOut() {
    const Twips t;
    // This replaces all the window flags. With CustomizeWindowHint the title bar has just the
    // parts listed, a title and a close button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setWindowIcon(QIcon(QStringLiteral(":/fathomer.svg")));
    setFixedSize(t.px(kWidthTwips), t.px(kHeightTwips));
    // An explicit move also keeps QDialog from choosing a position itself when it is first shown.
    move(t.px(kLeftTwips), t.px(kTopTwips));
    paintDarkRed(*this);
    setFont(msSansSerif(8.25));

    const auto place = [&](QWidget& w, int left, int top, int width, int height) {
        w.setParent(this);
        t.place(w, left, top, width, height);
    };
    const auto label = [&](LabelField& l, int left, int top, int width, int height) {
        place(l, left, top, width, height);
        whiteText(l);
        l.setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l.setWordWrap(true);
    };

    place(picIcon, 240, 240, 540, 540);
    // Needs the window icon set and picIcon already sized, as the pixmap is taken from the one to
    // fit the other.
    picIcon.setPixmap(windowIcon().pixmap(picIcon.size()));
    picIcon.setAccessibleName(QStringLiteral("Fathomer icon"));

    label(lblTitle, 1050, 240, 3885, 480);
    lblTitle.setFont(msSansSerif(12, true));
    label(lblVersion, 1050, 780, 3885, 225);
    label(lblDescription, 210, 1125, 4725, 1170);
    lblDescription.setText(QString::fromLatin1(kDescription));

    // An etched rule: grey, with a wider white line over it.
    Line1.setParent(this);
    // setLines takes its geometry from the parent, so the parent and the dialog's size must be set
    // before. Lines are painted in list order: grey first, then white starting 15 twips further
    // right, which leaves the grey showing at the left end.
    Line1.setLines({{t.px(90), t.px(5654), t.px(2400), QColor(128, 128, 128), 1},
                    {t.px(105), t.px(5654), t.px(2400), Qt::white, 2}});
    Line1.setAccessibleName(QStringLiteral("Separator"));

    label(lblDisclaimer, 255, 2520, 3870, 1065);
    lblDisclaimer.setText(QString::fromLatin1(kDisclaimer));

    place(cmdOK, 4245, 2625, 1260, 345);
    cmdOK.setDefault(true);
    place(cmdSysInfo, 4260, 3075, 1245, 345);
    // Both buttons must already be in the same window for setTabOrder to link them.
    setTabOrder(&cmdOK, &cmdSysInfo);
    cmdOK.setFocus();
}

void frmAbout::Form_Load() {
    const QString title = QString::fromLatin1(kAppTitle);
    setWindowTitle(QStringLiteral("About ") + title);
    lblVersion.setText(QStringLiteral("Version %1.%2.%3")
                           .arg(kVersionMajor)
                           .arg(kVersionMinor)
                           .arg(kVersionRevision));
    lblTitle.setText(title);
}

void frmAbout::cmdOK_Click() {
    close();
}

void frmAbout::cmdSysInfo_Click() {
    StartSysInfo();
}

void frmAbout::keyPressEvent(QKeyEvent* event) {
    // Escape presses OK, as Enter does through the default button.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // QDialog's own Escape handling would call reject() and bypass cmdOK_Click. Clicking the
        // button keeps one way out for both.
        cmdOK.click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmAbout::StartSysInfo() {
    const auto start = [this](const QString& program) {
        if (!toolkit_.startProgram(program, {}))
            toolkit_.messageBox(QString::fromLatin1(kUnavailable));
    };

    QString SysInfoPath;
    // Where the program itself is registered.
    if (GetKeyValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(kMsinfoKey),
                    QString::fromLatin1(kMsinfoPathValue), SysInfoPath)) {
        // A registered path settles the matter: if that program does not start, the user gets the
        // message and the folder below is not tried.
        start(SysInfoPath);
        return;
    }
    // Else the folder of the shared tools, which holds one of the programs.
    if (GetKeyValue(HKEY_LOCAL_MACHINE, QString::fromLatin1(kToolsLocationKey),
                    QString::fromLatin1(kMsinfoLocationValue), SysInfoPath)) {
        // The first name that exists wins, so the list's order is the order of preference.
        // cleanPath removes a doubled slash when the stored folder already ends in one.
        for (const QString& name : sysInfoPrograms()) {
            const QString program = QDir::cleanPath(SysInfoPath + QLatin1Char('/') + name);
            if (toolkit_.fileExists(program)) {
                start(program);
                return;
            }
        }
    }
    // Reached when neither value can be read, or when the folder holds none of the programs.
    toolkit_.messageBox(QString::fromLatin1(kUnavailable));
}

bool frmAbout::GetKeyValue(uint32_t KeyRoot, const QString& KeyName, const QString& SubKeyRef,
                           QString& KeyVal) const {
    // Reading needs no right to change the key.
    const auto hKey = keys_.open(KeyRoot, KeyName, KEY_READ);
    if (!hKey) {
        KeyVal = QString();
        return false;
    }
    const auto value = hKey->query(SubKeyRef, kValueBuffer);
    if (!value) {
        KeyVal = QString();
        return false;
    }

    // The bytes returned, less a terminating NUL.
    QByteArray tmpVal = value->bytes;
    // At most one NUL is dropped. This runs for every type, so a number can lose its highest byte
    // here when that is zero.
    if (!tmpVal.isEmpty() && tmpVal.back() == '\0')
        tmpVal.chop(1);

    switch (value->type) {
    case REG_SZ:
        KeyVal = QString::fromLocal8Bit(tmpVal);
        break;
    case REG_DWORD: {
        uint32_t number = 0;
        // The bytes are little-endian, so the loop runs from the highest down. 34 12 00 00 has
        // become 34 12 00 and still gives 0x1234, "4660", since a missing high byte counts as
        // zero; no bytes at all give "0". The cast to uint8_t stops a byte above 0x7F from being
        // sign-extended over the others.
        for (qsizetype i = std::min<qsizetype>(tmpVal.size(), 4) - 1; i >= 0; --i)
            number = (number << 8) | static_cast<uint8_t>(tmpVal[i]);
        KeyVal = QString::number(number);
        break;
    }
    // Still returns true, so a caller that needs to notice this case must pass an empty KeyVal and
    // test it.
    default:
        break;
    }
    return true;
}

} // namespace fathomer
