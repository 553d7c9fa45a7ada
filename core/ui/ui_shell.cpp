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

int percent_of(float size) { return (int)(size * 100.0f + 0.5f); }

/* A flag key of the UI, read line by line as config_load reads the core's
 * keys: on when absent; a value that is not understood (an empty one too)
 * is said and leaves the value before it. */
uint8_t load_flag(const char *key)
{
    struct flag_read {
        const char *key;
        bool on;
    } f = { key, true };
    config_each_value(
        key,
        [](const char *v, void *ctx) {
            flag_read *f = (flag_read *)ctx;
            bool on;
            if (config_flag(v, &on))
                f->on = on;
            else
                core_log("[core] config: %s = '%s' refused (" CONFIG_DIGITS_RULE "); using %d", f->key, v,
                         f->on ? 1 : 0);
        },
        &f);
    return f.on ? 1 : 0;
}

/* ui_scale, read line by line the same way: a whole percentage; one outside
 * the range is taken at its nearer end, and said; anything else (an empty
 * value too) is said and leaves the size before it. */
float load_scale()
{
    float size = 1.0f;
    config_each_value(
        "ui_scale",
        [](const char *v, void *ctx) {
            float *size = (float *)ctx, taken;
            int32_t percent;
            if (!ui_parse_scale_percent(v, &taken)) {
                core_log("[core] config: ui_scale = '%s' refused (" DM_UI_SCALE_RULE "); using %d", v,
                         percent_of(*size));
                return;
            }
            *size = ui_clamp_size(taken);
            if (config_number(v, &percent) && (percent < DM_UI_SCALE_MIN || percent > DM_UI_SCALE_MAX))
                core_log("[core] config: ui_scale = '%s' refused (" DM_UI_SCALE_RULE "); using %d", v,
                         percent < DM_UI_SCALE_MIN ? DM_UI_SCALE_MIN : DM_UI_SCALE_MAX);
        },
        &size);
    return size;
}

/* The UI's settings as config.ini and the settings in force give them: the
 * name and auto-connect as config_load has just read them (and said what it
 * refused or converted), the ui_ keys and the server list from the file (the
 * server list's last line counts, an empty one too: servers.json then). */
void read_settings(ui_settings *out)
{
    char v[256];
    memset(out, 0, sizeof *out);
    dm_utf8_copy(out->player_name, sizeof out->player_name, core_config.name, CONFIG_NAME_MAX);
    out->autoconnect = core_config.autoconnect ? 1 : 0;
    out->toasts_on = load_flag("ui_toasts");
    out->status_line_on = load_flag("ui_statusbar");
    out->ui_size = load_scale();
    if (config_get_last("server_list", v, sizeof v))
        snprintf(out->server_list, sizeof out->server_list, "%s", v);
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
             (unsigned)s.status_line_on, percent_of(s.ui_size), s.server_list);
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
