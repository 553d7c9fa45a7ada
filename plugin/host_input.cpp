// Input routing: in UI mode the player's mouse and keyboard belong to the
// overlay. The game window's procedure is subclassed and the game's cursor
// imports are patched here; the DirectInput devices are in host_dinput.cpp.
// F2 never reaches the game.
//
// Index of this file:
//   state
//   cursor imports (hooks)
//   window procedure
//   cursor imports (patching)
//   UI mode
//   teardown
#include "host_overlay.h"
#include <stdio.h>
#include <string.h>
#include "imgui.h"
#include "imgui_impl_win32.h"

// Declared here because the Win32 backend's header does not declare this handler by default.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);

namespace {

/* ---- state ---- */

const UINT DM_VK_F2 = 0x71, DM_VK_F4 = 0x73;

HWND game_hwnd;
WNDPROC game_wndproc; // kept for the life of the process
// Zero until the first message arrives; the exchange makes the thread line print once, even if
// messages come on several threads.
volatile LONG window_thread_logged;

typedef BOOL(WINAPI *clip_cursor_fn)(const RECT *);
typedef HCURSOR(WINAPI *set_cursor_fn)(HCURSOR);
typedef BOOL(WINAPI *set_cursor_pos_fn)(int, int);

// The three cursor imports: their records (cleared at teardown) and their
// slots, kept for the life of the process so that a hook still reached
// after teardown finds the entry it replaced (host_slot_previous).
enum { IMPORT_SET_CURSOR_POS, IMPORT_CLIP_CURSOR, IMPORT_SET_CURSOR, IMPORT_COUNT };
const char *const import_names[IMPORT_COUNT] = { "SetCursorPos", "ClipCursor", "SetCursor" };
host_slot_patch imports[IMPORT_COUNT];
// Set only when a patch succeeded with a slot, and never cleared here, unlike the records in
// imports.
void **volatile import_slots[IMPORT_COUNT];
// Guards game_clip and game_clip_set, which the ClipCursor hook writes on the game's threads and
// host_cursor_reapply reads.
SRWLOCK clip_lock = SRWLOCK_INIT;
RECT game_clip;
bool game_clip_set;

bool in_ui() { return host_ui_mode != 0; }

// Returns what the slot held before the hook, or nullptr for an import that was never patched.
void *game_entry(int which) { return import_slots[which] ? host_slot_previous(import_slots[which]) : nullptr; }

/* ---- cursor imports (hooks) ---- */

BOOL WINAPI host_clip_cursor_hook(const RECT *r)
{
    host_in_flight_scope scope;
    AcquireSRWLockExclusive(&clip_lock);
    // The request is recorded even in UI mode, so that leaving it can put the game's rectangle
    // back; null means the game asked for no clip. For example, a ClipCursor(&rect) made while UI
    // mode is on leaves the cursor free, and rect is applied when F2 turns UI mode off.
    game_clip_set = r != nullptr;
    if (r)
        game_clip = *r;
    ReleaseSRWLockExclusive(&clip_lock);
    if (!in_ui())
        return ((clip_cursor_fn)game_entry(IMPORT_CLIP_CURSOR))(r);
    // In UI mode the call is dropped and reported as a success, so the cursor stays free for the
    // overlay.
    return TRUE;
}

HCURSOR WINAPI host_set_cursor_hook(HCURSOR c)
{
    host_in_flight_scope scope;
    if (!in_ui())
        return ((set_cursor_fn)game_entry(IMPORT_SET_CURSOR))(c);
    // Nothing is changed and the current cursor is returned as the previous one; in UI mode Dear
    // ImGui draws its own cursor.
    return GetCursor();
}

BOOL WINAPI host_set_cursor_pos_hook(int x, int y)
{
    host_in_flight_scope scope;
    if (!in_ui())
        return ((set_cursor_pos_fn)game_entry(IMPORT_SET_CURSOR_POS))(x, y);
    return TRUE;
}

// The order must match the IMPORT_ enum, as import_names does, because both arrays are indexed by
// it.
void *const import_hooks[IMPORT_COUNT] = { (void *)host_set_cursor_pos_hook, (void *)host_clip_cursor_hook,
                                           (void *)host_set_cursor_hook };

} // namespace

/* ---- window procedure ---- */

HWND host_game_window() { return game_hwnd; }

LRESULT CALLBACK host_wndproc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    host_in_flight_scope scope;
    if (InterlockedExchange(&window_thread_logged, 1) == 0)
        host_log("[host] ui: window messages on thread %lu", GetCurrentThreadId());
    // F2 key messages are dropped in every mode. The toggle is read by polling GetAsyncKeyState in
    // the overlay frame, not from these messages.
    if ((msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) && wp == DM_VK_F2)
        return 0;
    // 0x100 to 0x109 are the keyboard messages and 0x200 to 0x20E are the mouse messages.
    bool input = msg == WM_INPUT || (msg >= 0x100 && msg <= 0x109) || (msg >= 0x200 && msg <= 0x20E);
    bool ui = in_ui();
    // In UI mode Dear ImGui sees every message. Outside it, Dear ImGui sees only messages that are
    // not input, so game play keys never reach the overlay. host_lock keeps this from running
    // while the render thread uses the context.
    if (host_imgui_ready && host_overlay_is_active() && (ui || !input)) {
        LRESULT r = 0;
        EnterCriticalSection(&host_lock);
        host_hook_guarded("window procedure", [&] {
            // The context may already be destroyed, because host_overlay_release_all destroys it
            // under this same lock.
            if (ImGui::GetCurrentContext())
                r = ImGui_ImplWin32_WndProcHandler(hwnd, msg, wp, lp);
        });
        LeaveCriticalSection(&host_lock);
        // When the backend set the cursor, its nonzero result ends the message, so the game cannot
        // replace the cursor.
        if (ui && msg == WM_SETCURSOR && r)
            return r;
    }
    if (ui && input) {
        // Alt+F4 still reaches the game in UI mode; every other system key is dropped.
        if (msg == WM_SYSKEYDOWN)
            return wp == DM_VK_F4 ? CallWindowProcW(game_wndproc, hwnd, msg, wp, lp) : 0;
        // Raw input gets the default handling and never reaches the game's procedure.
        if (msg == WM_INPUT)
            return DefWindowProcW(hwnd, msg, wp, lp);
        return 0;
    }
    return CallWindowProcW(game_wndproc, hwnd, msg, wp, lp);
}

void host_subclass_window(HWND hwnd)
{
    // When moving to another window, the old window's procedure is put back, but only if ours is
    // still the top one.
    if (game_hwnd && (WNDPROC)GetWindowLongPtrW(game_hwnd, GWLP_WNDPROC) == host_wndproc)
        SetWindowLongPtrW(game_hwnd, GWLP_WNDPROC, (LONG_PTR)game_wndproc);
    WNDPROC orig = (WNDPROC)SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)host_wndproc);
    // Subclassing the same window twice would otherwise store host_wndproc as the game's
    // procedure, and forwarding to it would recurse.
    if (orig != host_wndproc)
        game_wndproc = orig;
    game_hwnd = hwnd;
    char mod[MAX_PATH];
    host_module_name((void *)game_wndproc, mod, sizeof mod);
    host_log("[host] ui: game window %p subclassed (orig wndproc %p in %s)", (void *)hwnd, (void *)game_wndproc, mod);
}

/* ---- cursor imports (patching) ---- */

void host_cursor_imports_patch()
{
    bool ok[IMPORT_COUNT];
    for (int i = 0; i < IMPORT_COUNT; i++) {
        // Each import is patched on its own, so one failure does not stop the others.
        ok[i] = host_iat_hook(&imports[i], "user32.dll", import_names[i], import_hooks[i]);
        if (ok[i] && imports[i].slot)
            import_slots[i] = imports[i].slot;
    }
    host_log("[host] ui: cursor imports SetCursorPos %s, ClipCursor %s, SetCursor %s", ok[0] ? "ok" : "-",
             ok[1] ? "ok" : "-", ok[2] ? "ok" : "-");
}

void host_cursor_release()
{
    // Calls the entry that the hook replaced with null, which frees the cursor; the plain
    // ClipCursor is used when the import was never patched.
    auto clip = imports[IMPORT_CLIP_CURSOR].slot ? (clip_cursor_fn)game_entry(IMPORT_CLIP_CURSOR) : nullptr;
    (clip ? clip : ClipCursor)(nullptr);
}

void host_cursor_reapply()
{
    // The rectangle is copied under the shared lock, and the clip call is made after the lock is
    // released.
    AcquireSRWLockShared(&clip_lock);
    bool set = game_clip_set;
    RECT r = game_clip;
    ReleaseSRWLockShared(&clip_lock);
    auto clip = imports[IMPORT_CLIP_CURSOR].slot ? (clip_cursor_fn)game_entry(IMPORT_CLIP_CURSOR) : nullptr;
    if (set && clip)
        clip(&r);
}

/* ---- UI mode ---- */

void host_ui_mode_set(bool on)
{
    ImGuiIO &io = ImGui::GetIO();
    if (on) {
        // The mode is set before the cursor is freed, so a ClipCursor the game makes in between is
        // already dropped.
        InterlockedExchange(&host_ui_mode, 1);
        io.ConfigFlags &= ~(ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange);
        io.MouseDrawCursor = true;
        host_cursor_release();
        host_log("[host] ui: UI mode %s", "ON (game input blocked)");
    } else {
        // The keys and mouse are cleared first, so no key stays held in Dear ImGui while the
        // overlay no longer receives input.
        io.ClearInputKeys();
        io.ClearInputMouse();
        io.ConfigFlags |= ImGuiConfigFlags_NoMouse | ImGuiConfigFlags_NoMouseCursorChange;
        io.MouseDrawCursor = false;
        InterlockedExchange(&host_ui_mode, 0);
        host_cursor_reapply();
        host_log("[host] ui: UI mode %s", "off");
    }
}

/* ---- teardown ---- */

bool host_input_teardown()
{
    // clean turns false when anything may still call into the plug-in; host_teardown acts on that.
    bool clean = host_dinput_teardown();
    for (auto &p : imports)
        clean &= host_unpatch_slot(&p);
    if (game_hwnd) {
        if ((WNDPROC)GetWindowLongPtrW(game_hwnd, GWLP_WNDPROC) == host_wndproc)
            SetWindowLongPtrW(game_hwnd, GWLP_WNDPROC, (LONG_PTR)game_wndproc);
        else if (IsWindow(game_hwnd))
            clean = false; // someone subclassed over us and may still call us
        // game_wndproc is kept, so a call still reached through another subclass can forward.
        game_hwnd = nullptr;
    }
    return clean;
}
