#include "base/workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/log.h"

namespace {

// A tick hands the pool several short batches with a little work on the
// calling thread between them: a worker that went to sleep after each batch
// would spend much of the next one waking up. So a worker that has finished
// a batch watches for the next for a while before it sleeps.
constexpr auto spin_time = std::chrono::microseconds(300);

// Indices are handed out in runs, a few runs per thread, so that threads
// rarely meet on the ticket and the run lengths still even out uneven jobs.
constexpr int runs_per_thread = 8;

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
    // Written under the lock, read by a watching worker without it.
    std::atomic<unsigned> generation{0};
    std::atomic<bool> quit{false};
    // Under the lock.
    void (*job)(int, void*) = nullptr;
    void* context = nullptr;
    int count = 0;
    int run = 1;
    // Workers waiting on work_ready (changed under the lock).
    std::atomic<int> sleepers{0};
    std::atomic<unsigned long long> ticket{0};
    std::atomic<int> done{0};
};

// Never destroyed: worker threads still waiting at exit must not be joined
// by a destructor.
pool& s_pool = *new pool;

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Takes runs of indices of batch `generation` until none are left.
void run_indices(unsigned generation, void (*job)(int, void*), void* context, int count, int run) {
    unsigned long long t = s_pool.ticket.load(std::memory_order_acquire);
    for (;;) {
        int first = (int)(t & 0xffffffffu);
        if ((unsigned)(t >> 32) != generation || first >= count) return;
        int end = count - first > run ? first + run : count;
        if (!s_pool.ticket.compare_exchange_weak(t, t + (unsigned)(end - first), std::memory_order_acq_rel)) continue;
        for (int i = first; i < end; i++) job(i, context);
        s_pool.done.fetch_add(end - first, std::memory_order_acq_rel);
        t = s_pool.ticket.load(std::memory_order_acquire);
    }
}

// Watches for a batch after `seen` for a while; true when one came.
bool watch(unsigned seen) {
    auto until = std::chrono::steady_clock::now() + spin_time;
    for (;;) {
        for (int k = 0; k < 64; k++) {
            if (s_pool.generation.load(std::memory_order_acquire) != seen ||
                s_pool.quit.load(std::memory_order_acquire))
                return true;
            cpu_relax();
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

void worker_main() {
    unsigned seen = s_pool.generation.load(std::memory_order_acquire);
    for (;;) {
        bool coming = watch(seen);
        void (*job)(int, void*);
        void* context;
        int count, run;
        {
            std::unique_lock<std::mutex> hold(s_pool.lock);
            if (!coming) {
                s_pool.sleepers.fetch_add(1, std::memory_order_acq_rel);
                s_pool.work_ready.wait(hold, [&] {
                    return s_pool.quit.load(std::memory_order_relaxed) ||
                           s_pool.generation.load(std::memory_order_relaxed) != seen;
                });
                s_pool.sleepers.fetch_sub(1, std::memory_order_acq_rel);
            }
            if (s_pool.quit.load(std::memory_order_relaxed)) return;
            seen = s_pool.generation.load(std::memory_order_relaxed);
            job = s_pool.job;
            context = s_pool.context;
            count = s_pool.count;
            run = s_pool.run;
        }
        run_indices(seen, job, context, count, run);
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
    s_pool.quit.store(false, std::memory_order_release);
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
        s_pool.quit.store(true, std::memory_order_release);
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
    int run = count / ((s_pool.started + 1) * runs_per_thread);
    if (run < 1) run = 1;
    unsigned generation;
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        generation = s_pool.generation.load(std::memory_order_relaxed) + 1;
        s_pool.job = job;
        s_pool.context = context;
        s_pool.count = count;
        s_pool.run = run;
        s_pool.done.store(0, std::memory_order_relaxed);
        s_pool.ticket.store((unsigned long long)generation << 32, std::memory_order_release);
        s_pool.generation.store(generation, std::memory_order_release);
    }
    if (s_pool.sleepers.load(std::memory_order_acquire) > 0) s_pool.work_ready.notify_all();
    run_indices(generation, job, context, count, run);
    // What is left is being worked on by threads that have it.
    while (s_pool.done.load(std::memory_order_acquire) < count) std::this_thread::yield();
}
