#include "operations/history_rows.h"

#include "platform/text/visible_text.h"

#include <QStringList>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace fathomer {

namespace {

// The sort key of an average: its value, or past every value when the text is
// not a whole number.
long long sortKey(const QString& average) {
    bool ok = false;
    const long long value = average.trimmed().toLongLong(&ok);
    return ok ? value : std::numeric_limits<long long>::max();
}

QString quoted(const QString& cell) {
    QString out = cell;
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

bool containsAny(const QString& cell, QLatin1StringView chars) {
    return std::any_of(cell.begin(), cell.end(), [&](QChar c) { return chars.contains(c); });
}

// A host holds what the page gave, control characters included: as escapes,
// so a paste or a terminal shows them and nothing acts on them.
QString copyCell(const QString& cell) {
    const QString text = visibleText(cell);
    return text.contains(QLatin1Char('"')) ? quoted(text) : text;
}

// A spreadsheet runs a cell that begins with a formula's first character,
// after any control characters and blanks it passes over, or with a tab or
// a carriage return.
bool runsAsFormula(const QString& cell) {
    if (cell.startsWith(QLatin1Char('\t')) || cell.startsWith(QLatin1Char('\r')))
        return true;
    const auto first = std::find_if(cell.begin(), cell.end(),
                                    [](QChar c) { return !c.isSpace() && !isControlCharacter(c); });
    return first != cell.end() && QLatin1StringView("=+-@").contains(*first);
}

QString csvCell(const QString& cell) {
    const QString text =
        (runsAsFormula(cell) ? QStringLiteral("'") : QString()) + visibleText(cell);
    return containsAny(text, QLatin1StringView(",\"")) ? quoted(text) : text;
}

} // namespace

std::vector<int> fastestFirstOrder(const HistoryRows& rows) {
    std::vector<std::pair<long long, double>> keys(rows.size());
    std::transform(rows.begin(), rows.end(), keys.begin(), [](const HistoryRow& r) {
        const long long whole = sortKey(r.average);
        return std::pair(whole, r.exactMean.value_or(static_cast<double>(whole)));
    });
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] < keys[b]; });
    return order;
}

HistoryRows fastestFirst(const HistoryRows& rows) {
    HistoryRows out;
    out.reserve(rows.size());
    for (int i : fastestFirstOrder(rows))
        out.push_back(rows[i]);
    return out;
}

namespace {

TextTable table(const HistoryRows& rows) {
    TextTable out;
    out.reserve(rows.size());
    for (const HistoryRow& r : rows)
        out.push_back({r.host, r.average});
    return out;
}

QString joined(const QStringList& cells, QLatin1Char between, QString (*cell)(const QString&)) {
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += between;
        line += cell(cells[i]);
    }
    return line;
}

} // namespace

QString tableCopyText(const TextTable& rows) {
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (const QStringList& r : rows)
        lines << joined(r, QLatin1Char('\t'), copyCell);
    return lines.join(QLatin1Char('\n'));
}

QByteArray tableCsvText(const QStringList& header, const TextTable& rows) {
    QString out = joined(header, QLatin1Char(','), csvCell) + QStringLiteral("\r\n");
    for (const QStringList& r : rows)
        out += joined(r, QLatin1Char(','), csvCell) + QStringLiteral("\r\n");
    return out.toUtf8();
}

QString copyText(const HistoryRows& rows) {
    return tableCopyText(table(rows));
}

QByteArray csvText(const HistoryRows& rows) {
    return tableCsvText({QStringLiteral("host"), QStringLiteral("average_ms")}, table(rows));
}

} // namespace fathomer
