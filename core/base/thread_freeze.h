/* Every other thread of the process held still while code is patched
 * (inline_hook.cpp): a thread of the game may be running the very bytes
 * being rewritten, and one stopped there must go on in a copy of them.
 *
 * thread_freeze_all lists the process's threads (a Toolhelp snapshot, taken
 * before any thread stops: it allocates), then suspends each one but the
 * caller and reads its context, which completes the suspension (SuspendThread
 * alone only asks for it). A stopped thread stands at an instruction
 * boundary. thread_freeze_move sets the instruction pointer of each stopped
 * thread inside [from, from + length) to the same offset from `to`.
 * thread_freeze_release resumes them all.
 *
 * Between all and release the caller must not allocate, log or take a lock:
 * a stopped thread may hold the one it needs. A thread that cannot be
 * stopped (or one past THREAD_FREEZE_MAX) is counted in `missed`, for the
 * caller to say so once the threads run again. Game thread only: two
 * threads freezing each other would both stop. */
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>

#define THREAD_FREEZE_MAX 1024

typedef struct thread_freeze {
    int count;  /* threads stopped, in threads[] and rip[] */
    int missed; /* threads of the process left running */
    HANDLE threads[THREAD_FREEZE_MAX];
    uint64_t rip[THREAD_FREEZE_MAX];
    DWORD ids[THREAD_FREEZE_MAX]; /* the snapshot's, before any stops */
} thread_freeze;

void thread_freeze_all(thread_freeze *f);
/* The threads moved; a thread whose context cannot be set counts as missed. */
int thread_freeze_move(thread_freeze *f, uint64_t from, size_t length, uint64_t to);
void thread_freeze_release(thread_freeze *f);
