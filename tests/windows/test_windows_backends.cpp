// The Windows back-ends that need no network: the registry's keys for the
// system-information program, saving through ReplaceFileW, Winsock's
// session and its answers for addresses written out.

#include "fakes/fake_toolkit.h"
#include "forms/frm_about.h"
#include "platform/files/save_file.h"
#include "platform/resolver/windows_sockets.h"
#include "platform/settings/key_store.h"
#include "platform/system/windows_api.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace fathomer;

namespace {

const auto kMachine = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(0x80000002)));

// Writes string values under HKEY_LOCAL_MACHINE of the test's own Wine
// prefix, and removes both keys the About window reads when it goes.
class Registry {
public:
    Registry() { clear(); }
    ~Registry() { clear(); }
    void set(const char* key, const char* name, const QString& value) {
        HKEY open = nullptr;
        ASSERT_EQ(::RegCreateKeyExA(kMachine, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open,
                                    nullptr),
                  ERROR_SUCCESS);
        const QByteArray bytes = value.toLocal8Bit();
        ::RegSetValueExA(open, name, 0, 1 /* REG_SZ */,
                         reinterpret_cast<const BYTE*>(bytes.constData()),
                         static_cast<DWORD>(bytes.size() + 1));
        ::RegCloseKey(open);
    }

private:
    static void clear() {
        ::RegDeleteTreeA(kMachine, kMsinfoKey);
        ::RegDeleteTreeA(kMachine, kToolsLocationKey);
    }
};

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

} // namespace

TEST(WindowsRegistry, SystemInformationIsFoundThroughBothKeys) {
    const QString tools = QStringLiteral("C:/Program Files/Common Files/Microsoft Shared/MSInfo");
    const QString msinfo = tools + QStringLiteral("/MSINFO32.EXE");
    struct Case {
        const char* name;
        QString path;   // the first key's value, if any
        QString folder; // the second key's
        bool programThere;
        QString started; // empty: the message
    };
    const QString elsewhere = nativePath(QStringLiteral("C:/Program Files/Info/msinfo32.exe"));
    const std::vector<Case> cases = {
        {"first key, second not consulted", elsewhere, nativePath(tools), true, elsewhere},
        {"second key with the program", {}, nativePath(tools), true, msinfo},
        {"second key without the program", {}, nativePath(tools), false, {}},
        {"neither key", {}, {}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Registry registry;
        if (!c.path.isEmpty())
            registry.set(kMsinfoKey, kMsinfoPathValue, c.path);
        if (!c.folder.isEmpty())
            registry.set(kToolsLocationKey, kMsinfoLocationValue, c.folder);
        RecordingToolkit toolkit;
        if (c.programThere)
            toolkit.existingFiles = {QDir::cleanPath(msinfo)};
        frmAbout about(toolkit, systemKeyStore());
        about.cmdSysInfo.click();
        if (c.started.isEmpty()) {
            EXPECT_TRUE(toolkit.starts.empty());
            EXPECT_EQ(
                toolkit.texts(),
                QStringList({QStringLiteral("System Information Is Unavailable At This Time")}));
        } else {
            ASSERT_EQ(toolkit.starts.size(), 1u);
            EXPECT_EQ(QDir::cleanPath(toolkit.starts[0].program), QDir::cleanPath(c.started));
            EXPECT_TRUE(toolkit.boxes.empty());
        }
    }
}

TEST(WindowsSaveFile, ReplacesWholeAndLeavesNothingBehind) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("history.csv"));
    EXPECT_EQ(saveFile(path, "first\r\n"), QString());
    EXPECT_EQ(saveFile(path, "second, longer\r\n"), QString());
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "second, longer\r\n");
    saved.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList({QStringLiteral("history.csv")}));

    // A folder cannot be written as a file, nor a file in a folder that is
    // not there; the system says why, and what was there stays.
    EXPECT_FALSE(saveFile(dir.path(), "x").isEmpty());
    EXPECT_FALSE(saveFile(dir.filePath(QStringLiteral("missing/history.csv")), "x").isEmpty());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "second, longer\r\n");
}

TEST(WindowsSockets, SessionIsWinsockOneOne) {
    WinsockSockets sockets;
    fathomer::WSADATA data;
    ASSERT_EQ(sockets.WSAStartup(0x0101, data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(sockets.WSACleanup(), 0);
}

TEST(WindowsSockets, AddressesWrittenOutAreTakenAsSuch) {
    WinsockSockets sockets;
    fathomer::WSADATA data;
    ASSERT_EQ(sockets.WSAStartup(0x0101, data), 0);
    for (const char* text : {"198.18.0.9", "[fd00::9]", "fd00::9"}) {
        SCOPED_TRACE(text);
        IpAddress address;
        ASSERT_TRUE(sockets.gethostbyname(QString::fromLatin1(text), address));
        EXPECT_EQ(address.text(), QString::fromLatin1(text).remove('[').remove(']'));
        EXPECT_TRUE(sockets.answersAtOnce(QString::fromLatin1(text)));
    }
    IpAddress address;
    EXPECT_FALSE(sockets.gethostbyname(QStringLiteral("bad\nname"), address));
    EXPECT_EQ(sockets.WSAGetLastError(), 11001);
    EXPECT_EQ(sockets.WSACleanup(), 0);
}
