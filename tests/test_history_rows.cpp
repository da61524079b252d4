// The history's rows fastest first, and as Copy and CSV text, for hosts that
// pages really contain: commas, quotes, line breaks, formulas, Latin-1 bytes.

#include "operations/history_rows.h"
#include "operations/host_result.h"
#include "support/awkward_hosts.h"
#include "support/csv_readback.h"
#include "support/engine_rig.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace testrig;

TEST(Ranking, CopyAndCsvOfEachAwkwardHost) {
    for (const AwkwardHost& a : awkwardHosts()) {
        SCOPED_TRACE(a.what);
        const HistoryRows rows = {{a.host, QStringLiteral("30")}};
        EXPECT_EQ(copyText(rows), a.copyCell + QStringLiteral("\t30"));
        EXPECT_EQ(csvText(rows), kCsvHeader + a.csvCell + ",30\r\n");
    }
}

TEST(Ranking, CsvOfEveryAwkwardHostReadsBackAsShown) {
    std::vector<QStringList> expected = {{"host", "average_ms"}};
    for (const AwkwardHost& a : awkwardHosts())
        expected.push_back({a.readBack, QString::number(expected.size())});
    QString error;
    const auto records = readCsvWithPython(csvText(awkwardRows()), &error);
    if (!records) {
        GTEST_SKIP() << "cannot read the CSV back: " << error.toStdString();
    }
    ASSERT_EQ(records->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ((*records)[i], expected[i]) << "record " << i;
}

TEST(Ranking, CopyPutsOneRowALineAndNothingAfterTheLast) {
    EXPECT_EQ(copyText({}), "");
    EXPECT_EQ(copyText({{"a", "1"}, {"b", "3000"}, {"c,d", "20"}}), "a\t1\nb\t3000\nc,d\t20");
    EXPECT_EQ(csvText({}), kCsvHeader);
}

TEST(Ranking, FastestFirstByTheAverageAsANumber) {
    const HistoryRows rows = {
        {"lost", "3000"}, {"slow", "250"},   {"fast", "9"},  {"tie1", "40"}, {"zero", "0"},
        {"tie2", "40"},   {"lost2", "3000"}, {"odd", "n/a"}, {"blank", ""},  {"tie3", "40"},
    };
    const HistoryRows expected = {
        {"zero", "0"},   {"fast", "9"},    {"tie1", "40"},    {"tie2", "40"}, {"tie3", "40"},
        {"slow", "250"}, {"lost", "3000"}, {"lost2", "3000"}, {"odd", "n/a"}, {"blank", ""},
    };
    EXPECT_EQ(fastestFirst(rows), expected)
        << "as numbers, not text; ties and rows without a number keep their order";
    EXPECT_EQ(fastestFirstOrder(rows), (std::vector<int>{4, 2, 3, 5, 9, 1, 0, 6, 7, 8}));
    EXPECT_TRUE(fastestFirst({}).empty());
}

// Hosts whose whole-millisecond averages are equal, by the mean of their
// round trips as timed; each case's hosts in the walk's order, and the order
// every ranking gives them: --rank and --top (by average, and by loss within
// equal loss), the window's sort and the download stage's candidates.
TEST(Ranking, EqualAveragesGoByTheirExactMeans) {
    using Samples = std::vector<std::optional<double>>;
    struct Host {
        const char* name;
        int average;
        Samples samples;
    };
    struct Case {
        const char* what;
        std::vector<Host> hosts;
        std::vector<const char*> fastestFirst;
    };
    const std::optional<double> lost;
    const Case cases[] = {
        {"11.23 ms and 10.54 ms both show 11",
         {{"a", 11, {11.23, 11.23, 11.23, 11.23, 11.23}},
          {"b", 11, {10.54, 10.54, 10.54, 10.54, 10.54}}},
         {"b", "a"}},
        {"a hundredth of a millisecond apart, behind a faster host",
         {{"slower", 10, {10.14, 10.14, 10.14, 10.14, 10.14}},
          {"faster", 10, {10.08, 10.08, 10.08, 10.08, 10.08}},
          {"fastest", 9, {9.4, 9.4, 9.4, 9.4, 9.4}}},
         {"fastest", "faster", "slower"}},
        {"one echo lost in each, counted 3000 ms",
         {{"a", 624, {30.4, 30.4, 30.4, 30.4, lost}}, {"b", 624, {29.6, 30.4, 30.4, 30.4, lost}}},
         {"b", "a"}},
        {"the whole milliseconds still come first",
         {{"a", 21, {20.6, 20.6, 20.6, 20.6, 20.6}}, {"b", 20, {20.4, 20.4, 20.4, 20.4, 20.4}}},
         {"b", "a"}},
        {"exactly equal means keep the walk's order",
         {{"a", 15, {15.2, 14.8, 15, 15, 15}}, {"b", 15, {15, 15, 15, 15, 15}}},
         {"a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<HostResult> results;
        HistoryRows rows;
        for (const Host& h : c.hosts) {
            HostResult result;
            result.host = h.name;
            result.address = "192.0.2.1";
            result.samples = h.samples;
            result.average = h.average;
            results.push_back(result);
            rows.push_back({h.name, QString::number(h.average), exactMean(results.back())});
        }
        std::vector<QString> expected(c.fastestFirst.begin(), c.fastestFirst.end());
        for (const char* order : {"average", "loss"}) {
            const auto by = std::find_if(kRankOrders.begin(), kRankOrders.end(),
                                         [&](const RankOrder& o) { return o.name == order; });
            std::vector<QString> got;
            for (const HostResult& h : ranked(results, *by))
                got.push_back(h.host);
            EXPECT_EQ(got, expected) << "--by " << order;
        }
        std::vector<QString> got;
        for (const HistoryRow& r : fastestFirst(rows))
            got.push_back(r.host);
        EXPECT_EQ(got, expected) << "history rows";
        // A row read back from a file has no exact mean: it goes as its average.
        rows.front().exactMean.reset();
        EXPECT_EQ(fastestFirst(rows).size(), rows.size());
    }
}

TEST(Ranking, FastestFirstOfManyRowsIsAStablePermutation) {
    // Hundreds of rows with few distinct averages, so most of them tie.
    QRandomGenerator random(11);
    HistoryRows rows;
    for (int i = 0; i < 800; ++i) {
        const int average = random.bounded(6) == 0 ? 3000 : static_cast<int>(random.bounded(20));
        rows.push_back({QStringLiteral("host%1").arg(i), QString::number(average)});
    }
    const std::vector<int> order = fastestFirstOrder(rows);
    ASSERT_EQ(order.size(), rows.size());
    std::vector<bool> seen(rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
        ASSERT_FALSE(seen[order[i]]) << "row " << order[i] << " twice";
        seen[order[i]] = true;
        if (i == 0)
            continue;
        const int before = rows[order[i - 1]].average.toInt();
        const int here = rows[order[i]].average.toInt();
        ASSERT_LE(before, here) << "at " << i;
        if (before == here) {
            ASSERT_LT(order[i - 1], order[i]) << "equal averages out of their order at " << i;
        }
    }
}
