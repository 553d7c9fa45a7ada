// The detours' gate (see detour_gate.h).
#include "base/detour_gate.h"
#include <windows.h>
#include <stdio.h>
#include "base/shared_section.h"

namespace {
detour_gate own_render_gate;
} // namespace

detour_gate *render_gate = &own_render_gate;

void render_gate_share()
{
    char name[64];
    snprintf(name, sizeof name, RENDER_GATE_NAME, (unsigned long)GetCurrentProcessId());
    if (detour_gate *shared = (detour_gate *)section_map(name, sizeof(detour_gate)))
        render_gate = shared;
}

void (*volatile detour_gate_enter_seam)(detour_gate *g, uint32_t epoch);

uint32_t detour_gate_enter(detour_gate *g)
{
    for (;;) {
        uint32_t e = __atomic_load_n(&g->epoch, __ATOMIC_SEQ_CST);
        if (detour_gate_enter_seam)
            detour_gate_enter_seam(g, e);
        __atomic_add_fetch(&g->count[e & 1], 1, __ATOMIC_SEQ_CST);
        // Counted under e only while e is still the epoch. A drain that
        // moved it on meanwhile began before this detour counted itself;
        // under e it could hold up the phase that waits for e's parity, so
        // it counts again under the new epoch. (It reads what that drain
        // releases only after counting itself in, and so sees it gone.)
        if (__atomic_load_n(&g->epoch, __ATOMIC_SEQ_CST) == e)
            return e;
        __atomic_sub_fetch(&g->count[e & 1], 1, __ATOMIC_SEQ_CST);
    }
}

void detour_gate_leave(detour_gate *g, uint32_t entered)
{
    __atomic_sub_fetch(&g->count[entered & 1], 1, __ATOMIC_SEQ_CST);
}

namespace {

/* Moves the epoch on and waits until the deadline for the parity it left. */
bool drain_phase(detour_gate *g, uint64_t deadline_ms)
{
    uint32_t left = __atomic_fetch_add(&g->epoch, 1, __ATOMIC_SEQ_CST);
    for (unsigned spins = 0;; spins++) {
        if (__atomic_load_n(&g->count[left & 1], __ATOMIC_SEQ_CST) <= 0)
            return true;
        if (detour_clock_ms() >= deadline_ms)
            return false;
        // A draw call is short: yield first, sleep once it takes longer.
        if (spins < 64)
            SwitchToThread();
        else
            Sleep(1);
    }
}

} // namespace

uint64_t (*volatile detour_clock_seam)();

uint64_t detour_clock_ms()
{
    if (uint64_t (*seam)() = detour_clock_seam)
        return seam();
    static LARGE_INTEGER f;
    if (!f.QuadPart)
        QueryPerformanceFrequency(&f);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (uint64_t)(t.QuadPart / f.QuadPart) * 1000 + (uint64_t)(t.QuadPart % f.QuadPart) * 1000 / f.QuadPart;
}

bool detour_gate_drain_until(detour_gate *g, uint64_t deadline_ms)
{
    return drain_phase(g, deadline_ms) && drain_phase(g, deadline_ms);
}

bool detour_gate_drain(detour_gate *g, unsigned timeout_ms)
{
    return detour_gate_drain_until(g, detour_clock_ms() + timeout_ms);
}
