// A small pool of worker threads for the game tick.
//
// The pool has a number of threads counting the caller: 1 means no worker
// threads at all, and every job runs on the calling thread in index order,
// exactly as a plain loop would. With more, workers_for hands the indices
// out to the workers and the caller, which works too, and returns once all
// are done: each thread starts on the same share of the range in every batch
// (the caller on the first), then helps with what is left of the others'.
// Jobs must be independent of each other (each writes only its own index's
// storage); the caller joins their results in index order, so what
// comes out does not depend on which thread ran which index.
//
// The pool is started and stopped by the main thread; workers_for is called
// from the main thread only (a job must not call it).
#pragma once

// The most threads the pool runs.
constexpr int workers_most = 8;

// The machine's cores, 1..workers_most.
int workers_cores();

// (Re)starts the pool with `threads` threads counting the caller, clamped to
// 1..workers_most. False, with a log line, when a thread can't be started;
// the pool then runs with those that did start.
bool workers_start(int threads);
// Stops and joins the worker threads; the pool is back to 1 thread.
void workers_stop();
// The threads of the pool counting the caller (1 when not started).
int workers_threads();

// Runs job(index, context) for every index in 0..count-1 and returns when
// all have run.
void workers_for(int count, void (*job)(int index, void* context), void* context);
