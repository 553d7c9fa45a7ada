// Every other thread held still while code is patched (see thread_freeze.h).
//
// Index of this file:
//   the reader          the freeze's own thread and its two jobs: list the
//                       threads, read the contexts of those stopped
//   asking the reader   a job, waited for until the deadline; given up on a
//                       miss, the reader finishing it alone
//   thread_freeze_all   rounds of listing, stopping and reading until a
//                       listing finds no new thread; on a miss every thread
//                       runs again
//   move and release
#include "base/thread_freeze.h"
#include <windows.h>
#include <tlhelp32.h>
#include <stdlib.h>
#include <string.h>
#include "base/detour_gate.h"
#include "base/own_thread.h"

namespace {

/* ---- the reader ---- */

enum reader_job : LONG { JOB_START, JOB_LIST, JOB_READ };

/* Who holds the reader: the game thread gives a job (RUNNING); the reader
 * marks it DONE, unless the game thread gave up on it first (ABANDONED):
 * then the reader closes the handles it was given and goes IDLE alone. */
enum reader_state : LONG { READER_IDLE, READER_RUNNING, READER_DONE, READER_ABANDONED };

/* What SetThreadContext takes back of a stopped thread with
 * CONTEXT_CONTROL when it moves it: every register that flag names, as
 * read (Wine counts rbp among them, Windows does not), so that none but
 * rip changes. */
struct control_regs {
    uint64_t rip, rsp, rbp;
    DWORD eflags;
    WORD cs, ss;
};

/* The reader's own, shared with the game thread and freed by whichever of
 * the two lets go last (own_thread.h): a reader caught in a call outlives
 * the stop of its core. */
struct reader {
    own_thread *thread;
    volatile DWORD id;
    HANDLE go, done;          /* auto-reset: a job given; a job over */
    volatile LONG state;      /* reader_state */
    volatile LONG quit;       /* end after the job now running */
    volatile LONG job;        /* reader_job */
    /* JOB_LIST: the process's threads but the reader; -1: no listing */
    DWORD listed[THREAD_FREEZE_MAX];
    int listed_count, listed_over;
    /* JOB_READ: the handles given and what each one's context said */
    HANDLE handles[THREAD_FREEZE_MAX];
    control_regs regs[THREAD_FREEZE_MAX];
    bool read[THREAD_FREEZE_MAX];
    int read_count;
};

void list_threads(reader *r)
{
    r->listed_count = 0;
    r->listed_over = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        r->listed_count = -1;
        return;
    }
    DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; e.dwSize = sizeof e, more = Thread32Next(snap, &e)) {
        if (e.th32OwnerProcessID != process || e.th32ThreadID == self)
            continue;
        if (r->listed_count < THREAD_FREEZE_MAX)
            r->listed[r->listed_count++] = e.th32ThreadID;
        else
            r->listed_over++;
    }
    CloseHandle(snap);
}

/* Reading a context waits until the thread has really stopped. */
void read_contexts(reader *r)
{
    for (int i = 0; i < r->read_count; i++) {
        alignas(16) CONTEXT c;
        c.ContextFlags = CONTEXT_CONTROL;
        r->read[i] = GetThreadContext(r->handles[i], &c) != 0;
        if (r->read[i])
            r->regs[i] = { c.Rip, c.Rsp, c.Rbp, c.EFlags, c.SegCs, c.SegSs };
    }
}

void reader_body(void *arg)
{
    reader *r = (reader *)arg;
    r->id = GetCurrentThreadId();
    for (;;) {
        LONG job = r->job;
        if (job == JOB_LIST)
            list_threads(r);
        else if (job == JOB_READ)
            read_contexts(r);
        if (InterlockedCompareExchange(&r->state, READER_DONE, READER_RUNNING) == READER_ABANDONED) {
            // Given up on: the threads already run again; the handles are ours.
            if (job == JOB_READ)
                for (int i = 0; i < r->read_count; i++)
                    CloseHandle(r->handles[i]);
            InterlockedExchange(&r->state, READER_IDLE);
        }
        SetEvent(r->done);
        if (r->quit)
            return;
        WaitForSingleObject(r->go, INFINITE);
        if (r->quit)
            return;
    }
}

void reader_free(void *arg)
{
    reader *r = (reader *)arg;
    if (r->go)
        CloseHandle(r->go);
    if (r->done)
        CloseHandle(r->done);
    free(r);
}

reader *the_reader; /* null until the first freeze, and after the stop */

/* The reader, started the first time (its start is waited for as a job). */
reader *reader_get()
{
    if (the_reader)
        return the_reader;
    reader *r = (reader *)calloc(1, sizeof *r);
    if (!r)
        return nullptr;
    r->go = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    r->done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    r->state = READER_RUNNING;
    r->job = JOB_START;
    if (!r->go || !r->done || !(r->thread = own_thread_start(reader_body, r, reader_free))) {
        reader_free(r); // no thread has it
        return nullptr;
    }
    the_reader = r;
    return r;
}

/* ---- asking the reader ---- */

/* Waits for the job now running (or one given up on before) to be over,
 * until the deadline; true when the reader is idle. A running job missed at
 * the deadline is given up on (then the reader closes its handles). */
bool reader_settle(reader *r, uint64_t deadline_ms)
{
    for (;;) {
        LONG s = InterlockedCompareExchange(&r->state, READER_IDLE, READER_DONE);
        if (s == READER_DONE || s == READER_IDLE)
            return true;
        uint64_t now = detour_clock_ms();
        if (now >= deadline_ms) {
            if (s == READER_RUNNING &&
                InterlockedCompareExchange(&r->state, READER_ABANDONED, READER_RUNNING) == READER_DONE) {
                InterlockedExchange(&r->state, READER_IDLE); // done just now
                return true;
            }
            return false;
        }
        uint64_t left = deadline_ms - now;
        WaitForSingleObject(r->done, left < 5 ? (DWORD)left : 5);
    }
}

bool reader_run(reader *r, LONG job, uint64_t deadline_ms)
{
    r->job = job;
    InterlockedExchange(&r->state, READER_RUNNING);
    SetEvent(r->go);
    return reader_settle(r, deadline_ms);
}

/* ---- thread_freeze_all ---- */

/* The threads held, and the ids of those listed but not held (ended, or
 * missed), which later listings pass over. Game thread only. */
HANDLE threads[THREAD_FREEZE_MAX];
DWORD ids[THREAD_FREEZE_MAX];
control_regs regs[THREAD_FREEZE_MAX];
int count, missed;
DWORD passed[THREAD_FREEZE_MAX];
int passed_count;

bool known(DWORD id)
{
    for (int i = 0; i < count; i++)
        if (ids[i] == id)
            return true;
    for (int i = 0; i < passed_count; i++)
        if (passed[i] == id)
            return true;
    return false;
}

void pass_over(DWORD id)
{
    if (passed_count < THREAD_FREEZE_MAX)
        passed[passed_count++] = id;
}

bool has_ended(HANDLE thread)
{
    DWORD code = 0;
    return GetExitCodeThread(thread, &code) && code != STILL_ACTIVE;
}

/* A thread opened but not held (it could not be suspended, or its context
 * read): missed unless it has ended; its handle closed, its id passed over. */
void not_held(HANDLE thread, DWORD id)
{
    if (!has_ended(thread))
        missed++;
    CloseHandle(thread);
    pass_over(id);
}

/* Every thread stopped runs again; the handles from `reading` on are the
 * reader's to close (it may be reading them still), -1: none are. */
bool give_up(int reading)
{
    for (int i = 0; i < count; i++)
        ResumeThread(threads[i]);
    for (int i = 0; i < count; i++)
        if (reading < 0 || i < reading)
            CloseHandle(threads[i]);
    count = 0;
    return false;
}

/* Asks each listed thread that is new to stop; false when the listing
 * found none new. On the last round the new ones are only counted. */
bool stop_new(const reader *r, DWORD self, bool last)
{
    const DWORD access = THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION;
    bool any = false;
    for (int i = 0; i < r->listed_count; i++) {
        DWORD id = r->listed[i];
        if (id == self || known(id)) // the listing leaves the reader out
            continue;
        any = true;
        if (last || count == THREAD_FREEZE_MAX) {
            missed++;
            pass_over(id);
            continue;
        }
        HANDLE t = OpenThread(access, FALSE, id);
        if (!t) {
            if (GetLastError() != ERROR_INVALID_PARAMETER) // refused while it lives
                missed++;
            pass_over(id);
            continue;
        }
        if (SuspendThread(t) == (DWORD)-1) {
            not_held(t, id);
            continue;
        }
        threads[count] = t;
        ids[count] = id;
        count++;
    }
    return any;
}

/* The contexts of the threads from `first` on, read by the reader: those
 * read are held, the others run again and count as missed. */
bool read_new(reader *r, int first, uint64_t deadline_ms)
{
    r->read_count = count - first;
    for (int i = first; i < count; i++)
        r->handles[i - first] = threads[i];
    if (!reader_run(r, JOB_READ, deadline_ms))
        return give_up(first);
    int kept = first;
    for (int i = first; i < count; i++) {
        if (!r->read[i - first]) {
            ResumeThread(threads[i]);
            not_held(threads[i], ids[i]);
            continue;
        }
        threads[kept] = threads[i];
        ids[kept] = ids[i];
        regs[kept] = r->regs[i - first];
        kept++;
    }
    count = kept;
    return true;
}

} // namespace

void (*volatile thread_freeze_listed_seam)(int round);

bool thread_freeze_all(uint64_t deadline_ms)
{
    count = 0;
    missed = 0;
    passed_count = 0;
    reader *r = reader_get();
    if (!r || !reader_settle(r, deadline_ms))
        return false;
    DWORD self = GetCurrentThreadId();
    for (int round = 0; round < THREAD_FREEZE_ROUNDS; round++) {
        // 1. The threads as they are now; a thread started since the last
        //    listing shows up in this one.
        if (!reader_run(r, JOB_LIST, deadline_ms))
            return give_up(-1);
        if (r->listed_count < 0) {
            missed++; // no listing: whatever runs now is left running
            break;
        }
        if (round == 0)
            missed += r->listed_over;
        if (thread_freeze_listed_seam)
            thread_freeze_listed_seam(round);
        // 2. Each new one asked to stop (under Wine a thread stops on its
        //    own time), all of them before any is waited for.
        int first = count;
        if (!stop_new(r, self, round == THREAD_FREEZE_ROUNDS - 1))
            break;
        // 3. Their contexts read, which waits until each has stopped.
        if (count > first && !read_new(r, first, deadline_ms))
            return false;
    }
    return true;
}

/* ---- move and release ---- */

int thread_freeze_move(uint64_t from, size_t length, uint64_t to)
{
    int moved = 0;
    for (int i = 0; i < count; i++) {
        if (regs[i].rip < from || regs[i].rip - from >= length)
            continue;
        alignas(16) CONTEXT c;
        memset(&c, 0, sizeof c);
        c.ContextFlags = CONTEXT_CONTROL;
        c.Rip = to + (regs[i].rip - from);
        c.Rsp = regs[i].rsp;
        c.Rbp = regs[i].rbp;
        c.EFlags = regs[i].eflags;
        c.SegCs = regs[i].cs;
        c.SegSs = regs[i].ss;
        if (!SetThreadContext(threads[i], &c)) {
            missed++;
            continue;
        }
        regs[i].rip = c.Rip;
        moved++;
    }
    return moved;
}

int thread_freeze_release()
{
    for (int i = 0; i < count; i++) {
        ResumeThread(threads[i]);
        CloseHandle(threads[i]);
    }
    count = 0;
    return missed;
}

void thread_freeze_stop()
{
    reader *r = the_reader;
    if (!r)
        return;
    the_reader = nullptr;
    bool idle = r->state == READER_IDLE || r->state == READER_DONE;
    InterlockedExchange(&r->quit, 1);
    SetEvent(r->go);
    // An idle reader ends at once; one caught in a call ends when it
    // returns, holding the core mapped till then.
    own_thread_join(r->thread, idle ? 1000 : 0);
}

unsigned long thread_freeze_reader_id() { return the_reader ? the_reader->id : 0; }
