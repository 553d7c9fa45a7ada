/* What the props subsystem (the game's own models, placed and shared
 * through the server) offers the rest of the core: its life cycle, its frame
 * step, its draw pass and its console command. */
#pragma once
#include <stdint.h>
#include "dm_api.h"

/* life cycle */
void props_init(const dm_host_api *api);
void props_shutdown();

/* frame step "props" */
bool props_tick(const dm_frame_info *info); /* true when the draw hook is needed */
/* Inside the game's draw call (the draw detour), with its draw context. */
void props_draw(uint64_t context);

/* console: the "model" family, its rows in match order (cmd_table.h) */
/* True when a row took the text and ran (the dispatcher then asks for the
 * draw hook); false when the line was answered with its usage or refusal. */
bool cmd_model(const char *rest);
extern const struct cmd_row cmd_model_rows[];
extern const int cmd_model_row_count;
bool props_any_live();
