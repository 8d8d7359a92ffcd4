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

// Each thread has a share of the indices of a batch, the same part of the
// range every batch (the caller the first, worker k the (k+1)th): a tick's
// batches go over the riders in the same order, so a thread works on the
// same riders in each and finds their bodies in its own caches. It takes its
// share in runs, a few per share, and then helps with what is left of the
// others', so a thread that is late or slow holds nobody up.
constexpr int runs_per_share = 8;

// A share of the batch being run. Its indices are handed out through
// `ticket`: the batch's number in the high 32 bits, the next index in the
// low, so a worker that wakes late for a batch that is over takes nothing
// from the next one. Each on a cache line of its own.
struct alignas(64) share {
    std::atomic<unsigned long long> ticket{0};
    int end = 0;  // one past the share's last index (under the pool's lock)
};

// The caller waits only for the indices to be done, not for every worker to
// have looked in: on a busy machine a worker may not get the processor in
// time.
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
    int run = 1;
    int shares = 1;
    // Workers waiting on work_ready (changed under the lock).
    std::atomic<int> sleepers{0};
    share parts[workers_most];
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

// Takes runs of indices of batch `generation` from the share until none
// are left.
void run_share(share& s, unsigned generation, void (*job)(int, void*), void* context, int last, int run) {
    unsigned long long t = s.ticket.load(std::memory_order_acquire);
    for (;;) {
        int first = (int)(t & 0xffffffffu);
        if ((unsigned)(t >> 32) != generation || first >= last) return;
        int end = last - first > run ? first + run : last;
        if (!s.ticket.compare_exchange_weak(t, t + (unsigned)(end - first), std::memory_order_acq_rel)) continue;
        for (int i = first; i < end; i++) job(i, context);
        s_pool.done.fetch_add(end - first, std::memory_order_acq_rel);
        t = s.ticket.load(std::memory_order_acquire);
    }
}

// The thread's own share first, then what is left of the others'.
void run_indices(int own, unsigned generation, void (*job)(int, void*), void* context, const int* ends, int shares,
                 int run) {
    for (int k = 0; k < shares; k++) {
        int n = (own + k) % shares;
        run_share(s_pool.parts[n], generation, job, context, ends[n], run);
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
        // With more threads than free cores, a thread with work may be
        // waiting for this one's core.
        std::this_thread::yield();
    }
}

void worker_main(int own) {
    unsigned seen = s_pool.generation.load(std::memory_order_acquire);
    for (;;) {
        bool coming = watch(seen);
        void (*job)(int, void*);
        void* context;
        int run, shares;
        int ends[workers_most];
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
            run = s_pool.run;
            shares = s_pool.shares;
            for (int k = 0; k < shares; k++) ends[k] = s_pool.parts[k].end;
        }
        // A worker started after the batch was handed out has no share.
        if (own < shares) run_indices(own, seen, job, context, ends, shares, run);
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
            s_pool.threads[i] = std::thread(worker_main, i + 1);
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
    int shares = s_pool.started + 1;
    int run = count / (shares * runs_per_share);
    if (run < 1) run = 1;
    unsigned generation;
    int ends[workers_most];
    {
        std::lock_guard<std::mutex> hold(s_pool.lock);
        generation = s_pool.generation.load(std::memory_order_relaxed) + 1;
        s_pool.job = job;
        s_pool.context = context;
        s_pool.run = run;
        s_pool.shares = shares;
        s_pool.done.store(0, std::memory_order_relaxed);
        for (int k = 0; k < shares; k++) {
            int first = (int)((long long)count * k / shares);
            ends[k] = s_pool.parts[k].end = (int)((long long)count * (k + 1) / shares);
            s_pool.parts[k].ticket.store((unsigned long long)generation << 32 | (unsigned)first,
                                         std::memory_order_release);
        }
        s_pool.generation.store(generation, std::memory_order_release);
    }
    if (s_pool.sleepers.load(std::memory_order_acquire) > 0) s_pool.work_ready.notify_all();
    run_indices(0, generation, job, context, ends, shares, run);
    // What is left is being worked on by threads that have it.
    while (s_pool.done.load(std::memory_order_acquire) < count) std::this_thread::yield();
}
