// Every other thread held still around a patch (thread_freeze.h), tried
// through the inline hook with threads of the test's own.
//
// Index of this file:
//   routines and parked threads  a routine that pushes; a thread parked at a
//                                byte of a routine, its result read back
//   races                        callers of the routine across hundreds of
//                                install and removal cycles; threads started
//                                without pause while the hook goes in and out
//   parked threads               each thread inside the bytes goes on at its
//                                own offset in their copy, one started after
//                                the listing too
//   every thread                 none runs while they are held; those that
//                                cannot be held are said and run on
//   stops that cannot complete   given up and tried again; a removal's one
//                                deadline, the jump left to the next install
#include <windows.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <tlhelp32.h>
#include <vector>
#include "hook_layer_fixture.h"
#include "thread_refusals.h"
#include "base/thread_freeze.h"
#include "dm_guard.h"

/* Where a parked thread's routine returns to: its result (rax) becomes the
 * thread's exit code. */
extern "C" void parked_landing();
extern "C" __attribute__((noreturn, used)) void parked_exit(uint64_t result) { ExitThread((DWORD)result); }
asm(".text\n"
    ".globl parked_landing\n"
    "parked_landing:\n"
    "    mov %rax, %rcx\n"
    "    and $-16, %rsp\n"
    "    sub $32, %rsp\n"
    "    call parked_exit\n"
    "    ud2\n");

namespace {

using namespace hook_fx;

/* ---- routines and parked threads ---- */

/* a + 2b + c + d after a push of rbx, popped after the 14 bytes. */
const uint8_t push_code[16] = {
    0x53,                   // push rbx (ends at 1)
    0x48, 0x8D, 0x04, 0x51, // lea rax, [rcx+rdx*2] (5)
    0x4C, 0x01, 0xC0,       // add rax, r8 (8)
    0x4C, 0x01, 0xC8,       // add rax, r9 (11)
    0x90, 0x90, 0x90,       // nop x3 (14)
    0x5B,                   // pop rbx
    0xC3,                   // ret
};
/* Version 1, prologue 1 byte, one code: rbx pushed at 1. */
const uint8_t push_unwind[8] = { 0x01, 1, 1, 0x00, 1, 0x30, 0, 0 };
uint8_t *push_routine_new() { return routine_new(push_code, sizeof push_code, push_unwind, sizeof push_unwind); }

/* A thread of the test's own stopped at a chosen byte of a routine: it
 * spins until the test suspends it and sets it to go on there, with a + 2b
 * + c + d's arguments (1, 2, 3, 4), rax as the instructions before that
 * byte left it, and a return into parked_landing on its own stack (below
 * it the word push_code pushed, when it is past that push). Resumed, it
 * ends with the routine's result as its exit code. */
struct parked {
    HANDLE thread;
    volatile LONG ready;
    volatile uint64_t *slot; /* a word of its stack, where the routine returns from */
};

DWORD WINAPI park_body(void *arg)
{
    parked *k = (parked *)arg;
    alignas(16) volatile uint64_t frame[64];
    frame[0] = 0;
    k->slot = &frame[33]; // 16-byte aligned plus 8, as at a routine's entry
    InterlockedExchange(&k->ready, 1);
    for (;;)
        YieldProcessor();
}

/* rax at each offset of a + 2b + c + d (push_code at one more, rax as is). */
uint64_t rax_at(size_t offset_of_sum) { return offset_of_sum >= 7 ? 8 : offset_of_sum >= 4 ? 5 : 0; }

bool park_at(parked *k, uint64_t rip, uint64_t rax, bool pushed = false)
{
    k->ready = 0;
    k->thread = CreateThread(nullptr, 0, park_body, k, 0, nullptr);
    if (!k->thread)
        return false;
    for (DWORD start = GetTickCount(); !k->ready;) {
        if (GetTickCount() - start > 10000)
            return false;
        SwitchToThread();
    }
    if (SuspendThread(k->thread) == (DWORD)-1)
        return false;
    alignas(16) CONTEXT c;
    c.ContextFlags = CONTEXT_FULL;
    if (!GetThreadContext(k->thread, &c))
        return false;
    *k->slot = (uint64_t)(uintptr_t)parked_landing;
    c.Rip = rip;
    c.Rsp = (uint64_t)(uintptr_t)k->slot - (pushed ? 8 : 0); // past push_code's push: rbx below the return

    c.Rcx = 1;
    c.Rdx = 2;
    c.R8 = 3;
    c.R9 = 4;
    c.Rax = rax;
    return SetThreadContext(k->thread, &c) != 0;
}

uint64_t rip_of(HANDLE thread)
{
    alignas(16) CONTEXT c;
    c.ContextFlags = CONTEXT_CONTROL;
    return GetThreadContext(thread, &c) ? c.Rip : 0;
}

/* Lets the parked thread go on; its result, or ~0 when it did not end. */
DWORD finish(parked *k)
{
    if (!k->thread)
        return ~0u;
    ResumeThread(k->thread);
    DWORD code = ~0u;
    if (WaitForSingleObject(k->thread, 10000) == WAIT_OBJECT_0)
        GetExitCodeThread(k->thread, &code);
    CloseHandle(k->thread);
    k->thread = nullptr;
    return code;
}

/* An install put off because the threads could not all be stopped in time
 * is tried again, as the frame does; false when it was refused otherwise. */
bool install_or_later(inline_hook *h, uint64_t target, const uint8_t *expected, size_t length, const void *detour,
                      int *later = nullptr)
{
    for (int tries = 0; tries < 1000; tries++) {
        if (hook_install_inline(h, target, expected, length, detour))
            return true;
        if (!h->later)
            return false;
        if (later)
            (*later)++;
    }
    return false;
}

/* Threads running one function until *stop is set, then joined, also on
 * every way out of a test. */
struct thread_group {
    volatile LONG *stop;
    std::vector<HANDLE> threads;
    thread_group(int n, LPTHREAD_START_ROUTINE body, volatile LONG *stop_flag) : stop(stop_flag)
    {
        for (int i = 0; i < n; i++)
            threads.push_back(CreateThread(nullptr, 0, body, nullptr, 0, nullptr));
    }
    void join()
    {
        *stop = 1;
        for (HANDLE t : threads)
            if (t) {
                WaitForSingleObject(t, 10000);
                CloseHandle(t);
            }
        threads.clear();
    }
    ~thread_group() { join(); }
};

/* Threads that spin until stopped, counting as they go. */
struct spinners {
    static const int n = 4;
    HANDLE threads[n] = {};
    DWORD ids[n] = {};
    volatile LONG stop = 0;
    volatile LONG counts[n] = {};
    struct arg {
        spinners *s;
        int i;
    } args[n];
    bool start()
    {
        for (int i = 0; i < n; i++) {
            args[i] = { this, i };
            threads[i] = CreateThread(
                nullptr, 0,
                [](void *p) -> DWORD {
                    arg *a = (arg *)p;
                    while (!a->s->stop)
                        InterlockedIncrement(&a->s->counts[a->i]);
                    return 0;
                },
                &args[i], 0, &ids[i]);
            if (!threads[i])
                return false;
        }
        for (int i = 0; i < n; i++)
            for (DWORD t0 = GetTickCount(); !counts[i];)
                if (GetTickCount() - t0 > 10000)
                    return false;
        return true;
    }
    ~spinners()
    {
        stop = 1;
        for (HANDLE t : threads)
            if (t) {
                WaitForSingleObject(t, 10000);
                CloseHandle(t);
            }
    }
};

/* The suspend count a thread has now (it is suspended once more and
 * resumed to read it); -1 when it cannot be opened. */
int suspend_count(DWORD id)
{
    HANDLE t = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
    if (!t)
        return -1;
    DWORD was = SuspendThread(t);
    if (was != (DWORD)-1)
        ResumeThread(t);
    CloseHandle(t);
    return was == (DWORD)-1 ? -1 : (int)was;
}

/* The ids of the process's other threads (not the caller's). */
std::vector<DWORD> thread_ids()
{
    std::vector<DWORD> ids;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 e;
    e.dwSize = sizeof e;
    for (BOOL more = Thread32First(snap, &e); more; e.dwSize = sizeof e, more = Thread32Next(snap, &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId() && e.th32ThreadID != GetCurrentThreadId())
            ids.push_back(e.th32ThreadID);
    CloseHandle(snap);
    return ids;
}

/* ---- races ---- */

/* The game's threads call the routine without pause while the hook goes in
 * and out, hundreds of times: a thread stopped inside the bytes being
 * replaced goes on in their copy (install: the trampoline's; removal: the
 * routine's own, from the trampoline), never in the middle of an
 * instruction of the other bytes. Each caller runs under a handler that
 * takes a fault and stops it, so a fault fails the test at once. */
namespace cycling {
inline_hook hook;
volatile LONG stop, calls, wrong;
dm_seh_fault fault;
volatile LONG faulted;
volatile LONG cycle;
LONG faulted_at;
routine_fn routine;

uint64_t detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return ((routine_fn)(uintptr_t)hook.trampoline)(a, b, c, d) + 1000;
}
DWORD WINAPI caller(void *)
{
    dm_seh_fault f = {};
    bool returned = dm_guarded(
        [] {
            while (!stop) {
                uint64_t r = routine(1, 2, 3, 4);
                if (r != 12 && r != 1012)
                    InterlockedIncrement(&wrong);
                InterlockedIncrement(&calls);
            }
        },
        &f);
    if (!returned && !InterlockedExchange(&faulted, 1)) {
        fault = f;
        faulted_at = cycle;
    }
    return 0;
}

/* Three callers of the code while the hook goes in and out `cycles` times. */
void run(uint8_t *code, size_t size, int cycles)
{
    std::vector<uint8_t> original(code, code + size);
    uint64_t target = (uint64_t)(uintptr_t)code;
    routine = (routine_fn)(void *)code;
    hook = {};
    stop = 0;
    calls = 0;
    wrong = 0;
    faulted = 0;
    cycle = 0;
    faulted_at = -1;
    thread_group callers(3, caller, &stop);
    DWORD start = GetTickCount();
    // Until the callers made n more calls (or one faulted); false when they
    // stopped coming through.
    auto calls_go_on = [start](LONG n) {
        for (LONG seen = calls; calls - seen < n && !faulted;) {
            if (GetTickCount() - start > 120000)
                return false;
            SwitchToThread();
        }
        return true;
    };
    ASSERT_TRUE(calls_go_on(1000));
    detour_gate empty = {};
    int later = 0;
    for (int i = 0; i < cycles && !faulted; i++) {
        cycle = i;
        ASSERT_TRUE(install_or_later(&hook, target, code, 14, (const void *)detour, &later))
            << i << ": " << fx::captured_last();
        ASSERT_TRUE(calls_go_on(50)) << "through the hook, at cycle " << i;
        ASSERT_TRUE(hook_remove(&hook, &empty, "test")) << i << ": " << fx::captured_last();
        ASSERT_TRUE(calls_go_on(50)) << "after the removal, at cycle " << i;
    }
    printf("[ cycles   ] %ld install and removal cycles in %lu ms (%d installs put off)\n", (long)cycle + 1,
           (unsigned long)(GetTickCount() - start), later);
    EXPECT_EQ(faulted, 0) << "a caller faulted at cycle " << faulted_at << ": code 0x" << std::hex << fault.code
                          << " at routine+0x" << ((uint64_t)(uintptr_t)fault.code_address - target) << ", data "
                          << fault.data_address;
    EXPECT_EQ(wrong, 0) << "calls that returned something else";
    EXPECT_TRUE(std::equal(original.begin(), original.end(), code)) << "the routine's bytes are back";
}
} // namespace cycling

TEST_F(hook_layer, ThreadsRunningTheRoutineSurviveEveryInstallAndRemoval)
{
    // 14 bytes of six instructions (most offsets are inside one), and the
    // same after a push: a thread moved to any offset of the copy but its
    // own runs a byte inside an instruction, or pushes twice and returns
    // into what it pushed.
    struct {
        const char *name;
        uint8_t *code;
        size_t size;
        int cycles;
    } cases[] = {
        { "a + 2b + c + d", routine_new(), sizeof sum_code, 500 },
        { "the same after a push", push_routine_new(), sizeof push_code, 300 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        cycling::run(c.code, c.size, c.cycles);
    }
}

/* Threads of the game start threads without pause while the hook goes in
 * and out: a thread the system has made but not yet started (its maker
 * stopped before it could start it) never completes its stop, and the
 * patch never waits for it without end. An install that could not stop
 * every thread in time changes nothing and is tried again; a removal tries
 * again within its one deadline, and past it leaves its jump for the next
 * install to take over. Each started thread calls the routine once. */
namespace starting {
volatile LONG stop, started, wrong;
routine_fn routine;
inline_hook hook;
uint64_t detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return ((routine_fn)(uintptr_t)hook.trampoline)(a, b, c, d) + 1000;
}
DWORD WINAPI started_thread(void *)
{
    uint64_t r = routine(1, 2, 3, 4);
    if (r != 12 && r != 1012)
        InterlockedIncrement(&wrong);
    return 0;
}
DWORD WINAPI starter(void *)
{
    // At most 64 of its threads at a time (each holds files of the
    // system's), waiting for the oldest only when there are that many:
    // almost always it is inside CreateThread.
    HANDLE ring[64] = {};
    for (unsigned n = 0; !stop; n++) {
        HANDLE &slot = ring[n % 64];
        if (slot) {
            WaitForSingleObject(slot, 5000);
            CloseHandle(slot);
        }
        slot = CreateThread(nullptr, 0, started_thread, nullptr, 0, nullptr);
        InterlockedIncrement(&started);
    }
    for (HANDLE t : ring)
        if (t) {
            WaitForSingleObject(t, 5000);
            CloseHandle(t);
        }
    return 0;
}
double ms_since(LARGE_INTEGER t0)
{
    LARGE_INTEGER t1, f;
    QueryPerformanceCounter(&t1);
    QueryPerformanceFrequency(&f);
    return (double)(t1.QuadPart - t0.QuadPart) * 1000.0 / (double)f.QuadPart;
}
} // namespace starting

TEST_F(hook_layer, APatchWhileThreadsAreBeingStartedNeverHangs)
{
    using namespace starting;
    uint8_t *code = routine_new();
    uint64_t target = (uint64_t)(uintptr_t)code;
    routine = (routine_fn)(void *)code;
    stop = 0;
    started = 0;
    wrong = 0;
    thread_group starters(3, starter, &stop);
    while (started < 10)
        SwitchToThread();
    hook = {};
    inline_hook &h = hook;
    detour_gate empty = {};
    int later = 0, stayed = 0;
    const int cycles = 100;
    double worst_install = 0, worst_removal = 0;
    DWORD start = GetTickCount();
    for (int i = 0; i < cycles; i++) {
        for (;;) {
            LARGE_INTEGER t0;
            QueryPerformanceCounter(&t0);
            uint64_t block = hook_install_inline(&h, target, sum_code, 14, (const void *)detour);
            worst_install = std::max(worst_install, ms_since(t0));
            if (block)
                break;
            ASSERT_TRUE(h.later) << "refused for another reason at cycle " << i << ": " << fx::captured_last();
            later++;
        }
        LARGE_INTEGER t0;
        QueryPerformanceCounter(&t0);
        fx::captured_clear();
        if (!hook_remove(&h, &empty, "test")) {
            // Past the deadline the jump stays, leading straight to the
            // routine, for the next install to take over.
            bool said = false;
            for (auto &l : fx::captured())
                said |= l.find("did not all stop within 1 s, our jump stays") != std::string::npos;
            ASSERT_TRUE(said) << i << ": " << fx::captured_last();
            stayed++;
        }
        worst_removal = std::max(worst_removal, ms_since(t0));
    }
    printf("[ cycles   ] %d cycles in %lu ms, %d installs put off, %d jumps left, %ld threads started; the "
           "longest install %.1f ms, the longest removal %.1f ms\n",
           cycles, (unsigned long)(GetTickCount() - start), later, stayed, (long)started, worst_install,
           worst_removal);
    starters.join();
    // The threads started called the routine hooked and not: always a + 2b
    // + c + d. With nothing starting threads, a last cycle puts every byte
    // back.
    EXPECT_EQ(wrong, 0);
    ASSERT_TRUE(install_or_later(&h, target, sum_code, 14, (const void *)detour));
    EXPECT_TRUE(hook_remove(&h, &empty, "test")) << fx::captured_last();
    EXPECT_EQ(bytes(code, sizeof sum_code), bytes(sum_code, sizeof sum_code));
}

/* ---- parked threads ---- */

/* Threads stopped at chosen bytes of a routine: each one inside the bytes
 * rewritten goes on at its own offset in their copy, both when two are
 * inside one prologue, after a push (from the copy's start it would push
 * again), on removal (from the trampoline back to the routine), and for a
 * thread started after the first listing (held by a listing after it). */
namespace late_thread {
parked *k;
uint64_t rip;
volatile LONG made;
void seam(int round)
{
    if (round == 0 && !InterlockedExchange(&made, 1))
        park_at(k, rip, rax_at(4));
}
} // namespace late_thread

TEST_F(hook_layer, EachThreadInsideTheBytesGoesOnAtItsOwnOffset)
{
    struct {
        const char *name;
        bool push;        /* push_code, else sum_code */
        bool removal;     /* parked in the trampoline, the hook taken out */
        size_t at[2];     /* offsets into the 14 bytes; 0: no such thread */
        bool after_listing; /* the first thread starts after the first listing */
    } cases[] = {
        { "install, two threads", false, false, { 4, 7 }, false },
        { "install after a push", true, false, { 1, 5 }, false },
        { "removal, two threads", false, true, { 4, 7 }, false },
        { "removal after a push", true, true, { 1, 8 }, false },
        { "install, a thread started after the listing", false, false, { 4, 0 }, true },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t *code = c.push ? push_routine_new() : routine_new();
        uint64_t target = (uint64_t)(uintptr_t)code;
        std::vector<uint8_t> original = bytes(code, 14);
        inline_hook h = {};
        detour_gate empty = {};
        uint64_t block = 0;
        if (c.removal) {
            block = hook_install_inline(&h, target, code, 14, (const void *)detour_marker);
            ASSERT_NE(block, 0u);
        }
        uint64_t from = c.removal ? block : target;
        parked threads[2] = {};
        struct finish_all { // on every way out
            parked *t;
            ~finish_all()
            {
                thread_freeze_listed_seam = nullptr;
                for (int i = 0; i < 2; i++)
                    finish(&t[i]);
            }
        } done{ threads };
        for (int i = 0; i < 2; i++) {
            if (!c.at[i] || (i == 0 && c.after_listing))
                continue;
            // In push_code the sum's instructions come a byte later.
            size_t sum_offset = c.push ? c.at[i] - 1 : c.at[i];
            ASSERT_TRUE(park_at(&threads[i], from + c.at[i], c.push && c.at[i] == 1 ? 0 : rax_at(sum_offset), c.push));
        }
        if (c.after_listing) {
            late_thread::k = &threads[0];
            late_thread::rip = from + c.at[0];
            late_thread::made = 0;
            thread_freeze_listed_seam = late_thread::seam;
        }
        if (c.removal) {
            ASSERT_TRUE(hook_remove(&h, &empty, "test")) << fx::captured_last();
        } else {
            ASSERT_TRUE(install_or_later(&h, target, code, 14, (const void *)detour_marker)) << fx::captured_last();
            block = h.trampoline;
        }
        thread_freeze_listed_seam = nullptr;
        uint64_t to = c.removal ? target : block;
        for (int i = 0; i < 2; i++)
            if (c.at[i]) {
                ASSERT_TRUE(threads[i].thread) << "thread " << i << " was not parked";
                uint64_t rip = rip_of(threads[i].thread);
                EXPECT_EQ(rip, to + c.at[i]) << "thread " << i << " at +" << c.at[i];
                if (rip != to + c.at[i]) { // it would run a byte inside an instruction
                    TerminateThread(threads[i].thread, ~0u);
                    WaitForSingleObject(threads[i].thread, 5000);
                    CloseHandle(threads[i].thread);
                    threads[i].thread = nullptr;
                }
            }
        for (int i = 0; i < 2; i++) {
            if (threads[i].thread) {
                EXPECT_EQ(finish(&threads[i]), 12u) << "thread " << i << "'s result";
            }
        }
        if (!c.removal) {
            EXPECT_TRUE(hook_remove(&h, &empty, "test"));
        }
        EXPECT_EQ(bytes(code, 14), original);
    }
}

/* ---- every thread ---- */

/* While held, no other thread of the process runs (each has a suspend
 * count), whichever the listing names first or last; once released each
 * runs as before. The freeze is made from a thread of the test's own,
 * started before the spinners, so that neither end of the listing is the
 * thread that freezes or the freeze's reader. */
namespace held_all {
std::vector<DWORD> ids;
std::vector<std::pair<DWORD, int>> counts;
HANDLE go;
bool held;
int missed;
DWORD WINAPI freezer(void *)
{
    WaitForSingleObject(go, 10000);
    ids = thread_ids();
    counts.reserve(ids.size()); // nothing allocated while they are held
    held = thread_freeze_all(detour_clock_ms() + 5000);
    if (held) {
        for (DWORD id : ids)
            if (id != thread_freeze_reader_id())
                counts.push_back({ id, suspend_count(id) });
        missed = thread_freeze_release();
    }
    return 0;
}
} // namespace held_all

TEST_F(hook_layer, NoOtherThreadRunsWhileTheyAreHeld)
{
    using namespace held_all;
    ASSERT_TRUE(thread_freeze_all(detour_clock_ms() + 5000)); // the reader started
    thread_freeze_release();
    ids.clear();
    counts.clear();
    held = false;
    missed = -1;
    go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, freezer, nullptr, 0, nullptr);
    ASSERT_TRUE(thread);
    {
        spinners s;
        ASSERT_TRUE(s.start());
        SetEvent(go);
        ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
        ASSERT_TRUE(held);
        EXPECT_EQ(missed, 0);
        EXPECT_GE(counts.size(), (size_t)spinners::n + 1) << "the spinners and this thread at least";
        for (auto &c : counts)
            EXPECT_GE(c.second, 1) << "thread " << c.first << " was left running (of " << counts.size() << ")";
        for (int i = 0; i < spinners::n; i++)
            EXPECT_EQ(suspend_count(s.ids[i]), 0) << "spinner " << i << " runs again";
    }
    CloseHandle(thread);
    CloseHandle(go);
}

/* A thread that cannot be held (its suspend count already at the most the
 * system takes; one OpenThread refuses while it lives; one whose context
 * cannot be read) leaves the patch to its atomic write: one line says so,
 * the first time only, and the thread runs on, never left suspended. */
TEST_F(hook_layer, AThreadThatCannotBeHeldIsNamedOnceAndRunsOn)
{
    refusing::imports patched;
    ASSERT_TRUE(patched.ok());
    enum { SUSPEND_LIMIT, UNOPENABLE, UNREADABLE };
    struct {
        const char *name;
        int how;
    } cases[] = {
        { "its suspend count at the most", SUSPEND_LIMIT },
        { "OpenThread refuses it", UNOPENABLE },
        { "its context cannot be read", UNREADABLE },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        hook_said_reset(); // as a new core
        // The thread is suspended only once it waits in its own body: stopped
        // during its start it could hold the loader's lock, and it is let go
        // and ends by itself (never terminated), so no lock it holds
        // outlives it.
        static HANDLE waiting, quit;
        waiting = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        quit = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        HANDLE sleeper = CreateThread(
            nullptr, 0,
            [](void *) -> DWORD {
                SetEvent(waiting);
                WaitForSingleObject(quit, INFINITE);
                return 0;
            },
            nullptr, 0, &id);
        ASSERT_TRUE(sleeper);
        ASSERT_EQ(WaitForSingleObject(waiting, 10000), WAIT_OBJECT_0);
        int suspends = 0;
        if (c.how == SUSPEND_LIMIT)
            while (SuspendThread(sleeper) != (DWORD)-1 && suspends < 200)
                suspends++;
        refusing::unopenable = c.how == UNOPENABLE ? id : 0;
        refusing::unreadable = c.how == UNREADABLE ? id : 0;
        struct cleanup {
            HANDLE t;
            int suspends;
            ~cleanup()
            {
                refusing::unopenable = 0;
                refusing::unreadable = 0;
                for (int i = 0; i < suspends; i++)
                    ResumeThread(t);
                SetEvent(quit);
                WaitForSingleObject(t, 5000);
                for (HANDLE h : { t, waiting, quit })
                    CloseHandle(h);
            }
        } done{ sleeper, suspends };
        ASSERT_LT(suspends, 200) << "no limit to the suspend count";
        uint8_t *code = routine_new();
        inline_hook h = {};
        detour_gate empty = {};
        fx::captured_clear();
        ASSERT_TRUE(install_or_later(&h, (uint64_t)(uintptr_t)code, code, 14, (const void *)detour_marker));
        EXPECT_TRUE(hook_remove(&h, &empty, "test"));
        ASSERT_TRUE(install_or_later(&h, (uint64_t)(uintptr_t)code, code, 14, (const void *)detour_marker));
        EXPECT_TRUE(hook_remove(&h, &empty, "test"));
        int lines = 0;
        for (auto &l : fx::captured())
            lines += l.find("could not be suspended") != std::string::npos;
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(fx::captured_has(rt::fmt("[core] hook at %p: 1 thread(s) of the game could not be suspended; "
                                             "patched while they run",
                                             (void *)code)))
            << fx::captured_last();
        refusing::unopenable = 0;
        refusing::unreadable = 0;
        if (c.how != SUSPEND_LIMIT) {
            EXPECT_EQ(suspend_count(id), 0) << "left suspended by the patch";
        }
        EXPECT_EQ(bytes(code, sizeof sum_code), bytes(sum_code, sizeof sum_code));
    }
}

/* ---- stops that cannot complete ---- */

/* A thread whose stop never completes (as one made but not yet started by a
 * thread now stopped): the install waits for it at most its bound, gives
 * up with every thread running again and nothing written, says so once,
 * and is tried again until it goes in. */
TEST_F(hook_layer, AnInstallWhoseThreadsCannotAllStopIsPutOffAndTriedAgain)
{
    refusing::imports patched;
    ASSERT_TRUE(patched.ok());
    hook_said_reset();
    spinners s;
    ASSERT_TRUE(s.start());
    refusing::never_stops = s.ids[0];
    uint8_t *code = routine_new();
    uint64_t target = (uint64_t)(uintptr_t)code;
    inline_hook h = {};
    detour_gate empty = {};
    fx::captured_clear();
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(hook_install_inline(&h, target, code, 14, (const void *)detour_marker), 0u);
        EXPECT_TRUE(h.later);
        EXPECT_EQ(h.target, 0u);
        EXPECT_EQ(bytes(code, sizeof sum_code), bytes(sum_code, sizeof sum_code));
        for (int k = 0; k < spinners::n; k++)
            EXPECT_EQ(suspend_count(s.ids[k]), 0) << "spinner " << k << " left stopped";
    }
    int said = 0;
    for (auto &l : fx::captured())
        said += l.find("the patch is tried again") != std::string::npos;
    EXPECT_EQ(said, 1) << fx::captured_last();
    EXPECT_TRUE(fx::captured_has(rt::fmt("[core] hook at %p: the game's threads did not all stop within 250 ms; the "
                                         "patch is tried again",
                                         (void *)code)));
    // Its stop completes: the next try goes in.
    patched.release();
    ASSERT_TRUE(install_or_later(&h, target, code, 14, (const void *)detour_marker)) << fx::captured_last();
    EXPECT_FALSE(h.later);
    EXPECT_EQ(bytes(code, 14), jump_to(h.trampoline + 0x40));
    EXPECT_TRUE(hook_remove(&h, &empty, "test"));
    EXPECT_EQ(bytes(code, sizeof sum_code), bytes(sum_code, sizeof sum_code));
}

/* A removal whose threads cannot all stop tries again within its one
 * deadline of 1 s (read on a clock of the test's own that moves 10 ms at
 * each read), leaving its last 250 ms to the drains, and then leaves its
 * jump: through the block, which outlives every core, calls go straight to
 * the routine, and the next install takes the jump over without writing. */
namespace stays {
volatile uint64_t now;
uint64_t clock() { return __atomic_add_fetch(&now, 10, __ATOMIC_SEQ_CST); }
volatile LONG detoured;
inline_hook hook;
uint64_t detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    InterlockedIncrement(&detoured);
    return ((routine_fn)(uintptr_t)hook.trampoline)(a, b, c, d) + 1000;
}
} // namespace stays

TEST_F(hook_layer, ARemovalWhoseThreadsCannotAllStopLeavesTheJumpWithinItsDeadline)
{
    using namespace stays;
    refusing::imports patched;
    ASSERT_TRUE(patched.ok());
    spinners s;
    ASSERT_TRUE(s.start());
    uint8_t *code = routine_new();
    uint64_t target = (uint64_t)(uintptr_t)code;
    routine_fn routine = (routine_fn)(void *)code;
    hook = {};
    detour_gate empty = {};
    uint64_t block = hook_install_inline(&hook, target, code, 14, (const void *)detour);
    ASSERT_NE(block, 0u);
    std::vector<uint8_t> hooked = bytes(code, 14);
    EXPECT_EQ(routine(1, 2, 3, 4), 1012u);

    refusing::never_stops = s.ids[0];
    fx::captured_clear();
    now = 0;
    detour_clock_seam = clock;
    bool removed = hook_remove(&hook, &empty, "test");
    uint64_t waited = now;
    detour_clock_seam = nullptr;
    EXPECT_FALSE(removed);
    EXPECT_GE(waited, 750u) << "gave up before the deadline, less the drains' share";
    EXPECT_LT(waited, 1100u) << "waited past the one deadline";
    EXPECT_TRUE(fx::captured_has(rt::fmt("[core] test hook at %p: the game's threads did not all stop within 1 s, our "
                                         "jump stays; calls through it go straight to the game's routine",
                                         (void *)code)))
        << fx::captured_last();
    EXPECT_EQ(hook.target, 0u);
    EXPECT_EQ(bytes(code, 14), hooked) << "the jump stays";
    EXPECT_EQ(block_u64(block, 0x18), 0u) << "no detour in the block";
    detoured = 0;
    EXPECT_EQ(routine(1, 2, 3, 4), 12u) << "straight to the routine";
    EXPECT_EQ(detoured, 0);
    for (int k = 0; k < spinners::n; k++)
        EXPECT_EQ(suspend_count(s.ids[k]), 0) << "spinner " << k << " left stopped";

    // The stop completes again; the next install takes the jump over as it
    // stands, and a removal then puts the bytes back.
    patched.release();
    allocs = protects = 0;
    ASSERT_TRUE(install_or_later(&hook, target, sum_code, 14, (const void *)detour)) << fx::captured_last();
    EXPECT_EQ(hook.trampoline, block);
    EXPECT_EQ(protects, 0) << "taken over without a write";
    EXPECT_EQ(routine(1, 2, 3, 4), 1012u);
    EXPECT_EQ(detoured, 1);
    EXPECT_TRUE(hook_remove(&hook, &empty, "test")) << fx::captured_last();
    EXPECT_EQ(bytes(code, sizeof sum_code), bytes(sum_code, sizeof sum_code));
}

} // namespace
