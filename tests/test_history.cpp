// The history through the real window: its context menu and shortcuts, the
// sort and the order measured, the linked selection, Copy and Save as CSV of
// awkward hosts, and Ping and Trace of a row's host.

#include "support/awkward_hosts.h"
#include "support/csv_readback.h"
#include "support/history_menu_rig.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace testrig;

namespace {

// Names each host after its place, so a row tells where it was measured whatever the order shown:
// "30", "10" gives h0 with 30 and h1 with 10.
HistoryRows numbered(const QStringList& averages) {
    HistoryRows rows;
    for (int i = 0; i < averages.size(); ++i)
        rows.push_back({QStringLiteral("h%1").arg(i), averages[i]});
    return rows;
}

// Returns a marker and not an empty array when the file cannot be opened, so a missing file is not
// mistaken for an empty one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

} // namespace

TEST(HistoryWindow, SortsFastestFirstKeepingPairsAndTiesInOrder) {
    HistoryRig r;
    // The averages are text of different lengths. Compared as text, "100" would come before "40"
    // and "9" last, so the expected order holds only for a comparison by number.
    r.seed(numbered({"3000", "40", "9", "40", "3000", "100", "9", "40"}));
    r.sortFastestFirst();
    EXPECT_EQ(r.shown(), (HistoryRows{{"h2", "9"},
                                      {"h6", "9"},
                                      {"h1", "40"},
                                      {"h3", "40"},
                                      {"h7", "40"},
                                      {"h5", "100"},
                                      {"h0", "3000"},
                                      {"h4", "3000"}}));
    // The menu is opened on a row of the sorted list, and the entry must bring back the order of
    // seeding for both columns.
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List2, 3), "Sort in measured order"));
    EXPECT_EQ(r.shown(), numbered({"3000", "40", "9", "40", "3000", "100", "9", "40"}));
}

// Two hosts pinged in the window whose averages both show 11 ms: the sort
// puts the one whose round trips were shorter first, and the window still
// shows whole milliseconds.
TEST(HistoryWindow, EqualAveragesSortByTheirExactMeans) {
    HistoryRig r;
    const auto pingAt = [&](const char* host, const IpAddress& from, int ms, int64_t micros) {
        for (int i = 0; i < 5; ++i) {
            FakeEcho::Reply reply = FakeEcho::success(from, ms);
            reply.answer.roundTripMicros = micros;
            r.echo.script.push_back(reply);
        }
        r.f.Text1.setText(QString::fromLatin1(host));
        r.f.Command1.click();
    };
    r.seed({{"from-a-file", "11"}});
    pingAt("target", {10, 0, 0, 1}, 11, 11'230);
    pingAt("localbox", {127, 0, 1, 1}, 11, 10'540);
    r.sortFastestFirst();
    EXPECT_EQ(r.shown(), (HistoryRows{{"localbox", "11"}, {"from-a-file", "11"}, {"target", "11"}}))
        << "a row read from a file counts as its whole milliseconds";
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List2, 0), "Sort in measured order"));
    EXPECT_EQ(r.shown(),
              (HistoryRows{{"from-a-file", "11"}, {"target", "11"}, {"localbox", "11"}}));
}

// Hundreds of rows, most of them tied, from the menu of either list.
TEST(HistoryWindow, SortOfHundredsOfRowsIsStableAndPutsThemBack) {
    HistoryRig r;
    // A fixed seed gives the same rows on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    HistoryRows rows;
    for (int i = 0; i < 600; ++i) {
        // About one row in five gets 3000, the others 0 to 11. Six hundred rows thus share at most
        // 13 values, which makes ties plentiful.
        const int average = random.bounded(5) == 0 ? 3000 : static_cast<int>(random.bounded(12));
        rows.push_back({QStringLiteral("mirror%1.example").arg(i), QString::number(average)});
    }
    r.seed(rows);
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List2, 300), "Sort fastest first"));
    const HistoryRows sorted = r.shown();
    ASSERT_EQ(sorted.size(), rows.size());
    // Both start below the smallest real value, so the first row passes even with average 0 and
    // place 0.
    int previousAverage = -1, previousPlace = -1;
    for (const HistoryRow& row : sorted) {
        // Recovers the place from the name: "mirror42.example" without its first six characters is
        // "42.example", and the part before the dot is 42.
        const int place = row.host.mid(6).section(QLatin1Char('.'), 0, 0).toInt();
        ASSERT_EQ(rows[static_cast<size_t>(place)], row) << "host and average stay a pair";
        const int average = row.average.toInt();
        ASSERT_GE(average, previousAverage);
        if (average == previousAverage) {
            // Strictly greater, so a row shown twice would fail as well as two tied rows that
            // changed places.
            ASSERT_GT(place, previousPlace) << "equal averages keep their order";
        }
        previousAverage = average;
        previousPlace = place;
    }
    EXPECT_EQ(sorted.back().average, "3000") << "hosts that never answered go last";
    // The sort was chosen from List2 and is undone from List1, because the two lists share one
    // order.
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List1, 10), "Sort in measured order"));
    EXPECT_EQ(r.shown(), rows);
}

// The menu says which order is shown; rows measured after a sort go at the
// end, and Clear All leaves the order measured for the rows to come.
TEST(HistoryWindow, TheMenuSaysWhichOrderIsShown) {
    HistoryRig r;
    // Opens the menu anew for each question, so the tick is read as it stands at that moment, and
    // hides it again so that no popup stays in the way.
    const auto checked = [&](const char* text) {
        QMenu& menu = r.rightClick(r.f.List1, 0);
        const bool on = HistoryRig::entry(menu, QString::fromLatin1(text))->isChecked();
        menu.hide();
        return on;
    };
    r.seed(numbered({"30", "10", "20"}));
    EXPECT_TRUE(checked("Sort in measured order"));
    EXPECT_FALSE(checked("Sort fastest first"));
    r.sortFastestFirst();
    EXPECT_TRUE(checked("Sort fastest first"));
    EXPECT_FALSE(checked("Sort in measured order"));

    // Seeding adds to the rows already there. The new row is the fastest but stands last, while
    // the first three are still sorted, so neither order describes the list.
    r.seed({{"late", "5"}});
    EXPECT_EQ(r.shown(), (HistoryRows{{"h1", "10"}, {"h2", "20"}, {"h0", "30"}, {"late", "5"}}));
    EXPECT_FALSE(checked("Sort fastest first")) << "the new row is not in its place";
    EXPECT_FALSE(checked("Sort in measured order"));
    // Sorting again takes in the new row, and 5 moves ahead of 10.
    r.sortFastestFirst();
    EXPECT_EQ(r.shown().front(), (HistoryRow{"late", "5"}));

    // Empties both lists. The rows seeded next are deliberately slowest first, so an order left
    // over from the sort would show.
    r.f.Command2.click();
    EXPECT_TRUE(checked("Sort in measured order"));
    r.seed(numbered({"2", "1"}));
    EXPECT_EQ(r.shown(), numbered({"2", "1"}));
    EXPECT_TRUE(checked("Sort in measured order"));
}

TEST(HistoryWindow, PingAllLinksAfterASortSkipsTheHostsListed) {
    HistoryRig r;
    for (int i = 1; i <= 4; ++i)
        r.sockets.hosts.insert(QStringLiteral("m%1").arg(i), {10, 0, 0, static_cast<uint8_t>(i)});
    // Each host answers in 10 times its number of ms, the last byte of its address.
    r.echo.responder = [](const FakeEcho::Request& q) {
        const uint8_t last = q.destination.v4Bytes()[3];
        // With the last byte as the number, m1 answers in 40 ms, m2 in 30, m3 in 20 and m4 in 10.
        // The measured order is therefore slowest first, and the sort has to turn it round.
        return FakeEcho::success({10, 0, 0, last}, 50 - 10 * last);
    };
    // Builds the page the fake transfer returns, one link per host in the order given.
    const auto page = [](std::initializer_list<const char*> hosts) {
        std::string out;
        for (const char* h : hosts)
            out += std::string("<li><a href=\"http://") + h + "/pub/\">mirror</a></li>\n";
        return out;
    };
    r.transfer.result = {true, page({"m1", "m2", "m3"}), {}};
    r.f.Text8.setText(QStringLiteral("http://list.example/"));
    r.f.Command5.click();
    ASSERT_EQ(r.shown(), (HistoryRows{{"m1", "40"}, {"m2", "30"}, {"m3", "20"}}));
    r.sortFastestFirst();
    ASSERT_EQ(r.shown(), (HistoryRows{{"m3", "20"}, {"m2", "30"}, {"m1", "40"}}));

    // Forgets the echoes of the first run, so the count below covers the second alone.
    r.echo.requests.clear();
    // Three of the four links are already listed, now in sorted order, and the new one stands
    // between them.
    r.transfer.result = {true, page({"m2", "m4", "m1", "m3"}), {}};
    r.f.Command5.click();
    // Each host measured takes five echoes, so four links with only five requests mean that three
    // hosts were skipped. The fastest, m4, still goes at the end, because a new row does not sort
    // the list again.
    EXPECT_EQ(r.echo.requests.size(), 5u) << "only m4 is measured";
    EXPECT_EQ(r.shown(), (HistoryRows{{"m3", "20"}, {"m2", "30"}, {"m1", "40"}, {"m4", "10"}}));
    EXPECT_TRUE(r.toolkit.boxes.empty());
}

TEST(HistoryWindow, SelectingARowSelectsItsPartner) {
    HistoryRig r;
    r.seed(numbered({"1", "2", "3", "4", "5"}));
    // Mouse events of a scrolling view go to its viewport, and visualRect() is in the viewport's
    // coordinates.
    const auto click = [&](ListField& list, int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list.viewport(), Qt::LeftButton, mods,
                          list.visualRect(list.model()->index(row, 0)).center());
    };
    // The selection model promises no order of rows, so they are sorted before they are compared.
    const auto selected = [](const ListField& list) {
        QList<int> rows;
        for (const QModelIndex& i : list.selectionModel()->selectedRows())
            rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    click(r.f.List1, 1);
    EXPECT_EQ(selected(r.f.List2), QList<int>({1}));
    // The click on row 1 was made in List1 and this one in List2. The range 1 to 3 comes out only
    // if the starting point of the selection is shared too.
    click(r.f.List2, 3, Qt::ShiftModifier);
    EXPECT_EQ(selected(r.f.List1), QList<int>({1, 2, 3}));
    EXPECT_EQ(r.f.List1.currentIndex().row(), 3);
    // Ctrl adds row 0 to the range without dropping it.
    click(r.f.List1, 0, Qt::ControlModifier);
    EXPECT_EQ(selected(r.f.List2), QList<int>({0, 1, 2, 3}));
    // The sort moves a selection with its rows, in both lists.
    r.sortFastestFirst();
    // The key goes to the list with the focus, and selecting all there must reach the other list
    // as well.
    r.f.List1.setFocus();
    QTest::keyClick(&r.f.List1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(selected(r.f.List2), QList<int>({0, 1, 2, 3, 4}));
}

// Copy takes the rows selected, or all rows, from the menu or with Ctrl+C,
// exactly as the table of awkward hosts says.
TEST(HistoryWindow, CopyOfAwkwardHosts) {
    // The expected text is one line per row, cell and average separated by a tab. The averages
    // count up from 1, since the size is read before the line is added.
    HistoryRig r;
    QStringList lines;
    for (const AwkwardHost& a : awkwardHosts())
        lines << a.copyCell + QLatin1Char('\t') + QString::number(lines.size() + 1);
    r.seed(awkwardRows());
    QClipboard* clipboard = QGuiApplication::clipboard();

    // Emptied first, so that text left from an earlier copy cannot pass for this one.
    clipboard->clear();
    // Row -1 means a click below the rows, which selects nothing and so makes the copy cover
    // everything.
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List1, -1), "Copy"));
    EXPECT_EQ(clipboard->text(), lines.join(QLatin1Char('\n'))) << "all rows when none is selected";

    // Rows 2 to 4 from List2 with the keyboard: the shortcut, not the view's
    // own copy of one cell.
    r.f.List2.setFocus();
    // Starting at row 2, two steps down with Shift select rows 2, 3 and 4, which is what mid(2, 3)
    // takes from the expected lines.
    r.f.List2.setCurrentIndex(r.f.List2.model()->index(2, 0));
    QTest::keyClick(&r.f.List2, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(&r.f.List2, Qt::Key_Down, Qt::ShiftModifier);
    clipboard->clear();
    QTest::keyClick(&r.f.List2, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), lines.mid(2, 3).join(QLatin1Char('\n')));
}

TEST(HistoryWindow, SaveAsCsvOfAwkwardHosts) {
    HistoryRig r;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is expected byte for byte: the header, then each cell as the table gives it, a
    // comma, the average and a CR LF.
    QByteArray expected = kCsvHeader;
    // The header is already the first record, so the size of the list is the average of the next
    // host: 1 for the first, 2 for the second.
    std::vector<QStringList> records = {{"host", "average_ms"}};
    for (const AwkwardHost& a : awkwardHosts()) {
        const QString average = QString::number(records.size());
        expected += a.csvCell + ',' + average.toLatin1() + "\r\n";
        records.push_back({a.readBack, average});
    }
    r.seed(awkwardRows());
    r.f.List1.selectAll(); // a selection does not limit what is saved

    const QString path = dir.filePath(QStringLiteral("ranking.csv"));
    // The path the fake save dialog will answer with. It is set again before the next save, and an
    // empty list stands for a cancelled dialog.
    r.toolkit.savePaths = {path};
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List1, 3), "Save as CSV..."));
    ASSERT_EQ(r.toolkit.saveAsks.size(), 1u);
    EXPECT_EQ(r.toolkit.saveAsks[0].title, "Save as CSV");
    EXPECT_TRUE(r.toolkit.saveAsks[0].suggested.endsWith(QLatin1String("/fathomer-history.csv")));
    EXPECT_TRUE(r.toolkit.boxes.empty()) << r.toolkit.texts().join(',').toStdString();
    EXPECT_EQ(readFile(path), expected);

    QString error;
    // A second check with a reader that shares no code with the writer: the bytes must not only
    // match the table but also parse back into the same records.
    const auto read = readCsvWithPython(readFile(path), &error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(*read, records);

    // Saved again, sorted, with Ctrl+S over the file written: the order shown.
    r.sortFastestFirst();
    r.toolkit.savePaths = {path};
    r.f.List2.setFocus();
    QTest::keyClick(&r.f.List2, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(r.toolkit.saveAsks.size(), 2u);
    EXPECT_EQ(r.toolkit.saveAsks[1].suggested, path) << "the last place is offered again";
    EXPECT_EQ(readFile(path), expected) << "averages 1, 2, ... are fastest first already";
    // Hidden files are listed too, so a temporary file left by the save would show up.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"ranking.csv"}))
        << "nothing left beside it";

    // A cancelled dialog writes nothing.
    r.toolkit.savePaths.clear();
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List1, 0), "Save as CSV..."));
    // The dialog was asked for a third time, so the save ended at the cancel and not before, and
    // without an error message.
    EXPECT_EQ(r.toolkit.saveAsks.size(), 3u);
    EXPECT_TRUE(r.toolkit.boxes.empty());
}

TEST(HistoryWindow, PingAndTraceTheHostOfARow) {
    HistoryRig r;
    // Every echo is answered by the address it was sent to, in 4 ms, which is the average expected
    // for the new row.
    r.echo.answerFromDestination(4);
    r.seed({{"localbox", "50"}, {"target", "7"}});
    // Measured, row 1 is target; sorted, it is localbox. The menu must go by the row as shown.
    r.sortFastestFirst(); // target first, localbox second

    ASSERT_TRUE(r.choose(r.rightClick(r.f.List2, 1), "Ping this host"));
    EXPECT_EQ(r.f.Text1.text(), "localbox");
    // Five echoes make up one ping, and the loop below checks that each went to the address of
    // localbox.
    ASSERT_EQ(r.echo.requests.size(), 5u);
    for (const FakeEcho::Request& q : r.echo.requests)
        EXPECT_EQ(q.destination, IpAddress(127, 0, 1, 1));
    // The ping adds a row at the end and leaves the old one with 50 as it was.
    EXPECT_EQ(r.shown().back(), (HistoryRow{"localbox", "4"}));

    // From the keyboard, for the current row.
    r.echo.requests.clear();
    // The menu opened from the keyboard has no mouse position to go by, so the current row decides
    // which host is meant.
    r.f.List1.setCurrentIndex(r.f.List1.model()->index(0, 0));
    ASSERT_TRUE(r.choose(r.menuKey(r.f.List1, Qt::Key_F10, Qt::ShiftModifier), "Trace this host"));
    EXPECT_EQ(r.f.Text1.text(), "target");
    // Cleared between the two traces, so the addresses checked below belong to the one started
    // from List2.
    r.echo.requests.clear();
    ASSERT_TRUE(r.choose(r.menuKey(r.f.List2), "Trace this host")) << "the Menu key, on List2";
    EXPECT_EQ(r.f.Text1.text(), "target");
    // The loop that follows would pass on an empty list, so there must be at least one request.
    ASSERT_FALSE(r.echo.requests.empty());
    for (const FakeEcho::Request& q : r.echo.requests)
        EXPECT_EQ(q.destination, IpAddress(10, 0, 0, 1));
    EXPECT_TRUE(r.f.Text3.text().contains(QLatin1String("Route Trace has Completed")));

    // Below the rows the menu is for the row selected, if any.
    r.f.List1.selectionModel()->select(r.f.List1.model()->index(1, 0),
                                       QItemSelectionModel::ClearAndSelect);
    // select() changes the selection without moving the current row. That localbox is pinged shows
    // that the selection counts here.
    ASSERT_TRUE(r.choose(r.rightClick(r.f.List1, -1), "Ping this host"));
    EXPECT_EQ(r.f.Text1.text(), "localbox");
    r.f.List1.clearSelection();
    // With nothing selected there is no host to ping, so the entry is greyed out. Nothing is
    // chosen from this menu, which is why it is hidden by hand afterwards.
    EXPECT_FALSE(HistoryRig::entry(r.rightClick(r.f.List1, -1), "Ping this host")->isEnabled());
    r.f.historyMenu().menu().hide();
}

// While an operation runs the rows can be sorted and copied, but no second
// command starts from them.
TEST(HistoryWindow, DuringAnOperationNoCommandStartsFromARow) {
    HistoryRig r;
    r.seed({{"localbox", "50"}, {"target", "7"}});
    // The hook can be called for more than one wait. The flag is set before the menu opens, so any
    // later call returns at once.
    bool checked = false;
    r.echo.duringWait = [&] {
        if (checked)
            return;
        checked = true;
        QMenu& menu = r.rightClick(r.f.List1, 0);
        EXPECT_FALSE(HistoryRig::entry(menu, "Ping this host")->isEnabled());
        EXPECT_FALSE(HistoryRig::entry(menu, "Trace this host")->isEnabled());
        // The sort is allowed in the middle of the ping and puts target with 7 ahead of localbox
        // with 50.
        EXPECT_TRUE(HistoryRig::choose(menu, "Sort fastest first"));
    };
    r.echo.answerFromDestination(1);
    r.f.Text1.setText(QStringLiteral("target"));
    r.f.Command1.click();
    // Without this check the test would pass even if the hook had never run and its expectations
    // had been skipped.
    EXPECT_TRUE(checked);
    // The new row has the lowest average, 1, but arrives after the sort and is not moved into
    // place.
    EXPECT_EQ(r.shown(), (HistoryRows{{"target", "7"}, {"localbox", "50"}, {"target", "1"}}))
        << "the row measured meanwhile goes at the end";
}
