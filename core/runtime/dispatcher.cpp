// cmd_run: the core's one console, for cmd.txt lines and the UI's queued
// lines. Logs the line, finds the first matching row of the command table,
// applies the game-build gate of the row, then runs its handler.
//
// A command is one row of runtime/console_rows.h: its word, how the word is
// matched (cmd_table.h), its handler, its form in a usage line, its
// arguments (cmd_args.h), and whether it runs on a game build other than the
// supported one. The refusal on another build names the rows that run
// there. A line's arguments are checked before its handler runs: a wrong
// one answers with the row's usage line or the word refused, and nothing
// is done.
#include "runtime/auto_connect.h"
#include "base/cmd_table.h"
#include "runtime/console_rows.h"
#include "base/core.h"
#include "base/core_config.h"
#include "runtime/diag_text.h"
#include "runtime/diagnostics.h"
#include "base/game_mem.h"
#include "runtime/hooks.h"
#include "base/plain_text.h"
#include "net/net.h"
#include "online/online.h"
#include "props/props.h"
#include "runtime/runtime.h"
#include "ui/ui.h"
#include "vehicles/vehicle_args.h"
#include "vehicles/vehicles.h"
#include "world/world.h"
#include "world/world_text.h"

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

#define CMD_ROW(word, kind, handler, usage, args, builds) { word, kind, handler, usage, args, builds },
const cmd_row cmd_rows[] = { CMD_CONSOLE_ROWS };
#undef CMD_ROW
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
    char answer[300];
    if (!row) {
        // A known first word with arguments no row takes gets its rows' forms.
        if (cmd_usage_of_word(cmd_rows, cmd_row_count, line, answer, sizeof answer))
            core_log("[core] usage: %s", answer);
        else
            core_log("[core] unknown command");
        return 0;
    }
    cmd_args args;
    switch (cmd_check(cmd_rows, cmd_row_count, row, rest, &args, answer, sizeof answer)) {
    case CMD_ARGS_OK: break;
    case CMD_ARGS_USAGE: core_log("[core] usage: %s", answer); return 0;
    case CMD_ARGS_REFUSED: core_log("[core] %s", answer); return 0;
    }
    row->handler({ line, rest, info, &args });
    return 1;
}
