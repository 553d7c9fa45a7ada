// cmd_run: the core's one console, for cmd.txt lines and the UI's queued
// lines. Logs the line, finds the first matching row of the command table,
// applies the game-build gate of the row, then runs its handler.
//
// A command is one row: its word, how the word is matched (cmd_table.h), its
// handler, and whether it runs on a game build other than the supported one.
// The refusal on another build names the rows that run there. A family of
// sub-commands ("model", "traffic", "job", "net") is one row here whose
// handler runs the family's own rows, kept in its subsystem.
#include "runtime/auto_connect.h"
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/core_config.h"
#include "runtime/diagnostics.h"
#include "base/game_mem.h"
#include "runtime/hooks.h"
#include "net/net.h"
#include "online/online.h"
#include "props/props.h"
#include "runtime/runtime.h"
#include "ui/ui.h"
#include "vehicles/vehicles.h"
#include "world/world.h"

namespace {

void cmd_trailer_off()
{
    if (spawn_trailer_state_value() == SPAWN_NONE)
        core_log("[core] trailer: none");
    else
        trailer_remove("trailer off");
}

void cmd_rvinfo()
{
    bool any = false;
    for (int slot = 0; slot < DM_RV_SLOTS; slot++)
        if (rv_slot_netobj(slot)) {
            any = true;
            rv_info(slot);
        }
    if (!any)
        core_log("[core] rv: none");
}

typedef const cmd_call &call;

} // namespace

// Order matters: the first match wins. The rows that run on any game build
// come first, in the order the refusal on another build names them.
const cmd_row cmd_rows[] = {
    { "ping", CMD_EXACT, [](call) { core_log("[core] pong"); }, CMD_ANY_BUILD },
    { "pos", CMD_EXACT, [](call c) { log_telemetry_pos(c.info); }, CMD_ANY_BUILD },
    { "build", CMD_EXACT, [](call) { game_build_report(); }, CMD_ANY_BUILD },
    { "threads", CMD_EXACT, [](call) { cmd_threads(); }, CMD_ANY_BUILD },
    { "net collide on", CMD_EXACT, [](call) { cmd_collide(true); }, CMD_ANY_BUILD },
    { "net collide off", CMD_EXACT, [](call) { cmd_collide(false); }, CMD_ANY_BUILD },
    { "net", CMD_WORD_DEFAULT, [](call c) { cmd_net(c.line, c.info); }, CMD_ANY_BUILD_FAMILY },
    { "config reload", CMD_EXACT, [](call) { config_load(); auto_connect_reload(); }, CMD_ANY_BUILD },
    { "config refresh", CMD_EXACT, [](call) { config_refresh(); }, CMD_ANY_BUILD },
    { "config", CMD_EXACT, [](call) { cmd_config(); }, CMD_ANY_BUILD_FAMILY },
    { "update", CMD_WORD, [](call c) { cmd_update(c.rest); }, CMD_ANY_BUILD_FAMILY },
    { "local", CMD_EXACT, [](call c) { cmd_local(c.info); } },
    { "spawn", CMD_WORD_DEFAULT, [](call c) { cmd_spawn(c.rest); } },
    { "despawn", CMD_EXACT, [](call) { spawn_despawn(); } },
    { "trailer", CMD_EXACT, [](call) { spawn_trailer(); } },
    { "trailer off", CMD_EXACT, [](call) { cmd_trailer_off(); } },
    { "info", CMD_EXACT, [](call) { cmd_info(); } },
    { "cargodump", CMD_EXACT, [](call) { cmd_cargodump(); } },
    { "peek ", CMD_PREFIX, [](call c) { cmd_peek(c.rest); } },
    { "traffic", CMD_WORD, [](call c) { cmd_traffic(c.info, c.rest); } },
    { "rvspawn", CMD_WORD, [](call c) { cmd_rvspawn(c.rest); } },
    { "rvdespawn", CMD_WORD, [](call c) { cmd_rvdespawn(c.rest); } },
    { "rvinfo", CMD_EXACT, [](call) { cmd_rvinfo(); } },
    { "rvvel", CMD_PREFIX, [](call c) { cmd_rvvel(c.rest); } },
    { "remote", CMD_WORD, [](call c) { cmd_remote(c.rest); } },
    { "rvmove", CMD_PREFIX, [](call c) { cmd_rvmove(c.rest); } },
    { "rvstep", CMD_PREFIX, [](call c) { cmd_rvstep(c.rest); } },
    { "rvclock", CMD_PREFIX, [](call c) { cmd_rvclock(c.rest); } },
    { "weather", CMD_WORD, [](call c) { cmd_weather(c.rest); } },
    { "roadevents", CMD_WORD, [](call c) { cmd_roadevents(c.info, c.rest); } },
    { "clock", CMD_WORD, [](call c) { cmd_clock(c.rest, c.info->seconds); } },
    { "memrec ", CMD_PREFIX, [](call c) { cmd_memrec(c.rest, c.info->seconds); } },
    { "model", CMD_WORD, [](call c) { cmd_model(c.rest); draw_hook_ask(DRAW_HOOK_FOR_PROPS_COMMAND); } },
    { "gps", CMD_WORD, [](call c) { cmd_gps(c.info, c.rest); } },
    { "cam", CMD_WORD, [](call c) { cmd_cam(c.rest); } },
    { "nametags", CMD_WORD, [](call c) { cmd_nametags(c.rest); } },
    { "job", CMD_WORD, [](call c) { cmd_job(c.rest, c.info); } },
    { "damage", CMD_EXACT, [](call) { cmd_damage(); } },
    { "repair", CMD_WORD, [](call c) { cmd_repair(c.rest); } },
    { "watch on", CMD_EXACT, [](call) { cmd_watch(true); } },
    { "watch off", CMD_EXACT, [](call) { cmd_watch(false); } },
    { "cmp", CMD_EXACT, [](call) { cmd_cmp(); } },
    { "flags off", CMD_EXACT, [](call) { cmd_flags_off(); } },
    { "flags ", CMD_PREFIX_SPAWNED, [](call c) { cmd_flags(c.rest); } },
    { "wheeldbg", CMD_EXACT, [](call) { cmd_wheeldbg(); } },
    { "steer flip", CMD_EXACT, [](call) { cmd_steer_flip(); } },
    { "move", CMD_WORD_DEFAULT, [](call c) { cmd_move(c.rest ? c.rest : ""); } },
    { "hook on", CMD_EXACT, [](call) { hook_install_draw(); } },
    { "hook off", CMD_EXACT, [](call) { hook_remove_all(); } },
    { "shadow on", CMD_EXACT, [](call) { hook_shadows(true); } },
    { "shadow off", CMD_EXACT, [](call) { hook_shadows(false); } },
    { "defdump", CMD_WORD_DEFAULT, [](call c) { cmd_defdump(c.rest); } },
    { "spawnlist ", CMD_PREFIX, [](call c) { cmd_spawnlist(c.rest); } },
    { "spawnmode clone", CMD_EXACT, [](call) { cmd_spawnmode(true); } },
    { "spawnmode share", CMD_EXACT, [](call) { cmd_spawnmode(false); } },
    { "collide on", CMD_EXACT, [](call) { cmd_collide(true); } },
    { "collide off", CMD_EXACT, [](call) { cmd_collide(false); } },
    { "tick on", CMD_EXACT, [](call) { cmd_tick(true); } },
    { "tick off", CMD_EXACT, [](call) { cmd_tick(false); } },
};
const int cmd_row_count = (int)(sizeof cmd_rows / sizeof cmd_rows[0]);

int cmd_run(const char *line, const dm_frame_info *info)
{
    core_log("[core] cmd: %s", line);
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(cmd_rows, cmd_row_count, line, spawn_state_value() == SPAWN_SPAWNED, &rest);
    // Another game build takes only the rows allowed there, and of the lines
    // no row takes only those of the families allowed there (they then are
    // unknown, as on this build).
    if (!game_build_ok() && !cmd_other_build_allows(cmd_rows, cmd_row_count, row, line)) {
        char only[128];
        cmd_other_builds_text(cmd_rows, cmd_row_count, only, sizeof only);
        core_log("[core] refused on this game build (only %s)", only);
        return 0;
    }
    if (!row) {
        core_log("[core] unknown command");
        return 0;
    }
    row->handler({ line, rest, info });
    return 1;
}
