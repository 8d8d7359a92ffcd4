// The worker pool: every index runs once, whatever the thread count, and one
// thread is a plain loop on the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "base/workers.h"

namespace {

struct record {
    std::vector<std::atomic<int>> runs;
    std::vector<int> order;  // with one thread: the indices as they ran
    std::thread::id caller;
    std::atomic<bool> off_caller{false};
    explicit record(int n) : runs(n) {}
};

void note(int index, void* context) {
    record* r = (record*)context;
    r->runs[index].fetch_add(1);
    if (std::this_thread::get_id() != r->caller) r->off_caller = true;
}

void note_in_order(int index, void* context) {
    record* r = (record*)context;
    r->order.push_back(index);
    note(index, context);
}

TEST(Workers, EveryIndexRunsOnceOnAnyNumberOfThreads) {
    for (int threads : {1, 2, 4, workers_most, workers_most + 5, 0}) {
        workers_start(threads);
        int expected = threads < 1 ? 1 : threads > workers_most ? workers_most : threads;
        EXPECT_EQ(workers_threads(), expected);
        // Many short batches in a row: a worker that wakes late for one must
        // take nothing from the next.
        for (int batch = 0; batch < 200; batch++) {
            int count = batch % 7 == 0 ? 1 : 1 + batch % 160;
            record r(count);
            r.caller = std::this_thread::get_id();
            workers_for(count, note, &r);
            for (int i = 0; i < count; i++) ASSERT_EQ(r.runs[i].load(), 1) << threads << " threads, index " << i;
        }
    }
    workers_for(0, note, nullptr);  // nothing to run
    workers_stop();
    EXPECT_EQ(workers_threads(), 1);
}

TEST(Workers, BatchesAfterTheWorkersHaveGoneToSleepStillRun) {
    // Workers watch for a while after a batch and then sleep: a batch that
    // comes after a long pause must wake them, or be done by the caller.
    workers_start(2);
    for (int batch = 0; batch < 5; batch++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(batch % 2 ? 20 : 1));
        record r(100);
        r.caller = std::this_thread::get_id();
        workers_for(100, note, &r);
        for (int i = 0; i < 100; i++) ASSERT_EQ(r.runs[i].load(), 1) << "batch " << batch << ", index " << i;
    }
    workers_stop();
}

TEST(Workers, OneThreadIsAPlainLoopOnTheCaller) {
    workers_start(1);
    record r(50);
    r.caller = std::this_thread::get_id();
    workers_for(50, note_in_order, &r);
    ASSERT_EQ(r.order.size(), 50u);
    for (int i = 0; i < 50; i++) EXPECT_EQ(r.order[i], i);
    EXPECT_FALSE(r.off_caller);
    EXPECT_GE(workers_cores(), 1);
    EXPECT_LE(workers_cores(), workers_most);
}

}  // namespace
