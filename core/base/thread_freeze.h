/* Every other thread of the process held still while code is patched
 * (inline_hook.cpp): a thread of the game may be running the very bytes
 * being rewritten, and one stopped there must go on in a copy of them.
 *
 * thread_freeze_all lists the process's threads and suspends each one but
 * the caller, then reads its context, which completes the suspension
 * (SuspendThread alone only asks for it): a stopped thread stands at an
 * instruction boundary. It lists them again and stops the new ones (a
 * thread started between a listing and the stops) until a listing finds
 * none new, at most THREAD_FREEZE_ROUNDS times. thread_freeze_move sets the
 * instruction pointer of each stopped thread inside [from, from + length)
 * to the same offset from `to`. thread_freeze_release resumes them all.
 *
 * No wait on another thread is unbounded. The calls that may wait for a
 * thread of the game, reading a context (a thread that cannot run, such as
 * one made but not yet started by a thread now stopped, never completes its
 * stop) and listing (it allocates, and a stopped thread may hold the heap's
 * lock), run on the freeze's own thread, the reader: started before the
 * first freeze, never stopped by one, ended by thread_freeze_stop. The
 * caller waits for it until the deadline, and on a miss resumes every
 * thread it stopped and gives up: nothing is held, and the patch is tried
 * again later. A reader still caught in a call it gave up on keeps the core
 * mapped (own_thread.h) and makes later freezes wait for it, up to their
 * own deadline.
 *
 * Between all and release the caller must not allocate, log or take a lock:
 * a stopped thread may hold the one it needs. A thread that cannot be
 * stopped (OpenThread or SuspendThread refused while it lives, its context
 * unreadable, or past THREAD_FREEZE_MAX) is counted as missed, for the
 * caller to say so once the threads run again. Game thread only: two
 * threads freezing each other would both stop. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#define THREAD_FREEZE_MAX 1024
#define THREAD_FREEZE_ROUNDS 8

/* Stops every other thread, waiting no later than deadline_ms
 * (detour_clock_ms); true when they are held (then release them), false
 * when it gave up: every thread it stopped runs again. */
bool thread_freeze_all(uint64_t deadline_ms);
/* The threads moved; a thread whose context cannot be set counts as missed. */
int thread_freeze_move(uint64_t from, size_t length, uint64_t to);
/* Resumes them; the threads that were left running (missed) in this freeze. */
int thread_freeze_release();

/* The reader ends, at core stop once no hook is left to patch; one caught
 * in a call ends when the call returns (the core stays mapped till then). */
void thread_freeze_stop();
/* For tests: when set, called on the caller's thread after each listing,
 * before the new threads it found are stopped (a test starts a thread
 * there, as the game may between a listing and the stops). */
extern void (*volatile thread_freeze_listed_seam)(int round);
/* For tests: the reader's thread id while it runs, else 0. */
unsigned long thread_freeze_reader_id();
