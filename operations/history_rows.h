#pragma once

// The history as an answer: its rows fastest first, and as text for other
// programs (a clipboard for spreadsheets and terminals, a CSV file).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace fathomer {

// One row of the history as the lists show it.
struct HistoryRow {
    QString host;
    QString average; // milliseconds as the history writes them; 3000 for a host that never answered
    // The mean of its round trips to the microsecond, where it is known
    // (not for a row read back from a file): what orders equal averages.
    std::optional<double> exactMean = std::nullopt;

    // The same row as the lists show it: the exact mean is not shown.
    bool operator==(const HistoryRow& o) const { return host == o.host && average == o.average; }
};
using HistoryRows = std::vector<HistoryRow>;

// The rows fastest first, as indexes into `rows`: by the average as a number,
// lowest first, and equal averages by their exact means (a row without one
// counts as its average). Rows that still tie keep their order, and an average
// that is not a number goes after every one that is.
std::vector<int> fastestFirstOrder(const HistoryRows& rows);

// The rows themselves in that order.
HistoryRows fastestFirst(const HistoryRows& rows);

// Every control character of a cell, tab and line breaks included, is written
// as an escape ("\x1b" for ESC), as standard error shows it: a host holds what
// a web page gave, and where it is pasted or printed it must stay in its cell
// and cannot steer a terminal.

// Host, tab, average, one row a line ("\n" between rows, none after the last,
// so a paste into a terminal runs nothing). A cell holding a double quote is
// put in double quotes with its own quotes doubled, as spreadsheets copy and
// paste such cells.
QString copyText(const HistoryRows& rows);

// RFC 4180 CSV in UTF-8: the header "host,average_ms", then one record a row,
// each ending in CR LF. A field with a comma or a double quote is quoted, its
// quotes doubled. A cell a spreadsheet would run as a formula (one whose first
// character after any control characters and blanks is =, +, -, or @, or that
// starts with a tab or a carriage return) gets a single quote in front, so it
// opens as text.
QByteArray csvText(const HistoryRows& rows);

// The same two forms for a table of any width: cells a tab apart, rows a
// line apart; CSV with `header` as its first record.
using TextTable = std::vector<QStringList>;
QString tableCopyText(const TextTable& rows);
QByteArray tableCsvText(const QStringList& header, const TextTable& rows);

} // namespace fathomer
