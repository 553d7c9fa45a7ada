// The UI's draw callbacks: the windows registered by the UI's files, each run
// on the render thread under its own fault guard; one that faults is removed
// and Dear ImGui's state is recovered to where it was before it.
#include <windows.h>
#include <string.h>
#include "dm_guard.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "base/core.h"
#include "ui/ui_internal.h"

namespace {

SRWLOCK ui_callbacks_lock = SRWLOCK_INIT;
ui_draw_fn ui_draw_callbacks[DM_UI_CALLBACKS];
int32_t callback_count;

bool ui_call_guarded(ui_draw_fn fn, const dm_ui_frame_args *args)
{
    dm_seh_fault fault = {};
    if (dm_guarded([fn, args] { fn(args); }, &fault))
        return true;
    core_log("[core] ui: draw callback %p faulted (0x%08lx); removed", (void *)fn, fault.code);
    return false;
}

} // namespace

bool ui_add_draw_callback(ui_draw_fn fn)
{
    bool ok = true;
    AcquireSRWLockExclusive(&ui_callbacks_lock);
    bool present = false;
    for (int i = 0; i < callback_count; i++)
        present |= ui_draw_callbacks[i] == fn;
    if (!present) {
        if (callback_count < DM_UI_CALLBACKS)
            ui_draw_callbacks[callback_count++] = fn;
        else
            ok = false;
    }
    ReleaseSRWLockExclusive(&ui_callbacks_lock);
    return ok;
}

void ui_remove_draw_callback(ui_draw_fn fn)
{
    AcquireSRWLockExclusive(&ui_callbacks_lock);
    for (int i = 0; i < callback_count; i++)
        if (ui_draw_callbacks[i] == fn) {
            memmove(&ui_draw_callbacks[i], &ui_draw_callbacks[i + 1],
                    sizeof(ui_draw_fn) * (size_t)(callback_count - i - 1));
            callback_count--;
            break;
        }
    ReleaseSRWLockExclusive(&ui_callbacks_lock);
}

void ui_callbacks_clear()
{
    AcquireSRWLockExclusive(&ui_callbacks_lock);
    callback_count = 0;
    ReleaseSRWLockExclusive(&ui_callbacks_lock);
}

void ui_callbacks_run(const dm_ui_frame_args *args)
{
    ui_draw_fn local[DM_UI_CALLBACKS];
    AcquireSRWLockShared(&ui_callbacks_lock);
    int n = callback_count;
    memcpy(local, ui_draw_callbacks, sizeof(ui_draw_fn) * (size_t)n);
    ReleaseSRWLockShared(&ui_callbacks_lock);
    for (int i = 0; i < n; i++) {
        ImGuiErrorRecoveryState state; // zeroed by its constructor
        ImGui::ErrorRecoveryStoreState(&state);
        if (ui_call_guarded(local[i], args))
            continue;
        ImGui::ErrorRecoveryTryToRecoverState(&state);
        ui_remove_draw_callback(local[i]);
    }
}
