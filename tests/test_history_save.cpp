// Save as CSV where the file cannot be written: a folder as the path, a
// read-only folder, a full disk. The message names the path and the reason,
// and nothing is lost: the history stays as shown, a file already there
// keeps its bytes, and nothing is left beside it.

#include "support/history_menu_rig.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

constexpr const char* kInNamespace = "FATHOMER_TEST_IN_MOUNT_NAMESPACE";

// The history a failed save must leave as it was: sorted, with a selection.
struct SavingWindow : HistoryRig {
    SavingWindow() {
        HistoryRows rows;
        for (int i = 0; i < 2000; ++i)
            rows.push_back(
                {QStringLiteral("mirror%1.example.org").arg(i), QString::number((i * 37) % 500)});
        seed(rows);
        sortFastestFirst();
        f.List1.selectionModel()->select(f.List1.model()->index(3, 0),
                                         QItemSelectionModel::ClearAndSelect);
    }

    // Saves to `path` from the menu and checks the message and what is left.
    void saveFails(const QString& path, const QString& reason) {
        const HistoryRows before = shown();
        toolkit.savePaths = {path};
        ASSERT_TRUE(choose(rightClick(f.List1, 0), "Save as CSV..."));
        ASSERT_EQ(toolkit.boxes.size(), 1u);
        EXPECT_EQ(toolkit.boxes[0].text, "Could not save the history to " + path);
        EXPECT_EQ(toolkit.boxes[0].title, "Fathomer");
        EXPECT_EQ(toolkit.boxes[0].detail, reason);
        EXPECT_EQ(shown(), before) << "the history is untouched";
        EXPECT_EQ(f.history().order(), HistoryTable::Order::FastestFirst);
        EXPECT_EQ(f.history().selectedRows(), (HistoryRows{before[3]}));
        toolkit.boxes.clear();
    }
};

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

void write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A tmpfs mounted for the length of a test.
struct Tmpfs {
    QByteArray where;
    bool mounted = false;
    Tmpfs(const QString& dir, const char* options) : where(QFile::encodeName(dir)) {
        QDir().mkpath(dir);
        mounted = ::mount("tmpfs", where.constData(), "tmpfs", 0, options) == 0;
    }
    ~Tmpfs() {
        if (mounted)
            ::umount2(where.constData(), MNT_DETACH);
    }
    bool makeReadOnly() {
        return ::mount(nullptr, where.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
};

} // namespace

TEST(HistorySave, AFolderAsThePathOrAMissingFolderSaysSoAndLosesNothing) {
    SavingWindow w;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("ranking.csv"));
    ASSERT_TRUE(QDir().mkdir(folder));
    w.saveFails(folder, QStringLiteral("Is a directory"));
    w.saveFails(dir.filePath(QStringLiteral("no-such-folder/ranking.csv")),
                QStringLiteral("No such file or directory"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"ranking.csv"}));

    // Without root the permissions of a folder hold; root passes them by, so
    // as root the read-only file system below stands in for them.
    if (::geteuid() != 0) {
        const QString closed = dir.filePath(QStringLiteral("closed"));
        ASSERT_TRUE(QDir().mkdir(closed));
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::ExeOwner);
        w.saveFails(closed + QStringLiteral("/ranking.csv"), QStringLiteral("Permission denied"));
        QFile::setPermissions(closed, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Root may write anywhere, whatever the permissions say, so the read-only
// folder and the full disk are file systems of a mount namespace of the
// test's own: the test runs itself again inside one.
TEST(HistorySave, AReadOnlyFolderOrAFullDiskSaysSoAndLosesNothing) {
    if (qEnvironmentVariableIsEmpty(kInNamespace)) {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (unshare.isEmpty())
            GTEST_SKIP() << "unshare (util-linux) is not installed";
        QStringList args;
        if (::geteuid() != 0)
            args << QStringLiteral("--map-root-user"); // a user namespace in which we may mount
        args
            << QStringLiteral("--mount") << QStringLiteral("--propagation")
            << QStringLiteral("private") << QCoreApplication::applicationFilePath()
            << QStringLiteral("--gtest_filter=") +
                   QString::fromLatin1(
                       ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
                   QLatin1Char('.') +
                   QString::fromLatin1(
                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInNamespace), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(unshare, args);
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (!output.contains(QLatin1String("[ RUN      ]")))
            GTEST_SKIP() << "no mount namespace of our own: " << output.trimmed().toStdString();
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_FALSE(output.contains(QLatin1String("[  SKIPPED ]"))) << output.toStdString();
        return;
    }

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SavingWindow w;
    const QByteArray old = "host,average_ms\r\nold.example,1\r\n";

    Tmpfs readOnly(dir.filePath(QStringLiteral("read-only")), "mode=0777");
    ASSERT_TRUE(readOnly.mounted) << "tmpfs: " << std::strerror(errno);
    const QString kept = dir.filePath(QStringLiteral("read-only/ranking.csv"));
    write(kept, old);
    ASSERT_TRUE(readOnly.makeReadOnly()) << std::strerror(errno);
    w.saveFails(kept, QStringLiteral("Read-only file system"));
    w.saveFails(dir.filePath(QStringLiteral("read-only/new.csv")),
                QStringLiteral("Read-only file system"));
    EXPECT_EQ(contents(kept), old);

    // Room for the old file and little more; the history takes about 60 KB.
    Tmpfs full(dir.filePath(QStringLiteral("full")), "size=16k,mode=0777");
    ASSERT_TRUE(full.mounted) << "tmpfs: " << std::strerror(errno);
    const QString crowded = dir.filePath(QStringLiteral("full/ranking.csv"));
    write(crowded, old);
    w.saveFails(crowded, QStringLiteral("No space left on device"));
    EXPECT_EQ(contents(crowded), old);
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("full")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"ranking.csv"}))
        << "the part written is gone";
}

// What a path can name besides a plain file: a pipe is refused at once
// (opening one with no reader would hold the window), a symbolic link stays a
// link and the file it names is written, even where it names none yet, and a
// name as long as a folder may hold is written as any other.
TEST(HistorySave, PipesAreRefusedLinksStayLinksAndLongNamesWork) {
    SavingWindow w;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto at = [&](const QString& name) { return dir.filePath(name); };
    const auto saves = [&](const QString& path) {
        w.toolkit.savePaths = {path};
        EXPECT_TRUE(w.choose(w.rightClick(w.f.List1, 0), "Save as CSV..."));
        EXPECT_TRUE(w.toolkit.boxes.empty()) << w.toolkit.texts().join(',').toStdString();
        w.toolkit.boxes.clear();
    };
    const QByteArray old = "host,average_ms\r\nold.example,1\r\n";

    const QString pipe = at(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    w.saveFails(pipe, QStringLiteral("It is not a regular file, but a pipe, a device or a socket"));
    EXPECT_TRUE(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile()) << "the pipe stays";
    w.saveFails(QStringLiteral("/dev/null"),
                QStringLiteral("It is not a regular file, but a pipe, a device or a socket"));

    const QString longest = at(QString(250, QLatin1Char('r')) + QStringLiteral(".csv"));
    saves(longest);
    EXPECT_TRUE(contents(longest).startsWith("host,average_ms\r\n"));

    const QString file = at(QStringLiteral("real.csv"));
    write(file, old);
    const QString link = at(QStringLiteral("link.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("real.csv"), link));
    saves(link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_NE(contents(file), old) << "written through the link";

    const QString dangling = at(QStringLiteral("dangling.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("later.csv"), dangling));
    saves(dangling);
    EXPECT_TRUE(QFileInfo(dangling).isSymLink()) << "the link is not replaced by a file";
    EXPECT_EQ(contents(at(QStringLiteral("later.csv"))), contents(file));

    const QString nowhere = at(QStringLiteral("nowhere.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("missing/x.csv"), nowhere));
    w.saveFails(nowhere, QStringLiteral("No such file or directory"));
    const QString loop = at(QStringLiteral("loop.csv"));
    ASSERT_TRUE(QFile::link(QStringLiteral("loop.csv"), loop));
    w.saveFails(loop, QString::fromLocal8Bit(std::strerror(ELOOP)));

    QStringList left =
        QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    left.sort();
    QStringList expected = {"dangling.csv", "later.csv", "link.csv", "loop.csv",
                            "nowhere.csv",  "pipe.csv",  "real.csv", longest.section('/', -1)};
    expected.sort();
    EXPECT_EQ(left, expected) << "nothing left beside them";
}
