// The core's side of the overlay: the UI's life cycle, its settings read at
// start and again whenever config.ini is (`config reload`, `config refresh`),
// and its two entry points. On the render thread ui_run checks that the
// plug-in's Dear ImGui matches this core's, adopts its context, prepares the
// fonts and scale (ui_fonts.cpp) and runs the draw callbacks
// (ui_callbacks.cpp); on the game thread the "ui" step runs the console lines
// the windows queued (ui_commands.cpp), publishes the kick notice
// (ui_notice.cpp) and the status snapshot (ui_status.cpp).
//
// Index
//   the layout check   ui_imgui_matches, ui_set_imgui_layout
//   settings           ui_load_settings, ui_config_reloaded, ui_get_size,
//                      ui_set_size, ui_settings_get, ui_settings_generation
//   life cycle         ui_init, ui_shutdown
//   entry points       ui_run, ui_game_tick
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "dm_utf8.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "base/core.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

/* ---- the layout check ---- */

namespace {

const ui_imgui_layout own_layout = {
    IMGUI_VERSION, sizeof(ImGuiIO), sizeof(ImGuiStyle), sizeof(ImVec2), sizeof(ImVec4), sizeof(ImDrawVert),
    sizeof(ImDrawIdx),
};
const ui_imgui_layout *imgui_layout = &own_layout;
unsigned imgui_mismatch_logged; /* bit 0 the library, bit 1 the context */

// Before the plug-in's context is adopted: this core's Dear ImGui must be
// the version and layout its UI code was compiled for (what
// IMGUI_CHECKVERSION checks; asserts are off, so the result is used), and
// the context must have that layout too: a context of this layout holds a
// pointer to itself in its IO. A core built against another Dear ImGui
// would otherwise write into the plug-in's context with the wrong offsets.
// Nothing is drawn on a mismatch; each reason is logged once per core.
bool ui_imgui_matches(const dm_ui_frame_args *args)
{
    const ui_imgui_layout *l = imgui_layout;
    const char *why = nullptr;
    char text[256];
    if (!ImGui::DebugCheckVersionAndDataLayout(l->version, l->io, l->style, l->vec2, l->vec4, l->vert, l->idx)) {
        snprintf(text, sizeof text,
                 "Dear ImGui %s (ImGuiIO %u, ImGuiStyle %u, ImVec2 %u, ImVec4 %u, ImDrawVert %u, ImDrawIdx %u bytes) "
                 "does not match the library's %s",
                 l->version, (unsigned)l->io, (unsigned)l->style, (unsigned)l->vec2, (unsigned)l->vec4,
                 (unsigned)l->vert, (unsigned)l->idx, ImGui::GetVersion());
        why = text;
    } else {
        ImGuiContext *ctx = (ImGuiContext *)args->imgui_context;
        if (!ctx || ctx->IO.Ctx != ctx)
            why = "the plug-in's Dear ImGui context does not have this core's layout";
    }
    if (!why)
        return true;
    unsigned reason = why == text ? 1u : 2u;
    if (!(imgui_mismatch_logged & reason)) {
        imgui_mismatch_logged |= reason;
        core_log("[core] ui: %s; core UI off", why);
    }
    return false;
}

} // namespace

void ui_set_imgui_layout(const ui_imgui_layout *layout) { imgui_layout = layout ? layout : &own_layout; }

/* ---- settings ---- */

namespace {

ui_settings settings;

/* What one read of config.ini gives the UI: its ui_ keys taken line by
 * line as config_load takes the core's keys (on and 100 % when absent; a
 * value not understood, an empty one too, is said and leaves the value
 * before it; a ui_scale outside its range is taken at its nearer end, and
 * said) and the server list, whose last line counts (an empty one too:
 * servers.json then). */
struct settings_read {
    bool toasts, status_line;
    float size;
    char *server_list;
    size_t list_size;
};

void read_setting(const char *key, const char *value, void *ctx)
{
    settings_read *r = (settings_read *)ctx;
    if (config_key_equal(key, "server_list")) {
        dm_utf8_copy(r->server_list, r->list_size, value, r->list_size - 1);
        return;
    }
    // A refusal names the key as the UI does, whatever its case in the file.
    const char *name;
    bool taken;
    config_refusal why;
    if (config_key_equal(key, "ui_toasts")) {
        name = "ui_toasts";
        taken = config_apply_flag(&r->toasts, value, &why);
    } else if (config_key_equal(key, "ui_statusbar")) {
        name = "ui_statusbar";
        taken = config_apply_flag(&r->status_line, value, &why);
    } else if (config_key_equal(key, "ui_scale")) {
        name = "ui_scale";
        taken = ui_scale_apply(&r->size, value, &why);
    } else {
        return;
    }
    if (!taken)
        config_say_refused(name, value, &why);
}

/* The UI's settings as config.ini and the settings in force give them: the
 * name and auto-connect as config_load has just read them (and said what it
 * refused or converted), the rest from one read of the file. */
void read_settings(ui_settings *out)
{
    memset(out, 0, sizeof *out);
    dm_utf8_copy(out->player_name, sizeof out->player_name, core_config.name, CONFIG_NAME_MAX);
    out->autoconnect = core_config.autoconnect ? 1 : 0;
    settings_read r = { true, true, 1.0f, out->server_list, sizeof out->server_list };
    config_each_setting(read_setting, &r);
    out->toasts_on = r.toasts ? 1 : 0;
    out->status_line_on = r.status_line ? 1 : 0;
    out->ui_size = r.size;
}

// Settings read again on the game thread, taken by the render thread at the
// start of its next frame (reload_lock).
SRWLOCK reload_lock = SRWLOCK_INIT;
ui_settings reloaded;
bool reload_due;
uint32_t generation; // render thread: counts the settings taken
char list_read[sizeof settings.server_list]; // game thread: the server list read last
bool windows_started; // game thread: the windows have started

void ui_load_settings(const dm_host_api *api)
{
    read_settings(&settings);
    memcpy(list_read, settings.server_list, sizeof list_read);
    windows_started = true;
    reload_due = false;
    generation++;
    ui_add_draw_callback(ui_draw_main);
    servers_start(api);
}

// At the start of a render frame: the settings read again, when they were.
void take_reloaded_settings()
{
    AcquireSRWLockExclusive(&reload_lock);
    bool due = reload_due;
    reload_due = false;
    if (due)
        settings = reloaded;
    ReleaseSRWLockExclusive(&reload_lock);
    if (due)
        generation++;
}

} // namespace

void ui_config_reloaded()
{
    if (!windows_started) // the windows' start reads them (and says what it refuses) itself
        return;
    ui_settings s;
    read_settings(&s);
    AcquireSRWLockExclusive(&reload_lock);
    reloaded = s;
    reload_due = true;
    ReleaseSRWLockExclusive(&reload_lock);
    // A server list changed by hand is fetched again at once.
    if (strcmp(s.server_list, list_read) != 0) {
        memcpy(list_read, s.server_list, sizeof list_read);
        servers_request_refresh(true);
    }
}

uint32_t ui_settings_generation() { return generation; }

float ui_get_size() { return settings.ui_size; }

void ui_settings_text(char *out, size_t size)
{
    // Settings read again and not yet taken by the windows are those in
    // force once they are (at the windows' next frame).
    AcquireSRWLockShared(&reload_lock);
    const ui_settings &s = reload_due ? reloaded : settings;
    snprintf(out, size, "ui_toasts %u, ui_statusbar %u, ui_scale %d, server_list '%s'", (unsigned)s.toasts_on,
             (unsigned)s.status_line_on, ui_size_percent(s.ui_size), s.server_list);
    ReleaseSRWLockShared(&reload_lock);
}
void ui_set_size(float size) { settings.ui_size = ui_clamp_size(size); }
ui_settings *ui_settings_get() { return &settings; }

/* ---- life cycle ---- */

void ui_init(const dm_host_api *api)
{
    // Everything below starts fresh with each core load.
    ui_status_reset();
    ui_fonts_reset();
    imgui_mismatch_logged = 0;
    ui_draw_reset();
    ui_notice_reset();
    ui_load_settings(api);
    ui_add_draw_callback(ui_notice_dialog);
}

void ui_shutdown()
{
    windows_started = false;
    servers_stop();
    ui_callbacks_clear();
    ui_commands_clear();
}

/* ---- entry points ---- */

void ui_run(const dm_ui_frame_args *args)
{
    take_reloaded_settings();
    if (!ui_imgui_matches(args))
        return;
    ImGui::SetAllocatorFunctions((ImGuiMemAllocFunc)args->alloc_func, (ImGuiMemFreeFunc)args->free_func,
                                 args->alloc_user_data);
    ImGui::SetCurrentContext((ImGuiContext *)args->imgui_context);
    if (!ui_prepare(args->height))
        return;
    ui_callbacks_run(args);
}

void ui_game_tick(const dm_frame_info *info, int (*run)(const char *, const dm_frame_info *))
{
    static char lines[DM_UI_QUEUE_SLOTS][DM_UI_LINE_MAX]; // game thread only
    int n = ui_commands_take(lines);
    for (int i = 0; i < n; i++)
        if (run)
            run(lines[i], info);
    ui_notice_publish();
    ui_status_update(info);
}
