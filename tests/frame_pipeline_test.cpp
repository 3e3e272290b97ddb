// vexa's pipeline of frames in process: a reader, workers and the caller's
// thread taking the items back in order; failures in their item's place,
// cancelling with items in flight, and the window that bounds them.
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tools/vexa/codec_workers.h"

namespace {

struct ITEM {
    long value = -1;
    long result = -1;
};

// A scenario that does not end in time (a deadlock) ends the whole program:
// nothing else can free its threads.
void Bounded(int seconds, const std::function<void()>& scenario) {
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&] {
        scenario();
        done.set_value();
    });
    if (ended.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        fprintf(stderr, "FramePipeline: the scenario did not end within %d s\n", seconds);
        fflush(stderr);
        abort();
    }
    runner.join();
}

// A few hundred microseconds of work, different for each item.
void Vary(long value) { std::this_thread::sleep_for(std::chrono::microseconds((value * 7919) % 300)); }

TEST(FramePipeline, ItemsLeaveInOrderWhateverTheWorkersTake) {
    for (int workers : {0, 1, 3, 8}) {
        SCOPED_TRACE(workers);
        Bounded(30, [&] {
            const long count = 300;
            const std::thread::id caller = std::this_thread::get_id();
            std::atomic<long> next{0};
            std::atomic<int> offCaller{0};
            FramePipeline<ITEM> pipeline(
                workers, (size_t)workers * 2 + 2,
                [&](ITEM& item) {
                    if (std::this_thread::get_id() != caller) ++offCaller;
                    if (next == count) return false;
                    item.value = next++;
                    item.result = -1;
                    return true;
                },
                [&](int worker, ITEM& item) {
                    EXPECT_TRUE(worker >= 0 && worker < std::max(workers, 1));
                    if (std::this_thread::get_id() != caller) ++offCaller;
                    Vary(item.value);
                    item.result = item.value * 2;
                });
            ITEM item;
            long taken = 0;
            while (pipeline.Take(item)) {
                ASSERT_EQ(item.value, taken);
                ASSERT_EQ(item.result, taken * 2);
                ++taken;
            }
            EXPECT_EQ(taken, count);
            EXPECT_FALSE(pipeline.Take(item));
            pipeline.Cancel();
            // No threads: everything on the caller's thread.
            if (workers == 0)
                EXPECT_EQ(offCaller, 0);
            else
                EXPECT_GT(offCaller, 0);
        });
    }
}

TEST(FramePipeline, AFailureIsThrownInItsItemsPlace) {
    struct CASE {
        int workers;
        bool inRead;  // else in the work
    };
    const CASE cases[] = {{0, true}, {0, false}, {1, true}, {4, true}, {4, false}, {8, false}};
    const long failing = 37;
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.workers) + (c.inRead ? " workers, failing read" : " workers, failing work"));
        Bounded(30, [&] {
            long next = 0;
            FramePipeline<ITEM> pipeline(
                c.workers, (size_t)c.workers * 3 + 2,
                [&](ITEM& item) {
                    if (c.inRead && next == failing) throw std::runtime_error("read " + std::to_string(next));
                    item.value = next++;
                    return next <= 100;
                },
                [&](int, ITEM& item) {
                    Vary(item.value);
                    if (!c.inRead && item.value == failing)
                        throw std::runtime_error("work " + std::to_string(item.value));
                });
            ITEM item;
            long taken = 0;
            std::string error;
            try {
                while (pipeline.Take(item)) {
                    ASSERT_EQ(item.value, taken);
                    ++taken;
                }
            } catch (const std::runtime_error& e) {
                error = e.what();
            }
            EXPECT_EQ(taken, failing);
            EXPECT_EQ(error, std::string(c.inRead ? "read " : "work ") + std::to_string(failing));
            // The pipeline goes with items behind the failure still in flight.
        });
    }
}

TEST(FramePipeline, CancelWithItemsInFlightStopsEveryThread) {
    for (int workers : {1, 4, 8}) {
        SCOPED_TRACE(workers);
        std::atomic<long> calls{0}, running{0};
        Bounded(30, [&] {
            // A reader with no end and slow workers: the window is full when
            // the taker gives up.
            std::atomic<long> next{0};
            FramePipeline<ITEM> pipeline(
                workers, (size_t)workers * 2 + 2,
                [&](ITEM& item) {
                    ++calls;
                    item.value = next++;
                    return true;
                },
                [&](int, ITEM&) {
                    ++calls;
                    ++running;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    --running;
                });
            ITEM item;
            for (int i = 0; i < 5; ++i) ASSERT_TRUE(pipeline.Take(item));
            EXPECT_EQ(item.value, 4);
            pipeline.Cancel();
            EXPECT_EQ(running, 0);
        });
        // Nothing runs once it has gone.
        long after = calls;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(calls, after);
    }
}

TEST(FramePipeline, TheWindowBoundsWhatIsInFlight) {
    for (int workers : {1, 3, 8}) {
        SCOPED_TRACE(workers);
        const size_t window = (size_t)workers * 2 + 1;
        Bounded(30, [&] {
            // requested counts the calls of Take, each before it is made:
            // never fewer than the items Take has let go.
            std::atomic<long> started{0}, requested{0}, most{0};
            FramePipeline<ITEM> pipeline(
                workers, window,
                [&](ITEM& item) {
                    // Items read and not yet taken, this one counted.
                    long inFlight = ++started - requested;
                    long seen = most;
                    while (inFlight > seen && !most.compare_exchange_weak(seen, inFlight)) {
                    }
                    item.value = started - 1;
                    return item.value < 200;
                },
                [&](int, ITEM& item) { Vary(item.value); });
            ITEM item;
            long taken = 0;
            for (;;) {
                ++requested;
                if (!pipeline.Take(item)) break;
                ++taken;
                // A slow taker: the reader runs into the window.
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            EXPECT_EQ(taken, 200);
            EXPECT_EQ(most, (long)window);
        });
    }
}

}  // namespace
