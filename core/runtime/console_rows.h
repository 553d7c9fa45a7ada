/* The console's command table as one list, so that code that cannot link
 * the handlers (the fuzz target of console lines) takes the same rows: each
 * row is CMD_ROW(word, kind, handler, usage, args, builds), with the
 * columns of cmd_row (base/cmd_table.h; args: CMD_ARGS(...) of
 * base/cmd_args.h, {} for none, CMD_FAMILY() for a family's row). core/runtime/dispatcher.cpp defines CMD_ROW
 * to build cmd_rows from it, with its handlers; another user defines
 * CMD_ROW to take the columns it needs, expands CMD_CONSOLE_ROWS, and
 * undefines CMD_ROW.
 *
 * A line no row takes answers with the forms of the rows of its first word
 * (the usage column; null: the word) when there are any, else with
 * "unknown command"; a line whose arguments its row's do not take answers
 * with those forms or the word refused, and its handler never runs. The
 * bounds the rows name come from pure headers, which the fuzz target
 * includes too. Order matters: the first match wins. The rows that run on any game build
 * come first, in the order the refusal on another build names them. A
 * family of sub-commands is one row whose handler runs the family's own
 * rows, kept in its subsystem. */
#pragma once

#define CMD_CONSOLE_ROWS \
    CMD_ROW("ping", CMD_EXACT, [](call) { core_log("[core] pong"); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("pos", CMD_EXACT, [](call c) { log_telemetry_pos(c.info); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("build", CMD_EXACT, [](call) { game_build_report(); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("threads", CMD_EXACT, [](call) { cmd_threads(); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("net", CMD_WORD_DEFAULT, [](call c) { cmd_net(c.line, c.info); }, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_ANY_BUILD_FAMILY) \
    CMD_ROW("config", CMD_EXACT, [](call) { cmd_config(); }, nullptr, {}, CMD_ANY_BUILD_FAMILY) \
    CMD_ROW("config reload", CMD_EXACT, [](call) { config_load(); auto_connect_reload(); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("config refresh", CMD_EXACT, [](call) { config_refresh(); }, nullptr, {}, CMD_ANY_BUILD) \
    CMD_ROW("update", CMD_WORD, cmd_update, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_ANY_BUILD_FAMILY) \
    CMD_ROW("local", CMD_EXACT, [](call c) { cmd_local(c.info); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("spawn", CMD_WORD_DEFAULT, cmd_spawn, "spawn [metres]", \
            CMD_ARGS(CMD_FLOAT(CMD_OPTIONAL, -VCMD_METRES_MAX, VCMD_METRES_MAX, " m")), CMD_SUPPORTED_BUILD) \
    CMD_ROW("despawn", CMD_EXACT, [](call) { spawn_despawn(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("trailer", CMD_EXACT, [](call) { spawn_trailer(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("trailer off", CMD_EXACT, [](call) { cmd_trailer_off(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("info", CMD_EXACT, [](call) { cmd_info(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("cargodump", CMD_EXACT, [](call) { cmd_cargodump(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("peek", CMD_WORD, cmd_peek, "peek <0x14... address> [+offset ...]", \
            CMD_ARGS(CMD_HEX(0, GAME_PREFERRED_BASE, 18446744073709551615.0, nullptr), CMD_OFFSETS(PEEK_MAX_HOPS)), \
            CMD_SUPPORTED_BUILD) \
    CMD_ROW("traffic", CMD_WORD, [](call c) { cmd_traffic(c.info, c.rest); }, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvspawn", CMD_WORD, cmd_rvspawn, "rvspawn [peek|a|b|c]", CMD_ARGS(CMD_CHOICE(CMD_OPTIONAL, "peek|a|b|c")), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvdespawn", CMD_WORD, cmd_rvdespawn, "rvdespawn [all|n]", \
            CMD_ARGS(CMD_INT(CMD_OPTIONAL, 0, DM_RV_SLOTS - 1, "all")), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvinfo", CMD_EXACT, [](call) { cmd_rvinfo(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvvel", CMD_PREFIX, cmd_rvvel, "rvvel [on|off]", CMD_ARGS(CMD_ONOFF(CMD_OPTIONAL)), CMD_SUPPORTED_BUILD) \
    CMD_ROW("remote", CMD_WORD, cmd_remote, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvmove", CMD_PREFIX, cmd_rvmove, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvstep", CMD_PREFIX, cmd_rvstep, "rvstep auto|on|off", CMD_ARGS(CMD_CHOICE(0, "auto|on|off")), CMD_SUPPORTED_BUILD) \
    CMD_ROW("rvclock", CMD_PREFIX, cmd_rvclock, "rvclock [on|off]", CMD_ARGS(CMD_ONOFF(CMD_OPTIONAL)), CMD_SUPPORTED_BUILD) \
    CMD_ROW("weather", CMD_WORD, cmd_weather, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("roadevents", CMD_WORD, cmd_roadevents, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("clock", CMD_WORD, cmd_clock, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("memrec", CMD_WORD, cmd_memrec, "memrec <secs> <file name>", \
            CMD_ARGS(CMD_FLOAT(0, MEMREC_SECONDS_MIN, MEMREC_SECONDS_MAX, " s"), CMD_TEXT(CMD_BARE, MEMREC_NAME_MAX, nullptr)), \
            CMD_SUPPORTED_BUILD) \
    CMD_ROW("model", CMD_WORD, [](call c) { if (cmd_model(c.rest)) draw_hook_ask(DRAW_HOOK_FOR_PROPS_COMMAND); }, nullptr, \
            CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("gps", CMD_WORD, cmd_gps, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("cam", CMD_WORD, cmd_cam, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("nametags", CMD_WORD, cmd_nametags, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("job", CMD_WORD, [](call c) { cmd_job(c.rest, c.info); }, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("damage", CMD_EXACT, [](call) { cmd_damage(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("repair", CMD_WORD, cmd_repair, "repair [fixable] [truck] [trailer] [cargo]", \
            CMD_ARGS(CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS), CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS), \
                     CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS), CMD_CHOICE(CMD_OPTIONAL, DAMAGE_REPAIR_WORDS)), \
            CMD_SUPPORTED_BUILD) \
    CMD_ROW("watch on", CMD_EXACT, [](call) { cmd_watch(true); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("watch off", CMD_EXACT, [](call) { cmd_watch(false); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("cmp", CMD_EXACT, [](call) { cmd_cmp(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("flags", CMD_WORD, cmd_flags, "flags <hex light word> | flags off", \
            CMD_ARGS(CMD_HEX(0, 0, 4294967295.0, "off")), CMD_SUPPORTED_BUILD) \
    CMD_ROW("wheeldbg", CMD_EXACT, [](call) { cmd_wheeldbg(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("steer flip", CMD_EXACT, [](call) { cmd_steer_flip(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("move", CMD_WORD_DEFAULT, cmd_move, nullptr, CMD_ARGS(CMD_FAMILY()), CMD_SUPPORTED_BUILD) \
    CMD_ROW("hook on", CMD_EXACT, [](call) { hook_install_draw(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("hook off", CMD_EXACT, [](call) { hook_remove_all(); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("shadow on", CMD_EXACT, [](call) { hook_shadows(true); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("shadow off", CMD_EXACT, [](call) { hook_shadows(false); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("defdump", CMD_WORD_DEFAULT, cmd_defdump, "defdump [file]", CMD_ARGS(CMD_TEXT(CMD_OPTIONAL, DM_PATH_LEN_MAX, nullptr)), \
            CMD_SUPPORTED_BUILD) \
    CMD_ROW("spawnlist", CMD_WORD, cmd_spawnlist, "spawnlist <file> [metres right]", \
            CMD_ARGS(CMD_NAME(0, DM_PATH_LEN_MAX), CMD_FLOAT(CMD_OPTIONAL, -VCMD_METRES_MAX, VCMD_METRES_MAX, " m")), \
            CMD_SUPPORTED_BUILD) \
    CMD_ROW("spawnmode clone", CMD_EXACT, [](call) { cmd_spawnmode(true); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("spawnmode share", CMD_EXACT, [](call) { cmd_spawnmode(false); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("collide on", CMD_EXACT, [](call) { cmd_collide(true); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("collide off", CMD_EXACT, [](call) { cmd_collide(false); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("tick on", CMD_EXACT, [](call) { cmd_tick(true); }, nullptr, {}, CMD_SUPPORTED_BUILD) \
    CMD_ROW("tick off", CMD_EXACT, [](call) { cmd_tick(false); }, nullptr, {}, CMD_SUPPORTED_BUILD)
