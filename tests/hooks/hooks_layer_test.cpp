// The inline hook and the light strength, called directly: the core's
// sources are linked into this simulated game and started with a host API of
// the test's own; the routines are the simulated game's (sim_draw.h).
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "hook_layer_fixture.h"
#include "runtime/hooks.h"
#include "dm_guard.h"

namespace {

using namespace hook_fx;

/* The prologues, as the game's routines begin. */
const uint8_t draw_prologue[14] = { 0x48, 0x89, 0x74, 0x24, 0x20, 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0x42, 0x18 };
const uint8_t shadow_prologue[15] = { 0x40, 0x55, 0x56, 0x41, 0x56, 0x48, 0x83, 0xEC,
                                      0x30, 0x48, 0x8B, 0xE9, 0x4D, 0x8B, 0xF0 };

/* A detour that read the epoch while a drain's first phase ran and is held
 * there, before it counts itself in, until the second phase waits: once
 * counted it holds on inside, yet the drain, which began before it, ends
 * as soon as those inside before it left; and it reads the object the
 * drain waited to release as already gone. */
namespace late {
detour_gate gate;
HANDLE read_epoch, go_on, counted, let_go;
volatile LONG held_once;
uint64_t object_words[2] = { 7, 0 }; /* [1]: released */
uint64_t *volatile published;
uint64_t seen;
volatile LONG drained;

void seam(detour_gate *g, uint32_t)
{
    if (g != &gate || InterlockedExchange(&held_once, 1))
        return; // only the detour's first read is held
    SetEvent(read_epoch);
    WaitForSingleObject(go_on, 10000);
}
DWORD WINAPI detour(void *)
{
    uint32_t e = detour_gate_enter(&gate);
    uint64_t *p = published;
    seen = p ? p[1] + 1 : 0; // 0: not published; 1: live; 2: released
    SetEvent(counted);
    WaitForSingleObject(let_go, 10000);
    detour_gate_leave(&gate, e);
    return 0;
}
DWORD WINAPI release(void *)
{
    published = nullptr;
    drained = detour_gate_drain(&gate, 2000) ? 1 : 0;
    if (drained)
        object_words[1] = 1;
    return 0;
}
bool epoch_reaches(uint32_t e)
{
    for (DWORD start = GetTickCount(); __atomic_load_n(&gate.epoch, __ATOMIC_SEQ_CST) != e;) {
        if (GetTickCount() - start > 5000)
            return false;
        SwitchToThread();
    }
    return true;
}
} // namespace late

TEST(hook_gate, ADetourHeldBeforeItCountsNeitherHoldsUpNorReadsTheRelease)
{
    using namespace late;
    gate = {};
    held_once = 1; // armed for the detour's thread only
    object_words[1] = 0;
    published = object_words;
    seen = 99;
    for (HANDLE *h : { &read_epoch, &go_on, &counted, &let_go })
        *h = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    detour_gate_enter_seam = seam;
    HANDLE detour_thread = nullptr, release_thread = nullptr;
    struct cleanup { // on every way out: the detour goes, the seam too
        HANDLE &d, &r;
        ~cleanup()
        {
            SetEvent(go_on);
            SetEvent(let_go);
            for (HANDLE t : { d, r })
                if (t) {
                    WaitForSingleObject(t, 10000);
                    CloseHandle(t);
                }
            detour_gate_enter_seam = nullptr;
            for (HANDLE h : { read_epoch, go_on, counted, let_go })
                CloseHandle(h);
        }
    } done{ detour_thread, release_thread };

    uint32_t first = detour_gate_enter(&gate); // inside before the drain
    release_thread = CreateThread(nullptr, 0, release, nullptr, 0, nullptr);
    ASSERT_TRUE(epoch_reaches(1)) << "the drain's first phase";
    uint32_t second = detour_gate_enter(&gate); // came during the first phase
    held_once = 0;
    detour_thread = CreateThread(nullptr, 0, detour, nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(read_epoch, 5000), WAIT_OBJECT_0) << "it read epoch 1";
    detour_gate_leave(&gate, first);
    ASSERT_TRUE(epoch_reaches(2)) << "the second phase, waiting for the one that came during the first";
    SetEvent(go_on);
    ASSERT_EQ(WaitForSingleObject(counted, 5000), WAIT_OBJECT_0);
    detour_gate_leave(&gate, second);
    ASSERT_EQ(WaitForSingleObject(release_thread, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(drained, 1) << "the detour held before it counted itself held the drain up";
    EXPECT_EQ(seen, 0u) << "it read the object the drain waited to release";
}

/* a + 2b + c + d, with instructions ending at 17 and at 32 (the longest
 * hook), no byte 0xCC before the ret. */
const uint8_t long_code[33] = {
    0x48, 0x8D, 0x04, 0x51,       // lea rax, [rcx+rdx*2]
    0x4C, 0x01, 0xC0,             // add rax, r8
    0x4C, 0x01, 0xC8,             // add rax, r9
    0x66, 0x90,                   // two-byte nop
    0x48, 0x83, 0xC0, 0x05,       // add rax, 5
    0x90,                         // nop (ends at 17)
    0x48, 0x83, 0xE8, 0x05,       // sub rax, 5
    0x48, 0x83, 0xC0, 0x07,       // add rax, 7
    0x48, 0x83, 0xE8, 0x07,       // sub rax, 7
    0x0F, 0x1F, 0x00,             // nop dword [rax] (ends at 32)
    0xC3,                         // ret
};

TEST_F(hook_layer, BytesInstalledAndRestoredExactly)
{
    uint8_t *long_routine = routine_new(long_code, sizeof long_code);
    struct {
        const char *name;
        uint8_t *target;
        size_t length;
        size_t routine_size;
    } cases[] = {
        { "draw, 14", draw, 14, sim::draw_routine_size },
        { "shadow, 15", shadow, 15, sim::shadow_routine_size },
        { "draw, 23", draw, 23, sim::draw_routine_size }, // past the first 16 bytes, whole instructions
        // One byte past the head, and the longest hook: every byte after the
        // head goes back on removal.
        { "long, 17", long_routine, 17, sizeof long_code },
        { "long, 32", long_routine, 32, sizeof long_code },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto before = bytes(c.target, c.routine_size);
        inline_hook h = {};
        uint64_t tramp = hook_install_inline(&h, (uint64_t)(uintptr_t)c.target, c.target, c.length,
                                             (const void *)detour_marker);
        ASSERT_NE(tramp, 0u);
        EXPECT_EQ(h.target, (uint64_t)(uintptr_t)c.target);
        EXPECT_EQ(h.trampoline, tramp);
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(bytes(h.saved, c.length), std::vector<uint8_t>(before.begin(), before.begin() + c.length));

        // The target: the jump to the block's stub, 0xCC up to the length,
        // the rest untouched.
        auto now = bytes(c.target, c.routine_size);
        auto want = jump_to(tramp + 0x40);
        want.resize(c.length, 0xCC);
        want.insert(want.end(), before.begin() + c.length, before.end());
        EXPECT_EQ(now, want);
        // The trampoline: the saved bytes, then the jump back.
        auto tramp_want = std::vector<uint8_t>(before.begin(), before.begin() + c.length);
        auto back = jump_to((uint64_t)(uintptr_t)c.target + c.length);
        tramp_want.insert(tramp_want.end(), back.begin(), back.end());
        EXPECT_EQ(bytes((const void *)(uintptr_t)tramp, c.length + 14), tramp_want);
        // The game's code page keeps its protection.
        EXPECT_EQ(protection(c.target), (DWORD)PAGE_EXECUTE_READ);
        // The block: code read and execute, then its data page.
        EXPECT_EQ(protection((const void *)(uintptr_t)tramp), (DWORD)PAGE_EXECUTE_READ);
        EXPECT_EQ(protection((const void *)(uintptr_t)(tramp + 0x1000)), (DWORD)PAGE_READWRITE);
        EXPECT_EQ(block_tag(tramp), "drovemark hook 2");
        EXPECT_EQ(block_u64(tramp, 0x10), (uint64_t)(uintptr_t)c.target);
        EXPECT_EQ(block_u64(tramp, 0x18), (uint64_t)(uintptr_t)detour_marker);
        EXPECT_EQ(block_count(tramp), 0);

        detour_gate gate = {};
        EXPECT_TRUE(hook_remove(&h, &gate, "test"));
        EXPECT_EQ(bytes(c.target, c.routine_size), before);
        EXPECT_EQ(protection(c.target), (DWORD)PAGE_EXECUTE_READ);
        if (c.target == long_routine && bytes(c.target, c.routine_size) == before) {
            EXPECT_EQ(((routine_fn)(void *)long_routine)(1, 2, 3, 4), 12u);
        }
        EXPECT_EQ(h.target, 0u);
        EXPECT_EQ(h.length, 0u);
        EXPECT_EQ(block_u64(tramp, 0x18), 0u) << "the stub no longer calls the detour";
        // A thread that came through the jump before the bytes went back
        // still calls the routine through the trampoline.
        EXPECT_EQ(h.trampoline, tramp) << "what the detour calls through is never zeroed";
        MEMORY_BASIC_INFORMATION mbi;
        VirtualQuery((void *)(uintptr_t)tramp, &mbi, sizeof mbi);
        EXPECT_EQ(mbi.State, (DWORD)MEM_COMMIT) << "the trampoline stays callable";
        EXPECT_EQ(bytes((const void *)(uintptr_t)tramp, c.length + 14), tramp_want);
        // Installed again: the same trampoline, nothing allocated.
        allocs = 0;
        EXPECT_EQ(hook_install_inline(&h, (uint64_t)(uintptr_t)c.target, c.target, c.length, (const void *)detour_marker),
                  tramp);
        EXPECT_EQ(allocs, 0);
        EXPECT_TRUE(hook_remove(&h, &gate, "test"));
        EXPECT_EQ(bytes(c.target, c.routine_size), before);
        h = {}; // the next case's record
    }
    // The hand-written prologues are what the routines begin with.
    EXPECT_EQ(bytes(draw, 14), bytes(draw_prologue, 14));
    EXPECT_EQ(bytes(shadow, 15), bytes(shadow_prologue, 15));
}

TEST_F(hook_layer, RefusedBeforeAnythingIsAllocatedOrWritten)
{
    uint8_t *noaccess = sim::object_new(0x1000) + 0x1000; // the no-access page after an object
    uint8_t *odd = draw + 1;
    // Bytes that would do something else when run from the trampoline.
    static const uint8_t rip_code[15] = { 0x48, 0x8B, 0x05, 0x00, 0x10, 0x00, 0x00, // mov rax, [rip+0x1000]
                                          0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3 };
    static const uint8_t call_code[15] = { 0x57, 0xE8, 0x00, 0x00, 0x00, 0x00, // push rdi; call +0
                                           0x5F, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3 };
    // A call through a register returns into the bytes the jump covers; a
    // routine that ends before them would have what follows overwritten.
    static const uint8_t call_rax_code[15] = { 0x48, 0x89, 0xC8, 0xFF, 0xD0, // mov rax, rcx; call rax
                                               0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3 };
    static const uint8_t short_code[15] = { 0x48, 0x8D, 0x04, 0x51, 0xC3, // lea rax, [rcx+rdx*2]; ret
                                            0x48, 0x89, 0xC8, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0xC3 };
    uint8_t *rip = routine_new(rip_code, sizeof rip_code), *call = routine_new(call_code, sizeof call_code);
    uint8_t *call_rax = routine_new(call_rax_code, sizeof call_rax_code);
    uint8_t *short_routine = routine_new(short_code, sizeof short_code);
    // A target 16 bytes into a routine whose unwind data begins at its
    // start: that data is not the target's to copy.
    uint8_t inner_code[16 + sizeof sum_code];
    memset(inner_code, 0x90, 16);
    memcpy(inner_code + 16, sum_code, sizeof sum_code);
    static const uint8_t leaf_unwind[4] = { 0x01, 0, 0, 0 };
    uint8_t *inner = routine_new(inner_code, sizeof inner_code, leaf_unwind, sizeof leaf_unwind) + 16;
    inline_hook busy = {};
    busy.target = 0x1000; // a record in use
    struct {
        const char *name;
        inline_hook *record;
        uint8_t *target;
        const uint8_t *expected;
        size_t length;
        const char *line; /* the line that says why; null: none */
    } cases[] = {
        { "length 13", nullptr, draw, draw, 13 },
        { "length 33", nullptr, draw, draw, 33 },
        { "prologue differs", nullptr, draw, shadow_prologue, 14 },
        { "record in use", &busy, draw, draw, 14 },
        { "not 16-byte aligned", nullptr, odd, odd, 14 },
        { "unreadable", nullptr, noaccess, draw, 14 },
        { "a RIP-relative operand", nullptr, rip, rip, 14, "a RIP-relative operand at +0 of the bytes to copy" },
        { "a relative call", nullptr, call, call, 14, "a relative branch at +1 of the bytes to copy" },
        { "a call through a register", nullptr, call_rax, call_rax, 14, "a call at +3 of the bytes to copy" },
        { "a routine shorter than the hook", nullptr, short_routine, short_routine, 14,
          "the routine's end at +4 of the bytes to copy" },
        { "inside another routine's unwind range", nullptr, inner, inner, 14,
          "its unwind data cannot be copied to the trampoline" },
    };
    auto before = bytes(draw, sim::draw_routine_size);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        inline_hook fresh = {};
        inline_hook *h = c.record ? c.record : &fresh;
        inline_hook was = *h;
        allocs = protects = 0;
        fx::captured_clear();
        EXPECT_EQ(hook_install_inline(h, (uint64_t)(uintptr_t)c.target, c.expected, c.length,
                                      (const void *)detour_marker),
                  0u);
        EXPECT_EQ(allocs, 0);
        EXPECT_EQ(protects, 0);
        EXPECT_EQ(memcmp(h, &was, sizeof was), 0);
        EXPECT_EQ(bytes(draw, sim::draw_routine_size), before);
        if (c.line) {
            EXPECT_EQ(bytes(c.target, 15), bytes(c.expected, 15));
            EXPECT_EQ(hook_lines(), std::vector<std::string>{ rt::fmt("[core] hook at %p: %s; not hooked",
                                                                        (void *)c.target, c.line) });
        } else {
            EXPECT_TRUE(hook_lines().empty()) << fx::captured_last();
        }
    }
    // A record emptied by removal takes a hook again: one block, or none
    // when an earlier install left one for this routine.
    inline_hook h = {};
    ASSERT_NE(hook_install_inline(&h, (uint64_t)(uintptr_t)draw, draw_prologue, 14, (const void *)detour_marker), 0u);
    EXPECT_LE(allocs, 1);
    detour_gate gate = {};
    hook_remove(&h, &gate, "test");
    ASSERT_NE(hook_install_inline(&h, (uint64_t)(uintptr_t)draw, draw_prologue, 14, (const void *)detour_marker), 0u);
    hook_remove(&h, &gate, "test");
    EXPECT_EQ(bytes(draw, sim::draw_routine_size), before);
}

TEST_F(hook_layer, RemovalWaitsForRunningDetoursAndIsBounded)
{
    auto before = bytes(draw, sim::draw_routine_size);
    static detour_gate gate;
    gate = {};
    uint32_t entered = detour_gate_enter(&gate); // a detour is running
    inline_hook h = {};
    ASSERT_NE(hook_install_inline(&h, (uint64_t)(uintptr_t)draw, draw_prologue, 14, (const void *)detour_marker), 0u);
    static uint32_t leaving;
    leaving = entered;
    HANDLE done = CreateThread(
        nullptr, 0,
        [](void *) -> DWORD {
            Sleep(200);
            detour_gate_leave(&gate, leaving);
            return 0;
        },
        nullptr, 0, nullptr);
    DWORD start = GetTickCount();
    EXPECT_TRUE(hook_remove(&h, &gate, "test"));
    EXPECT_GE(GetTickCount() - start, 150u) << "returned before the detour did";
    WaitForSingleObject(done, 5000);
    CloseHandle(done);
    EXPECT_EQ(bytes(draw, sim::draw_routine_size), before);

    // One that never returns, and that the stub never counted (another
    // core's detour, come through a block of its own): waited for in vain,
    // the bytes go back, the trampoline stays; no line blames this hook (a
    // detour of this core still running is one its stub counts:
    // ThreadsThroughTheStubAreCountedAndWaitedFor).
    entered = detour_gate_enter(&gate);
    ASSERT_NE(hook_install_inline(&h, (uint64_t)(uintptr_t)draw, draw_prologue, 14, (const void *)detour_marker), 0u);
    uint64_t tramp = h.trampoline;
    fx::captured_clear();
    EXPECT_FALSE(hook_remove(&h, &gate, "test"));
    EXPECT_EQ(bytes(draw, sim::draw_routine_size), before);
    EXPECT_EQ(h.target, 0u);
    EXPECT_EQ(h.trampoline, tramp);
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery((void *)(uintptr_t)tramp, &mbi, sizeof mbi);
    EXPECT_EQ(mbi.State, (DWORD)MEM_COMMIT) << "the trampoline stays";
    EXPECT_TRUE(hook_lines().empty()) << fx::captured_last();
    detour_gate_leave(&gate, entered);

    // Our jump overwritten by someone else's: their bytes stay.
    ASSERT_NE(hook_install_inline(&h, (uint64_t)(uintptr_t)draw, draw_prologue, 14, (const void *)detour_marker), 0u);
    sim::game_protect(draw, 16, PAGE_EXECUTE_READWRITE);
    draw[0] = 0xE9; // another hook's relative jump
    auto theirs = bytes(draw, sim::draw_routine_size);
    EXPECT_FALSE(hook_remove(&h, &gate, "test"));
    EXPECT_EQ(bytes(draw, sim::draw_routine_size), theirs);
    EXPECT_TRUE(fx::captured_has(rt::fmt("[core] test hook at %p: our jump is no longer there; calls through it "
                                         "go straight to the game's routine",
                                         (void *)draw)))
        << fx::captured_last();
}

/* Detours that keep arriving on a busy thread never hold a drain up; one
 * that entered before the drain does, until it leaves. */
TEST_F(hook_layer, TheGateWaitsOnlyForThoseInsideBeforeTheDrain)
{
    static detour_gate gate;
    static volatile LONG stop, calls;
    gate = {};
    stop = 0;
    calls = 0;
    HANDLE busy = CreateThread(
        nullptr, 0,
        [](void *) -> DWORD {
            while (!stop) {
                uint32_t e = detour_gate_enter(&gate);
                for (int i = 0; i < 2000; i++)
                    YieldProcessor();
                InterlockedIncrement(&calls);
                detour_gate_leave(&gate, e);
            }
            return 0;
        },
        nullptr, 0, nullptr);
    while (calls < 100)
        Sleep(1);
    for (int i = 0; i < 200; i++)
        ASSERT_TRUE(detour_gate_drain(&gate, 1000)) << i;
    uint32_t held = detour_gate_enter(&gate);
    EXPECT_FALSE(detour_gate_drain(&gate, 50));
    EXPECT_FALSE(detour_gate_drain(&gate, 50)) << "a later drain waits for it again";
    detour_gate_leave(&gate, held);
    EXPECT_TRUE(detour_gate_drain(&gate, 1000));
    stop = 1;
    WaitForSingleObject(busy, 5000);
    CloseHandle(busy);
}

inline_hook stub_hook;
HANDLE inside_event, let_go_event;
volatile LONG detour_calls;
uint64_t adding_detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    InterlockedIncrement(&detour_calls);
    return ((routine_fn)(uintptr_t)stub_hook.trampoline)(a, b, c, d) + 1000;
}
uint64_t holding_detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    SetEvent(inside_event);
    WaitForSingleObject(let_go_event, 10000);
    return ((routine_fn)(uintptr_t)stub_hook.trampoline)(a, b, c, d);
}
uint64_t raising_detour(uint64_t, uint64_t, uint64_t, uint64_t)
{
    RaiseException(0xE0001234u, 0, 0, nullptr);
    return 0;
}

/* Every call through the jump is counted in the block's stub: removal
 * waits for a thread inside the detour even when the caller's gate is
 * empty, a thread that reaches the stub after removal runs the routine
 * alone, an exception unwinding through the stub gives its count back, and
 * the next core's record takes the same block. */
TEST_F(hook_layer, ThreadsThroughTheStubAreCountedAndWaitedFor)
{
    uint8_t *routine = routine_new();
    uint64_t target = (uint64_t)(uintptr_t)routine;
    routine_fn call = (routine_fn)(void *)routine;
    detour_gate empty = {};
    stub_hook = {};
    uint64_t block = hook_install_inline(&stub_hook, target, routine, 14, (const void *)adding_detour);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(call(1, 2, 3, 4), 1012u) << "a + 2b + c + d through the detour";
    EXPECT_EQ(block_count(block), 0);
    EXPECT_TRUE(hook_remove(&stub_hook, &empty, "test"));

    struct {
        const char *name;
        DWORD hold_ms;
        bool drained;
    } holds[] = { { "returns in time", 200, true }, { "still inside after 1 s", 1500, false } };
    for (auto &c : holds) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(hook_install_inline(&stub_hook, target, routine, 14, (const void *)holding_detour), block);
        static DWORD hold;
        hold = c.hold_ms;
        inside_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        let_go_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        static routine_fn held_call;
        held_call = call;
        HANDLE caller = CreateThread(
            nullptr, 0, [](void *) -> DWORD { return (DWORD)held_call(1, 1, 1, 1); }, nullptr, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(inside_event, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(block_count(block), 1);
        HANDLE releaser = CreateThread(
            nullptr, 0,
            [](void *) -> DWORD {
                Sleep(hold);
                SetEvent(let_go_event);
                return 0;
            },
            nullptr, 0, nullptr);
        fx::captured_clear();
        DWORD start = GetTickCount();
        EXPECT_EQ(hook_remove(&stub_hook, &empty, "test"), c.drained);
        DWORD took = GetTickCount() - start;
        if (c.drained)
            EXPECT_GE(took, 150u) << "returned before the detour did";
        else
            EXPECT_TRUE(fx::captured_has(rt::fmt("[core] test hook at %p: detour still running after 1 s; "
                                                 "trampoline kept, the core stays loaded",
                                                 (void *)routine)))
                << fx::captured_last();
        ASSERT_EQ(WaitForSingleObject(caller, 5000), WAIT_OBJECT_0);
        DWORD result = 0;
        GetExitCodeThread(caller, &result);
        EXPECT_EQ(result, 5u) << "the held call returned the routine's result";
        WaitForSingleObject(releaser, 5000);
        for (HANDLE h : { caller, releaser, inside_event, let_go_event })
            CloseHandle(h);
        EXPECT_EQ(block_count(block), 0);
        EXPECT_EQ(bytes(routine, 15)[0], 0x48) << "the routine's bytes are back";
    }

    // A thread that was past the jump when it went: the stub alone, with
    // the detour off, runs the routine and leaves the count as it was.
    routine_fn late = (routine_fn)(uintptr_t)(block + 0x40);
    LONG calls = detour_calls;
    EXPECT_EQ(late(1, 2, 3, 4), 12u);
    EXPECT_EQ(detour_calls, calls);
    EXPECT_EQ(block_count(block), 0);

    // An exception from the detour taken by a handler outside the routine:
    // the unwind passes the stub's frame, which gives its count back.
    ASSERT_EQ(hook_install_inline(&stub_hook, target, routine, 14, (const void *)raising_detour), block);
    dm_seh_fault fault = {};
    EXPECT_FALSE(dm_guarded([&] { call(1, 2, 3, 4); }, &fault));
    EXPECT_EQ(fault.code, 0xE0001234u);
    EXPECT_EQ(block_count(block), 0) << "the unwind left the stub's count";
    EXPECT_TRUE(hook_remove(&stub_hook, &empty, "test"));

    // The next core's record: the block noted for the routine is taken
    // again, nothing allocated; the noted row is {target, block}.
    inline_hook next = {};
    allocs = 0;
    EXPECT_EQ(hook_install_inline(&next, target, routine, 14, (const void *)adding_detour), block);
    EXPECT_EQ(allocs, 0);
    EXPECT_EQ(call(1, 2, 3, 4), 1012u);
    EXPECT_TRUE(hook_remove(&next, &empty, "test"));
    char name[64];
    snprintf(name, sizeof name, "Localdrovemark_hook_blocks_%lu", GetCurrentProcessId());
    HANDLE section = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
    ASSERT_TRUE(section);
    const uint64_t *rows = (const uint64_t *)MapViewOfFile(section, FILE_MAP_READ, 0, 0, 256);
    ASSERT_TRUE(rows);
    bool noted = false;
    for (int i = 0; i < 16; i++)
        noted |= rows[2 * i] == target && rows[2 * i + 1] == block;
    EXPECT_TRUE(noted);
    UnmapViewOfFile(rows);
    CloseHandle(section);
}

/* A routine with unwind data of its own whose prologue reads through its
 * second argument, as the game's draw routine does:
 *   push rdi; sub rsp, 0x20; mov rax, [rdx+0x18]; add rax, rcx; nop
 *   (14 bytes, the hooked prologue); add rsp, 0x20; pop rdi; ret
 * Its unwind data: version 1, prologue 5 bytes, 2 codes: at 5 sub rsp 0x20
 * (small allocation, 0x20 / 8 - 1), at 1 push rdi (register 7). */
const uint8_t probe_code[20] = { 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0x42, 0x18, 0x48,
                                 0x01, 0xC8, 0x66, 0x90, 0x48, 0x83, 0xC4, 0x20, 0x5F, 0xC3 };
const uint8_t probe_unwind[8] = { 0x01, 5, 2, 0x00, 5, 0x32, 1, 0x70 };

/* What a deeper call may have left on the stack: a return address into a
 * routine whose frame is 1 MB, more than a thread's stack (version 1,
 * prologue 7 bytes, 2 codes: at 7 a large allocation with its 32-bit
 * size). */
const uint8_t deep_code[16] = { 0x48, 0x81, 0xEC, 0x00, 0x00, 0x10, 0x00, // sub rsp, 0x100000
                                0x90, 0x48, 0x81, 0xC4, 0x00, 0x00, 0x10, 0x00, 0xC3 };
const uint8_t deep_unwind[12] = { 0x01, 7, 3, 0x00, 7, 0x11, 0x00, 0x00, 0x10, 0x00, 0, 0 };
uint64_t stale_return;

/* Leaves such words on the stack below the caller's frame, where its next
 * call's frame will lie: the stack there holds what the game left, which
 * only unwind data tells apart from a frame's return address. */
__attribute__((noinline)) void stack_scrub()
{
    volatile uint64_t words[64];
    for (auto &w : words)
        w = stale_return;
}

inline_hook probe_hook;
uint64_t probe_detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    stack_scrub();
    return ((routine_fn)(uintptr_t)probe_hook.trampoline)(a, b, c, d) + 1000;
}

/* The game passes a bad pointer to a routine whose prologue reads through
 * it; the game's handler around the call takes the fault, hooked or not: the
 * trampoline's copied prologue unwinds to the routine's caller. */
TEST_F(hook_layer, AFaultInTheCopiedPrologueReachesTheCallersHandler)
{
    static routine_fn probe;
    probe = (routine_fn)(void *)routine_new(probe_code, sizeof probe_code, probe_unwind, sizeof probe_unwind);
    stale_return = (uint64_t)(uintptr_t)routine_new(deep_code, sizeof deep_code, deep_unwind, sizeof deep_unwind) + 7;
    uint64_t word[4] = { 0, 0, 0, 40 }; // the u64 at +0x18
    probe_hook = {};
    struct {
        const char *name;
        bool hooked;
    } cases[] = { { "unhooked", false }, { "hooked", true } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t block = 0;
        if (c.hooked) {
            block = hook_install_inline(&probe_hook, (uint64_t)(uintptr_t)probe, (const uint8_t *)(void *)probe, 14,
                                        (const void *)probe_detour);
            ASSERT_NE(block, 0u);
        }
        EXPECT_EQ(probe(2, (uint64_t)(uintptr_t)word, 0, 0), c.hooked ? 1042u : 42u);
        // The faulting call on a thread of its own, the caller's handler
        // around it. A fault that finds no handler ends the process at once
        // (the tests run with no debugger to start), which fails the test;
        // the wait bounds anything else.
        HANDLE caller = CreateThread(
            nullptr, 0,
            [](void *) -> DWORD {
                dm_seh_fault fault = {};
                bool returned = dm_guarded([] { probe(2, 0x10, 0, 0); }, &fault);
                return returned ? 0 : fault.code;
            },
            nullptr, 0, nullptr);
        ASSERT_EQ(WaitForSingleObject(caller, 10000), WAIT_OBJECT_0);
        DWORD code = 0;
        GetExitCodeThread(caller, &code);
        CloseHandle(caller);
        EXPECT_EQ(code, (DWORD)EXCEPTION_ACCESS_VIOLATION) << "the caller's handler took the fault";
        if (c.hooked) {
            EXPECT_EQ(block_count(block), 0) << "the unwind left the stub's count";
            detour_gate empty = {};
            EXPECT_TRUE(hook_remove(&probe_hook, &empty, "test"));
        }
    }
}

/* The unwinder over made-up frames of the hook block: the stub's (inside
 * its call of the detour and before its frame) and the trampoline's (the
 * probe routine's copied prologue), each with distinct words on a stack of
 * the test's own. It must give back the caller's return address and stack
 * pointer, the registers the prologue saved, and the stub's unwind handler
 * at its place in the block. */
TEST_F(hook_layer, TheUnwinderWalksTheStubAndTheTrampoline)
{
    uint8_t *probe = routine_new(probe_code, sizeof probe_code, probe_unwind, sizeof probe_unwind);
    probe_hook = {};
    uint64_t block = hook_install_inline(&probe_hook, (uint64_t)(uintptr_t)probe, probe, 14,
                                         (const void *)probe_detour);
    ASSERT_NE(block, 0u);
    const uint64_t stub = block + 0x40;
    struct {
        const char *name;
        uint64_t pc;
        int return_slot; /* the stack word that holds the return address */
        int rdi_slot;    /* where rdi was saved; -1: not saved */
        uint64_t handler;
        bool leaf; /* no function entry: the return address at the stack pointer */
    } cases[] = {
        { "stub, inside its call (after sub rsp, 0x28)", stub + 25, 5, -1, block + 0x80 },
        { "stub, before its frame", stub + 19, 0, -1, 0 },
        // The pass (the detour off): outside every entry, a frame of nothing
        // whose unwind leaves the count alone.
        { "stub, at its pass", stub + 37, 0, -1, 0, true },
        { "trampoline, at the copied read", block + 5, 5, 4, 0 },
        { "trampoline, after push rdi", block + 1, 1, 0, 0 },
        { "trampoline, at its entry", block, 0, -1, 0 },
        { "trampoline, at the jump back", block + 14, 5, 4, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t stack[8];
        for (int i = 0; i < 8; i++)
            stack[i] = 0x5100 + i;
        CONTEXT ctx = {};
        ctx.Rip = c.pc;
        ctx.Rsp = (DWORD64)(uintptr_t)stack;
        ctx.Rdi = 0xD1;
        DWORD64 base = 0;
        RUNTIME_FUNCTION *f = RtlLookupFunctionEntry(c.pc, &base, nullptr);
        PEXCEPTION_ROUTINE handler = nullptr;
        if (c.leaf) {
            ASSERT_FALSE(f) << "a function entry over the pass";
            // As the unwinder takes a frame without an entry.
            ctx.Rip = *(uint64_t *)(uintptr_t)ctx.Rsp;
            ctx.Rsp += 8;
        } else {
            ASSERT_TRUE(f) << "no function entry";
            EXPECT_EQ(base, block);
            void *data = nullptr;
            DWORD64 frame = 0;
            handler = RtlVirtualUnwind(UNW_FLAG_UHANDLER, base, c.pc, f, &ctx, &data, &frame, nullptr);
        }
        EXPECT_EQ(ctx.Rip, stack[c.return_slot]);
        EXPECT_EQ(ctx.Rsp, (DWORD64)(uintptr_t)&stack[c.return_slot + 1]);
        EXPECT_EQ(ctx.Rdi, c.rdi_slot < 0 ? 0xD1 : stack[c.rdi_slot]);
        EXPECT_EQ((uint64_t)(uintptr_t)handler, c.handler);
    }
    detour_gate empty = {};
    EXPECT_TRUE(hook_remove(&probe_hook, &empty, "test"));
}

volatile LONG busy_inside, busy_entries;
uint64_t busy_detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    InterlockedIncrement(&busy_inside);
    InterlockedIncrement(&busy_entries);
    for (int i = 0; i < 200; i++)
        YieldProcessor();
    uint64_t r = ((routine_fn)(uintptr_t)stub_hook.trampoline)(a, b, c, d);
    InterlockedDecrement(&busy_inside);
    return r + 1000;
}

/* A thread that keeps calling through the stub, as a hook chained onto ours
 * does whether or not our jump is there, across hundreds of installs and
 * removals: once a removal returns, no call is inside the detour and none
 * enters it. */
TEST_F(hook_layer, NothingIsInsideTheDetourOnceRemovalReturns)
{
    uint8_t *routine = routine_new();
    uint64_t target = (uint64_t)(uintptr_t)routine;
    stub_hook = {};
    uint64_t block = hook_install_inline(&stub_hook, target, routine, 14, (const void *)busy_detour);
    ASSERT_NE(block, 0u);
    detour_gate empty = {};
    ASSERT_TRUE(hook_remove(&stub_hook, &empty, "test"));
    static routine_fn through_stub;
    static volatile LONG stop;
    through_stub = (routine_fn)(uintptr_t)(block + 0x40);
    stop = 0;
    struct caller_thread {
        HANDLE h = CreateThread(
            nullptr, 0,
            [](void *) -> DWORD {
                while (!stop)
                    through_stub(1, 2, 3, 4);
                return 0;
            },
            nullptr, 0, nullptr);
        ~caller_thread()
        {
            stop = 1;
            WaitForSingleObject(h, 5000);
            CloseHandle(h);
        }
    } caller;
    for (int i = 0; i < 300; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(hook_install_inline(&stub_hook, target, routine, 14, (const void *)busy_detour), block);
        LONG entries = busy_entries;
        DWORD start = GetTickCount();
        while (busy_entries == entries) { // a call inside the detour, or about to be
            ASSERT_LT(GetTickCount() - start, 5000u) << "the caller never came through";
            SwitchToThread();
        }
        ASSERT_TRUE(hook_remove(&stub_hook, &empty, "test"));
        LONG inside = busy_inside, entered = busy_entries;
        for (int k = 0; k < 20; k++)
            SwitchToThread(); // the caller goes on through the stub
        ASSERT_EQ(inside, 0) << "a call inside the detour once removal returned";
        ASSERT_EQ(busy_entries, entered) << "a call entered the detour after removal returned";
    }
}

/* Detours held inside two hooks (and, when asked, inside the gate) while
 * both are removed together, the drains reading a clock of the test's own
 * that moves 10 ms at each read: the removal waits one deadline of 1 s for
 * the gate and every stub together, never one after the other. */
namespace one_deadline {
inline_hook hooks[2];
detour_gate gate;
HANDLE inside[2], let_go;
volatile LONG in_gate[2];
routine_fn routines[2];
volatile uint64_t now;
uint64_t clock() { return __atomic_add_fetch(&now, 10, __ATOMIC_SEQ_CST); }

template <int i> uint64_t detour(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    bool gated = in_gate[i] != 0;
    uint32_t e = gated ? detour_gate_enter(&gate) : 0;
    SetEvent(inside[i]);
    WaitForSingleObject(let_go, 10000);
    if (gated)
        detour_gate_leave(&gate, e);
    return ((routine_fn)(uintptr_t)hooks[i].trampoline)(a, b, c, d);
}
template <int i> DWORD WINAPI caller(void *) { return (DWORD)routines[i](1, 2, 3, 4); }
} // namespace one_deadline

TEST_F(hook_layer, ARemovalWaitsOneDeadlineForTheGateAndEveryStub)
{
    using namespace one_deadline;
    const void *detours[2] = { (const void *)detour<0>, (const void *)detour<1> };
    LPTHREAD_START_ROUTINE callers[2] = { caller<0>, caller<1> };
    uint8_t *code[2] = { routine_new(), routine_new() };
    struct {
        const char *name;
        bool held[2], gated[2];
    } cases[] = {
        { "a detour inside the gate and its stub", { true, false }, { true, false } },
        { "a detour inside each stub", { true, true }, { false, false } },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        gate = {};
        let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE threads[2] = {};
        struct cleanup { // on every way out: the held calls end, the real clock is back
            HANDLE *t;
            ~cleanup()
            {
                detour_clock_seam = nullptr;
                SetEvent(let_go);
                for (int i = 0; i < 2; i++)
                    if (t[i]) {
                        WaitForSingleObject(t[i], 10000);
                        CloseHandle(t[i]);
                    }
                for (HANDLE h : { inside[0], inside[1], let_go })
                    CloseHandle(h);
            }
        } done{ threads };
        for (int i = 0; i < 2; i++) {
            hooks[i] = {};
            routines[i] = (routine_fn)(void *)code[i];
            in_gate[i] = c.gated[i];
            inside[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            ASSERT_NE(hook_install_inline(&hooks[i], (uint64_t)(uintptr_t)code[i], code[i], 14, detours[i]), 0u);
        }
        for (int i = 0; i < 2; i++)
            if (c.held[i]) {
                threads[i] = CreateThread(nullptr, 0, callers[i], nullptr, 0, nullptr);
                ASSERT_EQ(WaitForSingleObject(inside[i], 5000), WAIT_OBJECT_0);
            }
        const hook_removal rows[] = { { &hooks[0], "first" }, { &hooks[1], "second" } };
        now = 0;
        detour_clock_seam = clock;
        EXPECT_FALSE(hook_remove_together(rows, 2, &gate));
        uint64_t waited = now;
        detour_clock_seam = nullptr;
        EXPECT_GE(waited, 1000u) << "gave up before the deadline";
        EXPECT_LT(waited, 1500u) << "waited past the one deadline";
        SetEvent(let_go);
        for (int i = 0; i < 2; i++)
            if (threads[i]) {
                ASSERT_EQ(WaitForSingleObject(threads[i], 5000), WAIT_OBJECT_0);
                DWORD result = 0;
                GetExitCodeThread(threads[i], &result);
                EXPECT_EQ(result, 12u) << "the held call returned the routine's result";
            }
    }
}

/* What the held pass reads of the spawned vehicle: its first read, inside
 * the gate, says it is there and holds until the test lets it go. */
HANDLE pass_inside, pass_let_go;
const hook_spawn_view held_view = {
    [] {
        SetEvent(pass_inside);
        WaitForSingleObject(pass_let_go, 10000);
        return 0;
    },
    [] { return (void *)nullptr; },
    [] { return 0; },
    [] { return (void *)nullptr; },
    [] { return false; },
};
volatile LONG pass_armed;
uint8_t *pass_context;
HANDLE pass_thread;

/* Told each line the core logs: when the starting core says the draw hook
 * is in, the render thread draws once, and the start goes on only once
 * that pass is inside the detour's gate. */
void start_a_pass(const char *line)
{
    if (strncmp(line, "[core] draw hook installed at ", 30) != 0 || !InterlockedExchange(&pass_armed, 0))
        return;
    pass_thread = CreateThread(
        nullptr, 0,
        [](void *) -> DWORD {
            ((routine_fn)(void *)sim::game_at(sim::off::draw_routine))(0xA1, (uint64_t)(uintptr_t)pass_context,
                                                                     0xA3, 0xA4);
            return 0;
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(pass_inside, 5000);
}

/* A core that starts with the draw hook on (the core before it drew) takes
 * the process's shared gate before it hooks: a pass that comes through the
 * new hook while the core still starts counts in the gate its drains wait
 * on. */
TEST_F(hook_layer, APassDuringTheStartCountsInTheSharedGate)
{
    hook_install_draw();
    ASSERT_TRUE(hook_draw_installed()) << fx::captured_last();
    dm_core_shutdown(); // the reload block says the draw hook was on
    // The next core, freshly loaded: its gate is its own until it shares.
    static detour_gate fresh;
    fresh = {};
    render_gate = &fresh;
    pass_inside = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pass_let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    pass_context = world.draw_context;
    pass_thread = nullptr;
    pass_armed = 1;
    hook_set_spawn_view(&held_view);
    fx::captured_observer = start_a_pass;
    struct let_go { // on every way out: the pass ends, the view is the vehicles' again
        ~let_go()
        {
            fx::captured_observer = nullptr;
            pass_armed = 0;
            SetEvent(pass_let_go);
            if (pass_thread)
                WaitForSingleObject(pass_thread, 5000);
            hook_set_spawn_view(nullptr);
            for (HANDLE h : { pass_thread, pass_inside, pass_let_go })
                if (h)
                    CloseHandle(h);
        }
    } cleanup;
    ASSERT_EQ(dm_core_init(&api), 1);
    ASSERT_TRUE(pass_thread) << "the draw hook did not go in at the start";
    ASSERT_EQ(WaitForSingleObject(pass_inside, 0), WAIT_OBJECT_0) << "the pass did not reach the gate";
    EXPECT_NE(render_gate, &fresh);
    EXPECT_FALSE(detour_gate_drain(render_gate, 50)) << "a release would not wait for the pass inside";
    SetEvent(pass_let_go);
    ASSERT_EQ(WaitForSingleObject(pass_thread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(detour_gate_drain(render_gate, 1000));
}

TEST_F(hook_layer, ShadowStrengthCases)
{
    const uint64_t m1_bit = 0x1, m1_bit63 = 0x8000000000000000ULL, m2_bit = 0x400, both_bit60 = 0x1000000000000000ULL;
    struct {
        const char *name;
        int32_t light_test;
        uint64_t flags;
        uint8_t bits;
        float w, k, f;
        bool k_object;
        float want;
    } cases[] = {
        { "light test 1", 1, m1_bit, 0, 0.25f, 2.0f, 3.0f, true, 4.0f },
        { "light test 0", 0, m1_bit, 0, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "light test -3", -3, m1_bit, 0, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "light test 7", 7, m1_bit63, 0, 1.0f, 2.0f, 3.0f, true, 1.0f },
        { "no casting flag", 1, 0x10, 0, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "light bit 0 set", 1, m1_bit, 1, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "light bit 1 set only", 1, m1_bit, 2, 0.25f, 2.0f, 3.0f, true, 4.0f },
        { "excluding flag", 1, m1_bit | m2_bit, 0, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "flag in both masks", 1, both_bit60, 0, 0.25f, 2.0f, 3.0f, true, -1.0f },
        { "strength 0", 1, m1_bit, 0, 0.0f, 1.0f, 0.0f, true, 0.0f },
        { "negative strength", 1, m1_bit, 0, 0.0f, 2.0f, 0.0f, true, -1.0f },
        { "k object missing", 1, m1_bit, 0, 0.25f, 2.0f, 3.0f, false, -1.0f },
    };
    uint64_t a1 = (uint64_t)(uintptr_t)world.shadow_context, light = (uint64_t)(uintptr_t)world.light;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::draw_light_casts(c.light_test);
        sim::put<uint64_t>(world.light_kind, sim::light_kind_flags, c.flags);
        sim::put<uint8_t>(world.light, sim::light_bits, c.bits);
        sim::put<float>(world.shadow_context, sim::shadow_w, c.w);
        sim::put<float>(world.k_object, sim::k_value, c.k);
        sim::put<float>(world.f_object, sim::f_value, c.f);
        sim::put<uint64_t>(world.shadow_context, sim::shadow_k_object, c.k_object ? (uint64_t)(uintptr_t)world.k_object : 0);
        uint64_t tests = sim::draw_stats().light_tests;
        EXPECT_EQ(shadow_strength(a1, light), c.want);
        auto s = sim::draw_stats();
        EXPECT_EQ(s.light_tests, tests + 1);
        EXPECT_EQ(s.light_test_args[0], (uint64_t)(uintptr_t)sim::game_at(sim::off::light_table));
        EXPECT_EQ(s.light_test_args[1], light);
    }
}

} // namespace
