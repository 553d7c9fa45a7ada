/* GetThreadContext and OpenThread as one module's code calls them (through
 * its imports), with threads of the game that cannot be read, cannot be
 * opened while they live, or whose stop never completes, as for a thread
 * made but not yet started by a thread now stopped (a read of it waits
 * until the test lets it go): the core's sources linked into the game
 * (hooks_freeze_test.cpp) or a loaded core (hooks_test.cpp). */
#pragma once
#include <windows.h>
#include "sim/sim.h"

namespace refusing {

const DWORD every_thread = ~0u;
/* A thread's id, 0 for none; never_stops also every_thread. */
inline volatile DWORD unreadable, unopenable, never_stops;
inline BOOL(WINAPI *real_get_context)(HANDLE, CONTEXT *);
inline HANDLE(WINAPI *real_open)(DWORD, BOOL, DWORD);
inline HANDLE let_go;
inline volatile LONG waiting;

inline BOOL WINAPI get_context(HANDLE t, CONTEXT *c)
{
    DWORD id = GetThreadId(t);
    if (id && id == unreadable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (never_stops && (id == never_stops || never_stops == every_thread)) {
        InterlockedIncrement(&waiting);
        WaitForSingleObject(let_go, 30000);
        InterlockedDecrement(&waiting);
    }
    return real_get_context(t, c);
}
inline HANDLE WINAPI open(DWORD access, BOOL inherit, DWORD id)
{
    if (id && id == unopenable) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return real_open(access, inherit, id);
}

/* Installed in the module's imports for a test's life. The game's own are
 * put back at the end; a loaded core's are left (the core may be gone by
 * then, and its copy is never loaded again), calling the real ones. */
struct imports {
    HMODULE module;
    explicit imports(HMODULE m = GetModuleHandleA(nullptr)) : module(m)
    {
        unreadable = 0;
        unopenable = 0;
        never_stops = 0;
        let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        real_get_context = (decltype(real_get_context))sim::patch_import(module, "kernel32.dll", "GetThreadContext",
                                                                          (void *)get_context);
        real_open = (decltype(real_open))sim::patch_import(module, "kernel32.dll", "OpenThread", (void *)open);
    }
    bool ok() const { return real_get_context && real_open; }
    /* Every stop that never completed completes now. */
    void release()
    {
        never_stops = 0;
        SetEvent(let_go);
    }
    ~imports()
    {
        unreadable = 0;
        unopenable = 0;
        release();
        for (DWORD t0 = GetTickCount(); waiting && GetTickCount() - t0 < 10000;)
            Sleep(1);
        if (module == GetModuleHandleA(nullptr)) {
            if (real_get_context)
                sim::patch_import(module, "kernel32.dll", "GetThreadContext", (void *)real_get_context);
            if (real_open)
                sim::patch_import(module, "kernel32.dll", "OpenThread", (void *)real_open);
        }
        CloseHandle(let_go);
    }
};

} // namespace refusing
