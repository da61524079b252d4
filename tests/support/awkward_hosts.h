#pragma once

// Hosts as pages really give them, each with what Copy and the CSV file make
// of it: commas, quotes, line breaks, tabs, formulas, Latin-1 bytes, control
// characters and terminal escapes, nothing.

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
        {"CR LF", "a\r\nb", "a\\x0d\\x0ab", "a\\x0d\\x0ab", "a\\x0d\\x0ab"},
        {"lone LF", "a\nb", "a\\x0ab", "a\\x0ab", "a\\x0ab"},
        {"tab", "a\tb", "a\\x09b", "a\\x09b", "a\\x09b"},
        {"leading =", "=1+2", "=1+2", "'=1+2", "'=1+2"},
        {"leading = with a comma", "=SUM(A1,A2)", "=SUM(A1,A2)", "\"'=SUM(A1,A2)\"",
         "'=SUM(A1,A2)"},
        {"command formula", "=cmd|'/C calc'!A0", "=cmd|'/C calc'!A0", "'=cmd|'/C calc'!A0",
         "'=cmd|'/C calc'!A0"},
        {"leading +", "+1", "+1", "'+1", "'+1"},
        {"leading -", "-2+3", "-2+3", "'-2+3", "'-2+3"},
        {"leading @", "@SUM(1)", "@SUM(1)", "'@SUM(1)", "'@SUM(1)"},
        {"leading tab", "\tx", "\\x09x", "'\\x09x", "'\\x09x"},
        {"leading CR", "\rx", "\\x0dx", "'\\x0dx", "'\\x0dx"},
        {"NUL before a formula", QString::fromLatin1("\0=1+2", 5), "\\x00=1+2", "'\\x00=1+2",
         "'\\x00=1+2"},
        {"blanks and BEL before a formula", " \a =1+2", " \\x07 =1+2", "' \\x07 =1+2",
         "' \\x07 =1+2"},
        {"DEL before @", "\x7f@SUM(1)", "\\x7f@SUM(1)", "'\\x7f@SUM(1)", "'\\x7f@SUM(1)"},
        {"NUL after an address", QString::fromLatin1("198.19.1.5\0x", 12), "198.19.1.5\\x00x",
         "198.19.1.5\\x00x", "198.19.1.5\\x00x"},
        {"CSI clearing the screen", "h\x1b[2J\x1b[H", "h\\x1b[2J\\x1b[H", "h\\x1b[2J\\x1b[H",
         "h\\x1b[2J\\x1b[H"},
        {"OSC 0 setting the title", "h\x1b]0;OWNED\a", "h\\x1b]0;OWNED\\x07", "h\\x1b]0;OWNED\\x07",
         "h\\x1b]0;OWNED\\x07"},
        {"OSC 52 setting the clipboard", "h\x1b]52;c;ZWNobyBQV05FRA==\a",
         "h\\x1b]52;c;ZWNobyBQV05FRA==\\x07", "h\\x1b]52;c;ZWNobyBQV05FRA==\\x07",
         "h\\x1b]52;c;ZWNobyBQV05FRA==\\x07"},
        {"= inside", "a=b", "a=b", "a=b", "a=b"},
        {"Latin-1 bytes", latin1("caf\xe9-\xdf\xff\xa0.example"),
         latin1("caf\xe9-\xdf\xff\xa0.example"), "caf\xc3\xa9-\xc3\x9f\xc3\xbf\xc2\xa0.example",
         latin1("caf\xe9-\xdf\xff\xa0.example")},
        {"control bytes",
         latin1("a\x01\x7f\x85\x9b"
                "1mz"),
         "a\\x01\\x7f\\x85\\x9b1mz", "a\\x01\\x7f\\x85\\x9b1mz", "a\\x01\\x7f\\x85\\x9b1mz"},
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
