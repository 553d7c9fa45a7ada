/* The start of a test that links the core's code into the simulated game and
 * calls it directly: a fresh game with its vehicle world, and the core's
 * globals as its init sets them (the image base; the host interface, whose
 * log goes into the captured lines); and a console line run through the
 * core's own table. */
#pragma once
#include <windows.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "log_capture.h"
#include "runtime/runtime.h"
#include "sim/sim_vehicles.h"

namespace fx {

inline void core_linked_setup(dm_host_api &api)
{
    sim::game_reset();
    sim::vehicle_world_install();
    game_base = (uint64_t)(uintptr_t)GetModuleHandleA(nullptr);
    api = { 24, 1, fx::capture_log, "" };
    core_api = &api;
    fx::captured_clear();
}

/* A console line as the dispatcher takes it past its echo and its build
 * gate: its row of the core's table, its arguments checked (a wrong line
 * logs the dispatcher's answer and runs nothing), its handler. */
inline void console(const char *line, const dm_frame_info *info = nullptr)
{
    const char *rest = nullptr;
    const cmd_row *row = cmd_match(cmd_rows, cmd_row_count, line, false, &rest);
    if (!row) {
        core_log("[core] unknown command");
        return;
    }
    char answer[300];
    cmd_args args;
    switch (cmd_check(cmd_rows, cmd_row_count, row, rest, &args, answer, sizeof answer)) {
    case CMD_ARGS_OK: row->handler({ line, rest, info, &args }); break;
    case CMD_ARGS_USAGE: core_log("[core] usage: %s", answer); break;
    case CMD_ARGS_REFUSED: core_log("[core] %s", answer); break;
    }
}

} // namespace fx
