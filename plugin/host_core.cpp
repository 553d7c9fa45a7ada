// Loads the core from a numbered copy of its file, binds its exports, calls
// them only through structured-exception guards, and reloads it whenever the
// file changes (its write time or its size): once the new file is settled
// and checked, so that a bad one leaves the running core as it is, and a new
// core that does not start hands back to the core before it.
//
// Index
//   state                    the bound core, its generation, the file as polled
//   stopping                 a core forgotten, a faulted core retired, unload, stop
//   the file and its copies  the file looked at, a copy checked, numbered copies
//   loading                  a copy mapped and started, started again, handed back
//   calls                    the load, the frame, the UI call
#include "host.h"
#include <stdio.h>
#include "host_core_file.h"
#include "dm_file.h"
#include "dm_module.h"
#include "imgui.h"
#include "imgui_internal.h"

/* ---- state ---- */

static HMODULE core_module;
static dm_core_init_fn core_init;
static dm_core_frame_fn core_frame;
static dm_core_shutdown_fn core_shutdown;
static dm_core_unhook_fn core_unhook;
static dm_core_exit_fn core_exit;
static dm_core_ui_fn core_ui; // written under host_lock; read by the render thread under it
static uint32_t core_generation;
static uint32_t core_loaded_generation; // of the copy the mapped core came from; 0 none
/* The core file as one poll sees it. */
struct core_file_look {
    FILETIME time;
    uint64_t size;
};
/* The core file at the previous poll: a file is loaded once two polls see it alike. */
static core_file_look core_seen;
static bool core_seen_valid;
/* The file last acted on, by write time and size together: a copy tool that
 * keeps times gives a whole core the time of the cut file it replaces. */
static core_file_look core_handled;
static bool core_handled_valid;
static bool core_retry_said; // a copy found the file in use or no room: said once, tried at each poll
static double next_poll;
/* A core's exports, bound beside the running core before it takes over. */
struct core_entries {
    HMODULE module;
    dm_core_init_fn init;
    dm_core_frame_fn frame;
    dm_core_shutdown_fn shutdown;
    dm_core_unhook_fn unhook;
    dm_core_exit_fn exit;
};

/* ---- stopping ---- */

namespace {

void set_ui_entry(dm_core_ui_fn fn)
{
    EnterCriticalSection(&host_lock);
    core_ui = fn;
    LeaveCriticalSection(&host_lock);
}

void forget_core()
{
    core_module = nullptr;
    core_init = nullptr;
    core_frame = nullptr;
    core_shutdown = nullptr;
    core_unhook = nullptr;
    core_exit = nullptr;
    core_ui = nullptr;
}

bool host_guard_core_unhook()
{
    return host_guarded([] { core_unhook(); }, "[host] core unhook faulted (0x%08lx)");
}

// After a fault in the core's init or frame: a core that removed its hooks
// is freed without dm_core_shutdown; one that could not (no unhook, or the
// unhook faulted too) may still be reached through patches in the game, so
// it stays mapped for good and is only forgotten.
void retire_faulted_core()
{
    set_ui_entry(nullptr);
    if (core_unhook && host_guard_core_unhook()) {
        host_log("[host] core hooks removed after the fault");
        core_shutdown = nullptr;
        host_core_unload();
        return;
    }
    host_log("[host] core hooks may still be installed; keeping the faulted core loaded");
    dm_module_pin((const void *)core_module);
    forget_core();
}

} // namespace

void host_core_unload()
{
    if (!core_module)
        return;
    set_ui_entry(nullptr); // waits for a running UI call to finish
    if (core_shutdown)
        host_guarded([] { core_shutdown(); }, "[host] core shutdown faulted (0x%08lx)");
    FreeLibrary(core_module);
    forget_core();
}

void host_core_stop()
{
    // The game is closing: the core says goodbye to the server first, which
    // a reload never does.
    if (core_module && core_exit)
        host_guarded([] { core_exit(); }, "[host] core exit faulted (0x%08lx)");
    host_core_unload();
    // A later start in the same process loads the core again.
    core_handled_valid = false;
    core_retry_said = false;
    core_seen_valid = false;
    next_poll = 0;
}

/* ---- the file and its copies ---- */

namespace {

bool look_at(const char *file, core_file_look *out)
{
    WIN32_FILE_ATTRIBUTE_DATA attr;
    if (!dm_file_attributes_ex(file, &attr))
        return false;
    out->time = attr.ftLastWriteTime;
    out->size = (uint64_t)attr.nFileSizeHigh << 32 | attr.nFileSizeLow;
    return true;
}

bool same_look(const core_file_look &a, const core_file_look &b)
{
    return CompareFileTime(&a.time, &b.time) == 0 && a.size == b.size;
}

bool read_at(void *ctx, uint64_t offset, void *out, size_t n)
{
    FILE *f = (FILE *)ctx;
    return _fseeki64(f, (long long)offset, SEEK_SET) == 0 && fread(out, 1, n, f) == n;
}

/* The copy is a usable core; otherwise false with why in why. */
bool copy_is_core(const char *copy, char *why, size_t why_size)
{
    FILE *f = dm_file_open(copy, "rb");
    if (!f) {
        snprintf(why, why_size, "unreadable (%lu)", GetLastError());
        return false;
    }
    long long size = _fseeki64(f, 0, SEEK_END) == 0 ? _ftelli64(f) : -1;
    bool ok = size >= 0 && host_core_file_check((uint64_t)size, read_at, f, why, why_size);
    fclose(f);
    return ok;
}

/* One line for a new core file that is not loaded, and what runs instead. */
void not_loaded(const char *what)
{
    host_log("[host] %s; %s", what, core_module ? "keeping the running core" : "no core loaded");
}

void copy_path(uint32_t generation, char *out, size_t size)
{
    snprintf(out, size, "%score\\loaded_%u.dll", host_base_dir, generation);
}

/* The next numbered copy's generation and path. One still mapped (a core
 * that pinned itself, from an earlier start of the plug-in in this process
 * or before a hand-back) keeps its name: the next one is taken. */
uint32_t next_copy(char *out, size_t size)
{
    do {
        core_generation++;
        copy_path(core_generation, out, size);
    } while (dm_module_loaded(out) && core_generation < 1000);
    return core_generation;
}

/* Copies a core file to a numbered copy; a copy that fails is deleted (a
 * full disk leaves part of one), with the copy's error kept. */
bool copy_core(const char *from, const char *to)
{
    if (dm_file_copy(from, to, FALSE))
        return true;
    DWORD error = GetLastError();
    dm_file_delete(to);
    SetLastError(error);
    return false;
}

/* The copy of a core that is gone; a copy still mapped (a core that pinned
 * itself) stays. */
void delete_copy(uint32_t generation)
{
    char copy[DM_PATH_MAX];
    copy_path(generation, copy, sizeof copy);
    dm_file_delete(copy);
}

/* ---- loading ---- */

/* Maps a checked copy and binds its exports, beside the running core; false
 * with the log text in why (nothing stays mapped). */
bool map_core(const char *copy, core_entries *out, char *why, size_t why_size)
{
    HMODULE m = dm_load_library(copy);
    if (!m) {
        snprintf(why, why_size, "LoadLibrary core failed (%lu)", GetLastError());
        return false;
    }
    out->module = m;
    out->init = (dm_core_init_fn)(void *)GetProcAddress(m, DM_EXPORT_CORE_INIT);
    out->frame = (dm_core_frame_fn)(void *)GetProcAddress(m, DM_EXPORT_CORE_FRAME);
    out->shutdown = (dm_core_shutdown_fn)(void *)GetProcAddress(m, DM_EXPORT_CORE_SHUTDOWN);
    out->unhook = (dm_core_unhook_fn)(void *)GetProcAddress(m, DM_EXPORT_CORE_UNHOOK);
    out->exit = (dm_core_exit_fn)(void *)GetProcAddress(m, DM_EXPORT_CORE_EXIT);
    if (!out->init || !out->frame || !out->shutdown) {
        FreeLibrary(m);
        snprintf(why, why_size, "core is missing exports");
        return false;
    }
    return true;
}

/* Makes the bound core the running one and calls its dm_core_init; true when
 * it started (its UI entry is then published). Otherwise failed_line (when
 * given) is logged, and a refused core is freed without dm_core_shutdown;
 * one that faulted is retired, since it may have left hooks behind half-way
 * through its start. */
bool start_core(const core_entries &e, uint32_t generation, const char *failed_line)
{
    core_module = e.module;
    core_init = e.init;
    core_frame = e.frame;
    core_shutdown = e.shutdown;
    core_unhook = e.unhook;
    core_exit = e.exit;
    core_loaded_generation = generation;
    int32_t result = 0;
    bool completed = host_guarded([&] { result = core_init(&host_api); }, "[host] core init faulted (0x%08lx)");
    if (completed && result != 0) {
        set_ui_entry((dm_core_ui_fn)(void *)GetProcAddress(e.module, DM_EXPORT_CORE_UI));
        return true;
    }
    if (failed_line)
        host_log("%s", failed_line);
    if (completed) {
        core_shutdown = nullptr; // refused: a core that never started is not stopped
        host_core_unload();
    } else {
        retire_faulted_core();
    }
    return false;
}

/* Starts the core of copy *generation again in a fresh image: its copy
 * mapped anew or, when that copy is still mapped (the core pinned itself, so
 * its globals are spent), copied under the next number first (*generation
 * becomes that number). A copy that did not start is deleted. */
bool start_again(uint32_t *generation, char *why, size_t why_size)
{
    char copy[DM_PATH_MAX];
    copy_path(*generation, copy, sizeof copy);
    if (dm_module_loaded(copy)) {
        char fresh[DM_PATH_MAX];
        uint32_t next = next_copy(fresh, sizeof fresh);
        if (!copy_core(copy, fresh)) {
            snprintf(why, why_size, "copy core failed (%lu)", GetLastError());
            return false;
        }
        *generation = next;
        snprintf(copy, sizeof copy, "%s", fresh);
    }
    core_entries e;
    if (!map_core(copy, &e, why, why_size)) {
        delete_copy(*generation);
        return false;
    }
    if (!start_core(e, *generation, nullptr)) {
        delete_copy(*generation);
        snprintf(why, why_size, "init failed");
        return false;
    }
    return true;
}

/* The core of copy `generation`, stopped for a new core whose start failed,
 * started again: its dm_core_init reads the reload blocks that its own
 * dm_core_shutdown has just written. One line either way. */
void hand_back(uint32_t generation)
{
    char why[64];
    if (start_again(&generation, why, sizeof why))
        host_log("[host] previous core started again (generation %u)", generation);
    else
        host_log("[host] previous core could not be started again: %s; no core loaded", why);
}

/* Loads the core file when it is not the one last acted on (by write time
 * and size). settle: only a file that is unchanged since the previous poll
 * (one still being copied in changes between two polls), as the frame's
 * poll asks; the start loads at once. The running core is stopped only for
 * a new file that is a core and is mapped with its exports bound, so a bad
 * file (a half-copied one, a 32-bit build, another DLL) leaves it running.
 *
 * The order of a reload: the new copy is checked, mapped and bound while
 * the running core goes on; then the running core stops (its
 * dm_core_shutdown writes the reload blocks, its library is freed, its copy
 * stays on disk) and the new core's dm_core_init reads the blocks. When that
 * init fails (a build for another host API refuses before it reads
 * anything), the previous core is started again from its copy (hand_back),
 * so its init reads the blocks it has just written; only when that fails
 * too is there no core. The copy of the core before is deleted once a core
 * has started in its place. */
void core_load(bool settle)
{
    char file[DM_PATH_MAX], copy[DM_PATH_MAX], line[128];
    snprintf(file, sizeof file, "%score\\drovemark_core.dll", host_base_dir);
    core_file_look now;
    if (!look_at(file, &now)) {
        core_seen_valid = false; // no file: a running core stays
        return;
    }
    bool settled = core_seen_valid && same_look(core_seen, now);
    core_seen = now;
    core_seen_valid = true;
    if (core_handled_valid && same_look(core_handled, now))
        return;
    if (settle && !settled)
        return;
    // A file that fails is not tried again until it changes; a copy that
    // found it in use or changing forgets it again, for the next polls.
    core_handled = now;
    core_handled_valid = true;

    // 1. A numbered copy.
    uint32_t numbered = core_generation;
    uint32_t generation = next_copy(copy, sizeof copy);
    if (!copy_core(file, copy)) {
        DWORD error = GetLastError();
        bool full = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
        if (full || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
            // Open elsewhere without sharing (a copy tool, a scanner), or no
            // room for the copy: the next polls try again, under the same
            // number, until it can be made.
            core_handled_valid = false;
            core_generation = numbered;
            if (!core_retry_said) {
                if (full)
                    snprintf(line, sizeof line, "copy core failed (%lu); deleted the partial copy, trying again",
                             error);
                else
                    snprintf(line, sizeof line, "core file in use (%lu), trying again", error);
                not_loaded(line);
            }
            core_retry_said = true;
            return;
        }
        core_retry_said = false;
        snprintf(line, sizeof line, "copy core failed (%lu)", error);
        not_loaded(line);
        return;
    }
    core_retry_said = false;
    core_file_look after;
    if (!look_at(file, &after) || !same_look(after, now)) {
        dm_file_delete(copy); // written to while it was copied: the next polls look again
        core_handled_valid = false;
        return;
    }

    // 2. The copy is checked, mapped and bound beside the running core.
    char why[64];
    if (!copy_is_core(copy, why, sizeof why)) {
        dm_file_delete(copy);
        snprintf(line, sizeof line, "core file is not a usable core (%s)", why);
        not_loaded(line);
        return;
    }
    core_entries e;
    if (!map_core(copy, &e, why, sizeof why)) {
        dm_file_delete(copy);
        not_loaded(why);
        return;
    }

    // 3. The running core stops; its copy stays until a core has started.
    uint32_t previous = core_module ? core_loaded_generation : 0;
    uint32_t before = core_loaded_generation;
    host_core_unload();

    // 4. The new core starts, or the previous one again.
    if (start_core(e, generation, "[host] core init failed")) {
        if (before)
            delete_copy(before);
        host_log("[host] core generation %u loaded%s", generation,
                 core_ui ? "" : " (no dm_core_ui: overlay draws nothing from the core)");
        return;
    }
    delete_copy(generation);
    if (previous)
        hand_back(previous);
    else if (before)
        delete_copy(before);
}

} // namespace

/* ---- calls ---- */

void host_core_load() { core_load(false); }

void host_core_frame()
{
    if (host_frame.seconds >= next_poll) {
        next_poll = host_frame.seconds + 0.5;
        core_load(true);
    }
    if (!core_module || !core_frame)
        return;
    if (host_guarded([] { core_frame(&host_frame); },
                     "[host] core frame faulted (0x%08lx); core disabled until next build"))
        return;
    retire_faulted_core();
}

bool host_core_ui_call(float width, float height, uint32_t ui_mode)
{
    if (!core_ui)
        return false;
    dm_ui_frame_args args = {};
    host_ui_fill_args(&args);
    args.width = width;
    args.height = height;
    args.ui_mode = ui_mode;
    // What the core may leave open when it faults (windows, pushed styles,
    // fonts) is closed again from this saved state.
    ImGuiErrorRecoveryState saved;
    ImGui::ErrorRecoveryStoreState(&saved);
    dm_core_ui_fn ui = core_ui;
    if (host_guarded([&] { ui(&args); }, "[host] core ui faulted (0x%08lx); core UI disabled until next build"))
        return true;
    core_ui = nullptr; // host_lock is held by the caller
    ImGui::ErrorRecoveryTryToRecoverState(&saved);
    return false;
}

int host_core_ui_state()
{
    if (!core_module)
        return 0;
    return core_ui ? 2 : 1;
}
