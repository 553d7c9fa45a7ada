// Accesses of image ranges counted (see sim_game.h): each counted range's
// pages are left without access; the vectored handler below counts a fault
// that falls in a range, lets the faulting instruction run once with the
// pages' own protection (the trap flag: one single step) and takes the
// access away again at the step.
#include "sim/sim_game.h"
#include <stdio.h>

namespace sim {
namespace {

const uintptr_t page = 0x1000;
const int ranges_max = 4, where_max = 16, steppers_max = 16, chain_max = 4;
const DWORD trap_flag = 0x100;

struct counted_range {
    uintptr_t start, end;           /* the counted bytes */
    uintptr_t page_start, page_end; /* the pages left without access */
    DWORD protection;               /* theirs before */
    volatile LONG64 count;
    volatile LONG wheres;
    uintptr_t where[where_max][chain_max]; /* the code address, then its callers */
};
counted_range ranges[ranges_max];
volatile LONG range_count;
volatile LONG counting; /* 0 after game_count_reads_end: the counts stay to be read */
/* Threads inside their one step: the pages are open until it ends. */
volatile DWORD steppers[steppers_max];
PVOID handler;

void close_pages()
{
    for (LONG i = 0; i < range_count; i++) {
        DWORD old;
        VirtualProtect((void *)ranges[i].page_start, ranges[i].page_end - ranges[i].page_start, PAGE_NOACCESS, &old);
    }
}

void open_pages()
{
    for (LONG i = 0; i < range_count; i++) {
        DWORD old;
        VirtualProtect((void *)ranges[i].page_start, ranges[i].page_end - ranges[i].page_start, ranges[i].protection,
                       &old);
    }
}

/* The faulting code address and up to three callers, unwound from the
 * fault's context by the modules' unwind data (a frame without any is a
 * leaf: its return address is at the stack pointer). */
void chain_of(const CONTEXT *at, uintptr_t out[chain_max])
{
    CONTEXT c = *at;
    for (int i = 0; i < chain_max; i++) {
        out[i] = (uintptr_t)c.Rip;
        if (i + 1 == chain_max || !c.Rip)
            break;
        DWORD64 image = 0;
        PRUNTIME_FUNCTION f = RtlLookupFunctionEntry(c.Rip, &image, nullptr);
        if (f) {
            PVOID data = nullptr;
            DWORD64 frame = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, image, c.Rip, f, &c, &data, &frame, nullptr);
        } else {
            c.Rip = *(const DWORD64 *)(uintptr_t)c.Rsp;
            c.Rsp += 8;
        }
    }
}

void note(counted_range &r, const CONTEXT *at)
{
    InterlockedIncrement64(&r.count);
    uintptr_t chain[chain_max] = {};
    chain_of(at, chain);
    for (LONG i = 0; i < r.wheres && i < where_max; i++)
        if (memcmp(r.where[i], chain, sizeof chain) == 0)
            return;
    LONG k = InterlockedIncrement(&r.wheres) - 1;
    if (k < where_max)
        memcpy(r.where[k], chain, sizeof chain);
}

LONG CALLBACK on_exception(EXCEPTION_POINTERS *e)
{
    const EXCEPTION_RECORD *x = e->ExceptionRecord;
    DWORD me = GetCurrentThreadId();
    if (x->ExceptionCode == EXCEPTION_SINGLE_STEP) {
        for (auto &s : steppers)
            if (s == me) {
                s = 0;
                if (counting)
                    close_pages();
                e->ContextRecord->EFlags &= ~trap_flag;
                return EXCEPTION_CONTINUE_EXECUTION;
            }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    if (!counting || x->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || x->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    uintptr_t at = (uintptr_t)x->ExceptionInformation[1];
    bool ours = false;
    for (LONG i = 0; i < range_count; i++) {
        counted_range &r = ranges[i];
        if (at < r.page_start || at >= r.page_end)
            continue;
        ours = true;
        if (at >= r.start && at < r.end)
            note(r, e->ContextRecord);
    }
    if (!ours)
        return EXCEPTION_CONTINUE_SEARCH;
    for (auto &s : steppers)
        if (InterlockedCompareExchange((volatile LONG *)&s, (LONG)me, 0) == 0)
            break;
    open_pages();
    e->ContextRecord->EFlags |= trap_flag;
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

void game_count_reads(uint32_t offset, uint32_t size)
{
    if (!counting) {
        range_count = 0;
        counting = 1;
    }
    if (range_count >= ranges_max)
        return;
    if (!handler)
        handler = AddVectoredExceptionHandler(1, on_exception);
    counted_range &r = ranges[range_count];
    r = counted_range{};
    r.start = (uintptr_t)game_at(offset);
    r.end = r.start + size;
    r.page_start = r.start & ~(page - 1);
    r.page_end = (r.end + page - 1) & ~(page - 1);
    open_pages(); // a page another range shares shows its own protection
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery((void *)r.page_start, &mbi, sizeof mbi);
    r.protection = mbi.Protect;
    InterlockedIncrement(&range_count);
    close_pages();
}

counted_reads game_reads(uint32_t offset)
{
    counted_reads out {};
    uintptr_t at = (uintptr_t)game_at(offset);
    for (LONG i = 0; i < range_count; i++) {
        const counted_range &r = ranges[i];
        if (r.start != at)
            continue;
        out.count = (uint64_t)r.count;
        for (LONG k = 0; k < r.wheres && k < where_max; k++) {
            std::string chain;
            for (uintptr_t code : r.where[k]) {
                if (!code)
                    break;
                HMODULE m = nullptr;
                char name[MAX_PATH] = "?", one[MAX_PATH + 32];
                if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                       (const char *)code, &m))
                    GetModuleFileNameA(m, name, sizeof name);
                const char *base_name = strrchr(name, '\\') ? strrchr(name, '\\') + 1 : name;
                snprintf(one, sizeof one, "%s%s+0x%llx", chain.empty() ? "" : " < ", base_name,
                         (unsigned long long)(code - (uintptr_t)m));
                chain += one;
            }
            out.where.push_back(chain);
        }
    }
    return out;
}

void game_count_reads_end()
{
    if (!counting)
        return;
    counting = 0;
    open_pages();
}

} // namespace sim
