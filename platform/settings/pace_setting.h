#pragma once

// The least time between two hosts' first echoes, as a user sets it: in
// milliseconds, fractions allowed, as fping's -i is written ("0.1", "0.02",
// "0"), on the command line or in the settings file for the window.

#include <QString>

#include <chrono>
#include <optional>

namespace fathomer {

// The slowest pace that may be set; microseconds are the finest step.
inline constexpr int kSlowestPaceMs = 1000;

// "0.02" as 20 us; nothing for what is not a number of milliseconds from 0
// to kSlowestPaceMs in steps of a microsecond.
std::optional<std::chrono::microseconds> paceFromText(const QString& text);

// The settings file: fathomer/fathomer.conf in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config).
QString settingsFilePath();

// The window's Ping all links pace: the settings file's `pace` under
// [ping-all-links]. Nothing when the file or the key is missing, and when
// its value is not a pace (`whyNot` then says so).
std::optional<std::chrono::microseconds> windowPaceSetting(QString& whyNot);

} // namespace fathomer
