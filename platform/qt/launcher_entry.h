#pragma once

#include "platform/qt/task_progress.h"

#include <QString>
#include <QVariantMap>

namespace fathomer {

// The program's entry in the desktop's task bar or dock, as KDE Plasma and
// the GNOME and Ubuntu docks read it: the com.canonical.Unity.LauncherEntry
// "Update" signal on the session bus, naming the program by its desktop entry.
//
// Nothing connects until the first progress is shown, so a desktop without a
// session bus costs the program's start nothing; where there is none, or it
// cannot be reached, every call quietly does nothing.
class LauncherEntry final : public TaskProgress {
public:
    // `desktopId` is the desktop entry's name without ".desktop". An empty
    // `busAddress` is the session bus the environment names.
    explicit LauncherEntry(const QString& desktopId, const QString& busAddress = {});
    ~LauncherEntry() override;
    LauncherEntry(const LauncherEntry&) = delete;
    LauncherEntry& operator=(const LauncherEntry&) = delete;

    // Shows `done` of `found` as the entry's progress bar.
    void showProgress(int done, int found) override;
    // Takes the progress bar away. When this returns, the bus has the
    // signal, so the program may end at once without losing it.
    void clearProgress() override;

    // The path the signals come from.
    static constexpr const char* kObjectPath = "/org/example/Fathomer/LauncherEntry";

private:
    bool connected();
    void update(const QVariantMap& properties);

    enum class Bus { Untried, Connected, Absent };

    const QString appUri_;
    QString address_;
    const QString connectionName_;
    Bus bus_ = Bus::Untried;
    bool shown_ = false;
    int shownPercent_ = -1; // the progress last sent
};

} // namespace fathomer
