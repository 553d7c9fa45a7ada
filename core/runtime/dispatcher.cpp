// cmd_run: the core's one console, for cmd.txt lines and the UI's queued
// lines. Logs the line, finds the first matching row of the command table,
// applies the game-build gate of the row, then runs its handler.
//
// A command is one row of runtime/console_rows.h: its word, how the word is
// matched (cmd_table.h), its handler, its form in a usage line, and whether
// it runs on a game build other than the supported one. The refusal on
// another build names the rows that run there.
#include "runtime/auto_connect.h"
#include "base/cmd_table.h"
#include "runtime/console_rows.h"
#include "base/core.h"
#include "base/core_config.h"
#include "runtime/diagnostics.h"
#include "base/game_mem.h"
#include "runtime/hooks.h"
#include "base/plain_text.h"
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

#define CMD_ROW(word, kind, handler, usage, builds) { word, kind, handler, usage, builds },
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
    if (!row) {
        // A known first word with arguments no row takes gets its rows' forms.
        char usage[256];
        if (cmd_usage_of_word(cmd_rows, cmd_row_count, line, usage, sizeof usage))
            core_log("[core] usage: %s", usage);
        else
            core_log("[core] unknown command");
        return 0;
    }
    row->handler({ line, rest, info });
    return 1;
}
