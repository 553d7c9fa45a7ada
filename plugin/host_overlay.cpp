// The overlay on the game's Direct3D 11 swap chain: its state, the Present
// and resize hooks that the probe (host_dxgi_probe.cpp) puts into the swap
// chain's table, the guarded overlay frame (host_overlay_frame.cpp), and the
// start and teardown of the overlay and input hooks.
//
// Index of this file:
//   state
//   Present and resize hooks
//   start and teardown
#include "host_overlay.h"
#include <d3d11.h>
#include <dxgi1_4.h>

// A plain copy of overlay_active_word, which host_main.cpp reads when it checks for a missing
// Present.
bool host_overlay_active;
// Set by the first Present that draws; frame end uses it to warn after 10 s of game frames with no
// Present.
bool host_present_seen;

// Teardown waits for this count to drop to zero, up to 100 waits of 10 ms each.
volatile LONG host_in_flight;
volatile LONG host_ui_mode;
volatile LONG host_imgui_ready;

namespace {

/* ---- state ---- */

typedef HRESULT(STDMETHODCALLTYPE *present_fn)(IDXGISwapChain *, UINT, UINT);
typedef HRESULT(STDMETHODCALLTYPE *present1_fn)(IDXGISwapChain1 *, UINT, UINT, const DXGI_PRESENT_PARAMETERS *);
typedef HRESULT(STDMETHODCALLTYPE *resize_fn)(IDXGISwapChain *, UINT, UINT, UINT, DXGI_FORMAT, UINT);
typedef HRESULT(STDMETHODCALLTYPE *resize1_fn)(IDXGISwapChain3 *, UINT, UINT, UINT, DXGI_FORMAT, UINT,
                                               const UINT *, IUnknown *const *);

volatile LONG overlay_active_word;
volatile LONG first_present_logged;
// A per-thread flag, set while the overlay draws or the previous Present runs, so a Present
// reached from inside either one draws no second frame.
DWORD tls_in_present = TLS_OUT_OF_INDEXES;
bool isolate;

bool in_present()
{
    return tls_in_present != TLS_OUT_OF_INDEXES && TlsGetValue(tls_in_present) != nullptr;
}
void set_in_present(bool on)
{
    if (tls_in_present != TLS_OUT_OF_INDEXES)
        TlsSetValue(tls_in_present, on ? (void *)1 : nullptr);
}

/* ---- Present and resize hooks ---- */

bool host_guard_overlay(IDXGISwapChain *sc)
{
    dm_seh_fault fault = {};
    // After a fault, the game's bindings are put back before the caller turns the overlay off.
    if (dm_guarded([sc] { host_overlay_frame(sc); }, &fault))
        return true;
    host_log("[host] ui: overlay faulted (0x%08lx); overlay off until restart", fault.code);
    dm_guarded([] { host_overlay_frame_recover(); });
    return false;
}

void host_overlay_present(IDXGISwapChain *sc)
{
    if (!overlay_active_word || in_present())
        return;
    host_present_seen = true;
    if (InterlockedExchange(&first_present_logged, 1) == 0)
        host_log("[host] ui: first Present on thread %lu (swap chain %p)", GetCurrentThreadId(), (void *)sc);
    set_in_present(true);
    // host_lock keeps the window procedure's Dear ImGui handler out while the frame is built.
    EnterCriticalSection(&host_lock);
    if (!host_guard_overlay(sc))
        host_overlay_off();
    LeaveCriticalSection(&host_lock);
    set_in_present(false);
}

// The replaced entries are found by the chain's own table (host_patch.h):
// a hook still reached after teardown passes straight through to them.
HRESULT STDMETHODCALLTYPE host_present_hook(IDXGISwapChain *sc, UINT sync, UINT flags)
{
    host_in_flight_scope scope;
    // A DXGI_PRESENT_TEST call shows nothing, so no overlay frame is drawn for it.
    if (!(flags & DXGI_PRESENT_TEST))
        host_hook_guarded("Present hook", [sc] { host_overlay_present(sc); });
    // Slot 8 is Present in the swap chain's table; slots 13, 22 and 39 are ResizeBuffers, Present1
    // and ResizeBuffers1, the same numbers host_swap_chain_hook maps.
    auto prev = (present_fn)host_object_previous(sc, 8);
    if (!prev)
        return DXGI_ERROR_INVALID_CALL;
    // The earlier value is restored, not cleared, because these hooks can nest.
    bool was = in_present();
    set_in_present(true);
    HRESULT hr = prev(sc, sync, flags);
    set_in_present(was);
    return hr;
}

HRESULT STDMETHODCALLTYPE host_present1_hook(IDXGISwapChain1 *sc, UINT sync, UINT flags,
                                             const DXGI_PRESENT_PARAMETERS *params)
{
    host_in_flight_scope scope;
    if (!(flags & DXGI_PRESENT_TEST))
        host_hook_guarded("Present1 hook", [sc] { host_overlay_present(sc); });
    auto prev = (present1_fn)host_object_previous(sc, 22);
    if (!prev)
        return DXGI_ERROR_INVALID_CALL;
    bool was = in_present();
    set_in_present(true);
    HRESULT hr = prev(sc, sync, flags, params);
    set_in_present(was);
    return hr;
}

void drop_view_of(IDXGISwapChain *sc)
{
    EnterCriticalSection(&host_lock);
    host_hook_guarded("ResizeBuffers hook", [sc] { host_overlay_drop_view(sc); });
    LeaveCriticalSection(&host_lock);
}

HRESULT STDMETHODCALLTYPE host_resize_buffers_hook(IDXGISwapChain *sc, UINT count, UINT w, UINT h, DXGI_FORMAT fmt,
                                                   UINT flags)
{
    host_in_flight_scope scope;
    // The view of the back buffer is released before the real resize, because a live view keeps
    // the buffer referenced; make_rtv creates a new one on the next frame.
    drop_view_of(sc);
    auto prev = (resize_fn)host_object_previous(sc, 13);
    HRESULT hr = prev ? prev(sc, count, w, h, fmt, flags) : DXGI_ERROR_INVALID_CALL;
    host_log("[host] ui: ResizeBuffers %ux%u (flags %x) -> 0x%08lx", w, h, flags, (unsigned long)hr);
    return hr;
}

HRESULT STDMETHODCALLTYPE host_resize_buffers1_hook(IDXGISwapChain3 *sc, UINT count, UINT w, UINT h, DXGI_FORMAT fmt,
                                                    UINT flags, const UINT *mask, IUnknown *const *queues)
{
    host_in_flight_scope scope;
    drop_view_of(sc);
    auto prev = (resize1_fn)host_object_previous(sc, 39);
    HRESULT hr = prev ? prev(sc, count, w, h, fmt, flags, mask, queues) : DXGI_ERROR_INVALID_CALL;
    host_log("[host] ui: ResizeBuffers1 %ux%u (flags %x) -> 0x%08lx", w, h, flags, (unsigned long)hr);
    return hr;
}

} // namespace

// Maps a table slot to its hook; any other slot gets nullptr.
void *host_swap_chain_hook(int slot)
{
    switch (slot) {
    case 8: return (void *)host_present_hook;
    case 13: return (void *)host_resize_buffers_hook;
    case 22: return (void *)host_present1_hook;
    case 39: return (void *)host_resize_buffers1_hook;
    default: return nullptr;
    }
}

/* ---- start and teardown ---- */

bool host_overlay_is_active() { return overlay_active_word != 0; }
bool host_overlay_isolate() { return isolate; }

// Only drawing stops: the hooks stay in place and pass through. If UI mode was on, the game's clip
// rectangle is applied again.
void host_overlay_off()
{
    InterlockedExchange(&overlay_active_word, 0);
    host_overlay_active = false;
    if (InterlockedExchange(&host_ui_mode, 0))
        host_cursor_reapply();
}

bool host_overlay_start(bool isolate_on)
{
    isolate = isolate_on;
    // The index is allocated once per process and kept, so a later start reuses it.
    if (tls_in_present == TLS_OUT_OF_INDEXES)
        tls_in_present = TlsAlloc();
    host_present_seen = false;
    first_present_logged = 0;
    // When the probe fails, the input hooks are never placed.
    if (!host_dxgi_probe()) {
        host_log("[host] ui: Present hook failed; no overlay");
        return false;
    }
    host_dinput_probe();
    host_cursor_imports_patch();
    // The overlay is turned on only after every hook is in place.
    InterlockedExchange(&overlay_active_word, 1);
    host_overlay_active = true;
    return true;
}

void host_teardown()
{
    // The overlay is turned off before unpatching, so hooks still running pass straight through.
    InterlockedExchange(&overlay_active_word, 0);
    host_overlay_active = false;
    InterlockedExchange(&host_ui_mode, 0);
    bool clean = host_dxgi_unpatch();
    clean &= host_input_teardown();
    int waits = 0;
    while (host_in_flight > 0 && waits < 100) {
        Sleep(10);
        waits++;
    }
    if (!clean)
        host_pin_self("teardown: a hooked slot or the window procedure no longer held our value");
    else if (host_in_flight > 0)
        host_pin_self("teardown: hooks still running after 1 s");
    // If nothing was made, host_lock is not touched.
    if (!host_overlay_made() && !host_imgui_ready)
        return; // nothing was made (and host_lock may never have been set up)
    // Everything is released under the lock, because the window procedure may be inside Dear
    // ImGui.
    EnterCriticalSection(&host_lock);
    host_overlay_release_all();
    LeaveCriticalSection(&host_lock);
}
