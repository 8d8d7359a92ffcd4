#include "base/workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace {

// The batch being run. Indices are handed out through `ticket`: the batch's
// number in the high 32 bits, the next index in the low, so a worker that
// wakes late for a batch that is over takes nothing from the next one. The
// caller waits only for the indices to be done, not for every worker to have
// looked in: on a busy machine a worker may not get the processor in time.
struct pool {
    std::thread threads[workers_most];
    int started = 0;  // worker threads, not counting the caller
    std::mutex lock;
    std::condition_variable work_ready;
    // Under the lock.
    unsigned generation = 0;
    bool quit = false;
    void (*job)(int, void*) = nullptr;
    void* context = nullptr;
    int count = 0;
    std::atomic<unsigned long long> ticket{0};
    std::atomic<int> done{0};
};

// Never destroyed: worker threads still waiting at exit must not be joined
// by a destructor.
pool& s_pool = *new pool;

// Takes indices of batch `generation` until none are left.
void run_indices(unsigned generation, void (*job)(int, void*), void* context, int count) {
    unsigned long long t = s_pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        if ((unsigned)(t >> 32) != generation || (int)(t & 0xffffffffu) >= count) return;
        if (!s_pool.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
        job((int)(t & 0xffffffffu), context);
        s_pool.done.fetch_add(1, std::memory_order_acq_rel);
        t = s_pool.ticket.load(std::memory_order_acquire);
    }
}

void worker_main() {
    unsigned seen = 0;
    for (;;) {
        void (*job)(int, void*);
        void* context;
        int count;
        {
            std::unique_lock<std::mutex> hold(s_pool.lock);
            s_pool.work_ready.wait(hold, [&] { return s_pool.quit || s_pool.generation != seen; });
            if (s_pool.quit) return;
            seen = s_pool.generation;
            job = s_pool.job;
            context = s_pool.context;
            count = s_pool.count;
        }
        run_indices(seen, job, context, count);
    }
}

}  // namespace

int workers_cores() {
    unsigned n = std::thread::hardware_concurrency();
    if (n < 1) return 1;
    return n > (unsigned)workers_most ? workers_most : (int)n;
}

bool workers_start(int threads) {
    if (threads < 1) threads = 1;
    if (threads > workers_most) threads = workers_most;
    if (threads == workers_threads()) return true;
    workers_stop();
    s_pool.quit = false;
    for (int i = 0; i + 1 < threads; i++) {
        try {
            s_pool.threads[i] = std::thread(worker_main);
        } catch (...) {
            log_printf("Can't start worker thread %d of %d: the tick runs on %d\n", i + 2, threads, i + 1);
            return false;
        }
        s_pool.started++;
    }
    return true;
}

void workers_stop() {
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        s_pool.quit = true;
    }
    s_pool.work_ready.notify_all();
    for (int i = 0; i < s_pool.started; i++) s_pool.threads[i].join();
    s_pool.started = 0;
}

int workers_threads() { return s_pool.started + 1; }

void workers_for(int count, void (*job)(int index, void* context), void* context) {
    if (count <= 0) return;
    if (s_pool.started == 0 || count == 1) {
        for (int i = 0; i < count; i++) job(i, context);
        return;
    }
    unsigned generation;
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        generation = ++s_pool.generation;
        s_pool.job = job;
        s_pool.context = context;
        s_pool.count = count;
        s_pool.done.store(0, std::memory_order_relaxed);
        s_pool.ticket.store((unsigned long long)generation << 32, std::memory_order_release);
    }
    s_pool.work_ready.notify_all();
    run_indices(generation, job, context, count);
    // What is left is being worked on by threads that have it.
    while (s_pool.done.load(std::memory_order_acquire) < count) std::this_thread::yield();
}
