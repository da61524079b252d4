// The pace at which new hosts begin, as a user sets it: written in
// milliseconds, on the command line of a ranking or in the settings file for
// the window, and the pace the prober is then opened with.

#include "ahead/ahead_bounds.h"
#include "platform/settings/pace_setting.h"
#include "support/form_rig.h"
#include "support/rank_rig.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace fathomer;
using namespace std::chrono_literals;

TEST(PaceSetting, IsMillisecondsToTheMicrosecond) {
    const struct {
        const char* text;
        std::optional<std::chrono::microseconds> pace;
    } cases[] = {
        {"0.1", 100us},
        {"0", 0us},
        {"0.02", 20us},
        {"1000", 1'000'000us},
        {" 0.5 ", 500us},
        {"1e-3", 1us},
        {"0.001", 1us},
        {"-0.1", std::nullopt},
        {"1000.001", std::nullopt},
        {"0.0001", std::nullopt},
        {"0.0015", std::nullopt},
        {"fast", std::nullopt},
        {"", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"0,1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(paceFromText(QString::fromLatin1(c.text)), c.pace);
    }
}

namespace {

// A settings folder of the test's own for the window to read.
class OwnSettings {
public:
    OwnSettings() : before_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", folder_.path().toUtf8());
    }
    ~OwnSettings() {
        if (before_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", before_);
    }
    void write(const QByteArray& text) const {
        QDir(folder_.path()).mkpath(QStringLiteral("fathomer"));
        QFile file(folder_.path() + QStringLiteral("/fathomer/fathomer.conf"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

private:
    QTemporaryDir folder_;
    QByteArray before_;
};

} // namespace

// The window keeps the pace a common uplink carries unless the settings file
// sets one it can take; one it cannot is said and passed over.
TEST(PaceSetting, TheWindowBeginsHostsAtTheSettingsFilesPace) {
    const OwnSettings settings;
    const struct {
        const char* file; // nullptr: no file at all
        std::chrono::microseconds pace;
        bool told;
    } cases[] = {
        {nullptr, 100us, false},
        {"[other]\npace=5\n", 100us, false},
        {"[ping-all-links]\npace=0.02\n", 20us, false},
        {"[ping-all-links]\npace=0\n", 0us, false},
        {"[ping-all-links]\npace=fast\n", 100us, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        if (c.file)
            settings.write(c.file);
        QString whyNot;
        windowPaceSetting(whyNot);
        EXPECT_EQ(!whyNot.isEmpty(), c.told) << whyNot.toStdString();
        if (c.told) {
            EXPECT_TRUE(whyNot.contains(QStringLiteral("'fast'"))) << whyNot.toStdString();
        }
        const testrig::FormRig rig(false);
        EXPECT_EQ(rig.form->aheadBounds.startPace, c.pace);
    }
}

// A ranking's pace is the one its prober is opened with: the default when
// none is asked, else the one asked, 0 included.
TEST(PaceSetting, ARankingsPaceIsItsProbersPace) {
    const struct {
        std::optional<std::chrono::microseconds> asked;
        std::chrono::microseconds opened;
    } cases[] = {{std::nullopt, AheadBounds{}.startPace}, {1500us, 1500us}, {0us, 0us}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened.count());
        testrig::RankRig r;
        r.echo.measuresAhead = true;
        RankRequest request;
        request.startPace = c.asked;
        EXPECT_EQ(r.run(request), kRankMeasured);
        EXPECT_EQ(r.echo.proberPaces, std::vector<std::chrono::microseconds>{c.opened});
    }
}
