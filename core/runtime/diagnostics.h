/* The diagnostic commands (pos, threads, config, peek, memrec, watch, cmp)
 * and their work in the "watch" frame step. diagnostics.cpp. */
#pragma once
#include <stdint.h>
#include "dm_api.h"

void cmd_threads();
void cmd_config();
/* "peek <va> [+offset ...]" and "memrec <secs> <file name>", checked by their rows */
void cmd_peek(const struct cmd_call &call);
void cmd_memrec(const struct cmd_call &call);
void cmd_watch(bool on);
void cmd_cmp();
void log_vehicle_debug(const char *label, uint64_t vehicle);

/* The "watch" step: the watch's change lines, then the recorder's sample. */
void watch_tick();
void memrec_sample(double now);
/* The core stops (a reload, the game's exit): a running recording is closed
 * and said. */
void memrec_stop();
