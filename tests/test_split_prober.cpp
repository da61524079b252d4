// Several probers as one: the runs dealt out in turn, each prober at its
// share of the pace, a hurry reaching the prober that holds the run, and what
// the probers tell reaching the listener a round at a time, from one of them
// at once.

#include "platform/icmp/split_prober.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace fathomer;
using namespace std::chrono_literals;

namespace {

// A prober that only keeps what it is given; the test tells through its
// listener, from threads of its own.
struct HeldProber final : EchoProber {
    std::chrono::microseconds pace;
    Listener listener;
    std::vector<uint64_t> started;

    HeldProber(std::chrono::microseconds p, Listener l) : pace(p), listener(std::move(l)) {}
    void start(uint64_t run, EchoRun) override { started.push_back(run); }
    bool hurry(uint64_t run) override {
        return std::find(started.begin(), started.end(), run) != started.end();
    }
};

struct Rig {
    std::vector<HeldProber*> lanes;
    std::vector<std::string> heard;
    std::atomic<int> inside{0};
    bool overlapped = false;
    std::unique_ptr<SplitProber> split;

    // Up to `count` probers, the one after the `opens`-th not to be had.
    explicit Rig(int count, int opens = 100) {
        EchoProber::Listener listener{
            [this](uint64_t run, int echo, const EchoOutcome&) {
                enter();
                heard.push_back("ended " + std::to_string(run) + "." + std::to_string(echo));
                leave();
            },
            [this](std::chrono::steady_clock::time_point) {
                enter();
                heard.push_back("round");
                leave();
            },
            [this](uint64_t run, int echo, std::chrono::steady_clock::time_point) {
                enter();
                heard.push_back("sent " + std::to_string(run) + "." + std::to_string(echo));
                leave();
            }};
        split = std::make_unique<SplitProber>(
            count, 30us, listener,
            [this, opens](std::chrono::microseconds pace,
                          EchoProber::Listener told) -> std::unique_ptr<EchoProber> {
                if (static_cast<int>(lanes.size()) == opens)
                    return nullptr;
                auto prober = std::make_unique<HeldProber>(pace, std::move(told));
                lanes.push_back(prober.get());
                return prober;
            });
    }
    void enter() {
        if (inside.fetch_add(1) != 0)
            overlapped = true;
        std::this_thread::yield();
    }
    void leave() { inside.fetch_sub(1); }
};

} // namespace

TEST(SplitProber, DealsTheRunsInTurnEachProberAtItsShareOfThePace) {
    Rig r(3);
    ASSERT_EQ(r.split->opened(), 3);
    for (uint64_t run = 10; run < 17; ++run)
        r.split->start(run, {});
    const std::vector<std::vector<uint64_t>> dealt = {{10, 13, 16}, {11, 14}, {12, 15}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r.lanes[i]->started, dealt[i]);
        EXPECT_EQ(r.lanes[i]->pace, 90us) << "three probers, each a third of the starts";
    }
    EXPECT_TRUE(r.split->hurry(14));
    EXPECT_TRUE(r.split->hurry(12));
    EXPECT_FALSE(r.split->hurry(99));
}

TEST(SplitProber, OpensAsManyAsCanBeHad) {
    Rig some(3, 2);
    EXPECT_EQ(some.split->opened(), 2);
    some.split->start(1, {});
    some.split->start(2, {});
    some.split->start(3, {});
    EXPECT_EQ(some.lanes[0]->started, (std::vector<uint64_t>{1, 3}));
    const Rig none(2, 0);
    EXPECT_EQ(none.split->opened(), 0);
}

// A round is told when it ends, its sends before its outcomes; two probers
// telling at once are heard one after the other.
TEST(SplitProber, TellsEachRoundWholeFromOneProberAtATime) {
    Rig r(2);
    const auto now = std::chrono::steady_clock::now();
    HeldProber& a = *r.lanes[0];
    a.listener.echoEnded(0, 0, {});
    a.listener.echoSent(0, 1, now);
    EXPECT_TRUE(r.heard.empty()) << "nothing before the round ends";
    a.listener.roundEnded(now);
    EXPECT_EQ(r.heard, (std::vector<std::string>{"sent 0.1", "ended 0.0", "round"}));

    r.heard.clear();
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    for (int lane = 0; lane < 2; ++lane)
        threads.emplace_back([&r, lane, now] {
            HeldProber& p = *r.lanes[static_cast<size_t>(lane)];
            for (int i = 0; i < kRounds; ++i) {
                p.listener.echoSent(static_cast<uint64_t>(lane), i, now);
                p.listener.echoEnded(static_cast<uint64_t>(lane), i, {});
                p.listener.roundEnded(now);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(r.overlapped);
    ASSERT_EQ(r.heard.size(), 2u * 3 * kRounds);
    // Each round's three in a row, whichever prober's it was.
    for (size_t i = 0; i < r.heard.size(); i += 3) {
        const std::string run = r.heard[i].substr(5);
        EXPECT_EQ(r.heard[i], "sent " + run);
        EXPECT_EQ(r.heard[i + 1], "ended " + run);
        EXPECT_EQ(r.heard[i + 2], "round");
    }
}
