// The status snapshot: the game thread builds it from the network client ten
// times a second (with the frame rate) and publishes it under a lock; the
// render thread's windows copy it.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "net/net.h"
#include "ui/ui_internal.h"

namespace {

// Guards published_status and status_generation: the game thread writes both under the exclusive
// lock, and readers copy them under the shared lock.
SRWLOCK ui_status_lock = SRWLOCK_INIT;
ui_status published_status;
// Counts the snapshots published; 0 means none yet, and ui_status_copy then hands out a zeroed
// snapshot.
uint32_t status_generation;
double status_due, fps_time;
uint64_t fps_frame;
float fps_value;

const ui_net_source default_source = {
    net_is_open, net_our_player_id, net_status_line, net_list_players, net_player_name, net_get_connection,
    net_get_kick_info,
};
const ui_net_source *net_source = &default_source;

} // namespace

void ui_set_net_source(const ui_net_source *source) { net_source = source ? source : &default_source; }
const ui_net_source *ui_net() { return net_source; }

void ui_status_reset()
{
    // With status_due at 0 the first update publishes at once. With fps_time at 0 the first
    // one-second window only sets its start, so fps_value stays 0 until a second window closes.
    status_due = fps_time = 0;
    fps_frame = 0;
    fps_value = 0;
}

void ui_status_update(const dm_frame_info *info)
{
    double t = info->seconds;
    uint64_t n = info->frame;
    // Rate over windows of at least one second: frames 600 to 660 across t=4.0 to 5.0 give 60.
    if (t - fps_time >= 1.0) {
        if (fps_time > 0)
            fps_value = (float)((double)(n - fps_frame) / (t - fps_time));
        fps_time = t;
        fps_frame = n;
    }
    if (t < status_due)
        return;
    // An update at t=5.03 makes the next one due at 5.13, so there are at most ten snapshots a
    // second at any frame rate.
    status_due = t + 0.1;
    const ui_net_source *src = net_source;
    ui_status s;
    memset(&s, 0, sizeof s);
    s.net_active = src->is_open() ? 1 : 0;
    s.own_id = src->our_id();
    const char *line = src->status_line();
    snprintf(s.status, sizeof s.status, "%s", line ? line : "");
    int count = src->list_players(s.ids, DM_UI_MAX_PLAYERS);
    // A negative count becomes 0, and a count above DM_UI_MAX_PLAYERS is cut to it.
    s.player_count = count < 0 ? 0 : count > DM_UI_MAX_PLAYERS ? DM_UI_MAX_PLAYERS : count;
    for (int i = 0; i < s.player_count; i++) {
        const char *name = src->player_name(s.ids[i]);
        snprintf(s.names[i], sizeof s.names[i], "%s", name && name[0] ? name : "?");
    }
    s.fps = fps_value;
    net_connection conn;
    memset(&conn, 0, sizeof conn);
    if (src->get_connection(&conn)) {
        s.has_server = 1;
        snprintf(s.host, sizeof s.host, "%s", conn.host);
        s.port = conn.port;
        snprintf(s.name, sizeof s.name, "%s", conn.name);
    }
    // The wall-clock tick in milliseconds, which ui_status_fresh compares with the current tick.
    s.tick = GetTickCount64();
    AcquireSRWLockExclusive(&ui_status_lock);
    published_status = s;
    status_generation++;
    ReleaseSRWLockExclusive(&ui_status_lock);
}

uint32_t ui_status_copy(ui_status *out)
{
    AcquireSRWLockShared(&ui_status_lock);
    uint32_t g = status_generation;
    if (g)
        *out = published_status;
    ReleaseSRWLockShared(&ui_status_lock);
    if (!g)
        memset(out, 0, sizeof *out);
    return g;
}

uint64_t ui_tick_now() { return GetTickCount64(); }
bool ui_status_fresh(const ui_status *s) { return ui_fresh(s->tick, GetTickCount64()); }
