// Every other thread held still while code is patched (see thread_freeze.h).
#include "base/thread_freeze.h"
#include <tlhelp32.h>

namespace {

/* The ids of the process's other threads, into f->ids; the count, or -1
 * when no snapshot could be taken. Ids past the room count as missed. */
int list_threads(thread_freeze *f)
{
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE)
        return -1;
    DWORD self = GetCurrentThreadId(), process = GetCurrentProcessId();
    int n = 0;
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; e.dwSize = sizeof e, more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID != process || e.th32ThreadID == self)
            continue;
        if (n < THREAD_FREEZE_MAX)
            f->ids[n++] = e.th32ThreadID;
        else
            f->missed++;
    }
    CloseHandle(snap);
    return n;
}

/* The thread's control registers; false when they cannot be read. */
bool control_of(HANDLE thread, CONTEXT *c)
{
    c->ContextFlags = CONTEXT_CONTROL;
    return GetThreadContext(thread, c) != 0;
}

bool has_ended(HANDLE thread)
{
    DWORD code = 0;
    return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

} // namespace

void thread_freeze_all(thread_freeze *f)
{
    f->count = 0;
    f->missed = 0;
    int n = list_threads(f);
    if (n < 0) {
        f->missed = 1; // none could be found, none stopped
        return;
    }
    // 1. Each asked to stop (under Wine the thread stops on its own time),
    //    all of them before any is waited for.
    const DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;
    for (int i = 0; i < n; i++) {
        HANDLE t = OpenThread(access, FALSE, f->ids[i]);
        if (!t)
            continue; // ended since the snapshot
        if (SuspendThread(t) == (DWORD)-1) {
            if (!has_ended(t))
                f->missed++;
            CloseHandle(t);
            continue;
        }
        f->threads[f->count++] = t;
    }
    // 2. Each one's context read, which waits until it has really stopped.
    int kept = 0;
    for (int i = 0; i < f->count; i++) {
        HANDLE t = f->threads[i];
        alignas(16) CONTEXT c;
        if (!control_of(t, &c)) {
            ResumeThread(t);
            if (!has_ended(t))
                f->missed++;
            CloseHandle(t);
            continue;
        }
        f->threads[kept] = t;
        f->rip[kept] = c.Rip;
        kept++;
    }
    f->count = kept;
}

int thread_freeze_move(thread_freeze *f, uint64_t from, size_t length, uint64_t to)
{
    int moved = 0;
    for (int i = 0; i < f->count; i++) {
        if (f->rip[i] < from || f->rip[i] - from >= length)
            continue;
        alignas(16) CONTEXT c;
        if (!control_of(f->threads[i], &c) || c.Rip != f->rip[i]) {
            f->missed++;
            continue;
        }
        c.Rip = to + (f->rip[i] - from);
        if (!SetThreadContext(f->threads[i], &c)) {
            f->missed++;
            continue;
        }
        f->rip[i] = c.Rip;
        moved++;
    }
    return moved;
}

void thread_freeze_release(thread_freeze *f)
{
    for (int i = 0; i < f->count; i++) {
        ResumeThread(f->threads[i]);
        CloseHandle(f->threads[i]);
    }
    f->count = 0;
}
