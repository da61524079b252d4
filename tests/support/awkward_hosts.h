#pragma once

// Hosts as pages really give them, each with what Copy and the CSV file make
// of it: commas, quotes, line breaks, tabs, formulas, Latin-1 bytes, nothing.

#include "operations/history_rows.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace testrig {

struct AwkwardHost {
    const char* what;
    QString host;
    QString copyCell;   // the host as Copy writes it
    QByteArray csvCell; // the host as the CSV file holds it
    QString readBack;   // what a CSV reader finds: the host, a quote before a formula
};

inline const std::vector<AwkwardHost>& awkwardHosts() {
    const auto latin1 = [](const char* bytes) { return QString::fromLatin1(bytes); };
    static const std::vector<AwkwardHost> table = {
        {"plain", "mirror.example.org", "mirror.example.org", "mirror.example.org",
         "mirror.example.org"},
        {"comma", "a,b", "a,b", "\"a,b\"", "a,b"},
        {"quote", "a\"b", "\"a\"\"b\"", "\"a\"\"b\"", "a\"b"},
        {"leading quote", "\"x", "\"\"\"x\"", "\"\"\"x\"", "\"x"},
        {"CR LF", "a\r\nb", "\"a\r\nb\"", "\"a\r\nb\"", "a\r\nb"},
        {"lone LF", "a\nb", "\"a\nb\"", "\"a\nb\"", "a\nb"},
        {"tab", "a\tb", "\"a\tb\"", "a\tb", "a\tb"},
        {"leading =", "=1+2", "=1+2", "'=1+2", "'=1+2"},
        {"leading = with a comma", "=SUM(A1,A2)", "=SUM(A1,A2)", "\"'=SUM(A1,A2)\"",
         "'=SUM(A1,A2)"},
        {"command formula", "=cmd|'/C calc'!A0", "=cmd|'/C calc'!A0", "'=cmd|'/C calc'!A0",
         "'=cmd|'/C calc'!A0"},
        {"leading +", "+1", "+1", "'+1", "'+1"},
        {"leading -", "-2+3", "-2+3", "'-2+3", "'-2+3"},
        {"leading @", "@SUM(1)", "@SUM(1)", "'@SUM(1)", "'@SUM(1)"},
        {"leading tab", "\tx", "\"\tx\"", "'\tx", "'\tx"},
        {"leading CR", "\rx", "\"\rx\"", "\"'\rx\"", "'\rx"},
        {"= inside", "a=b", "a=b", "a=b", "a=b"},
        {"Latin-1 bytes", latin1("caf\xe9-\xdf\xff\xa0.example"),
         latin1("caf\xe9-\xdf\xff\xa0.example"), "caf\xc3\xa9-\xc3\x9f\xc3\xbf\xc2\xa0.example",
         latin1("caf\xe9-\xdf\xff\xa0.example")},
        {"control bytes", latin1("a\x01\x7f\x85z"), latin1("a\x01\x7f\x85z"), "a\x01\x7f\xc2\x85z",
         latin1("a\x01\x7f\x85z")},
        {"empty", "", "", "", ""},
    };
    return table;
}

inline const QByteArray kCsvHeader = "host,average_ms\r\n";

// Every awkward host in a row of its own, the averages 1, 2, 3, ... in turn.
inline fathomer::HistoryRows awkwardRows() {
    fathomer::HistoryRows rows;
    for (const AwkwardHost& a : awkwardHosts())
        rows.push_back({a.host, QString::number(rows.size() + 1)});
    return rows;
}

} // namespace testrig
