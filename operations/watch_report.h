#pragma once

// A watch as text: a line a round and a summary a host for a terminal or a
// script, the legend as a table, and every sample as CSV.

#include "operations/watch.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace fathomer {

// A round trip in whole ms, rounded to the nearest, as the window shows them.
QString wholeMs(double us);

// The heading of the round lines: "time", then each host's name, in columns
// as wide as the names; hosts that are not watched are left out.
QString roundHeading(const std::vector<WatchedHost>& hosts);
// One round: its local time of day to the ms, then each host's round trip in
// whole ms or "-" for none, in the heading's columns.
QString roundLine(const std::vector<WatchedHost>& hosts, int64_t wallMs,
                  const std::vector<std::optional<WatchSample>>& samples);
// The same as one JSON object on a line of its own: the UTC time, the round
// (from 1) and each host's round trip in ms to the microsecond, or null and
// the status's name.
QByteArray roundJson(const std::vector<WatchedHost>& hosts, int round, int64_t wallMs,
                     const std::vector<std::optional<WatchSample>>& samples);
// A host's figures as ping ends with them: the echoes sent and answered, the
// loss, and the least, mean and greatest round trip and the jitter.
QString summaryText(const WatchedHost& host);
// The same as a JSON object on a line.
QByteArray summaryJson(const WatchedHost& host);

// The legend: a row a host with its last, mean, least and greatest round
// trip and its jitter in whole ms, and its loss in per cent ("-" where there
// is no figure yet, the reason for a host that is not watched).
QStringList legendHeader();
std::vector<QStringList> legendRows(const std::vector<WatchedHost>& hosts);
// A host's row as a sentence for a screen reader:
// "mirror.example: last 23 ms, mean 24 ms, min 21 ms, max 40 ms, jitter 2 ms, loss 0 %".
QString legendSentence(const WatchedHost& host);
// "0 %", "12.5 %": the loss to one decimal where it has one.
QString lossText(double percent);

// Every sample as RFC 4180 CSV: "time,host,address,round_trip_ms,status",
// the time as UTC ISO 8601 to the ms, the round trip to the microsecond
// (empty for a lost echo), the status's name.
QByteArray samplesCsv(const Watch& watch);

} // namespace fathomer
