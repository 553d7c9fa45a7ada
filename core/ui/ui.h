/* What the UI subsystem offers the rest of the core: the windows (ui_shell.cpp),
 * name tags and the camera view in the life cycle, the frame and the console.
 * The server list and the updater are the online services' (online.h). */
#pragma once
#include <stddef.h>
#include "dm_api.h"

/* the windows */
void ui_init(const dm_host_api *api);
void ui_shutdown();
void ui_run(const dm_ui_frame_args *args); /* render thread */
/* The UI's settings in force, for the "config" command: "ui_toasts 1,
 * ui_statusbar 1, ui_scale 100, server_list '...'"; right after config.ini
 * was read again, those the windows take at their next frame. */
void ui_settings_text(char *out, size_t size);
/* config.ini was read again (game thread): the windows take its settings
 * (name, auto-connect, server list, ui_ keys) at their next frame. */
void ui_config_reloaded();
/* The "ui" frame step: runs the lines the UI queued through run. */
void ui_game_tick(const dm_frame_info *info, int (*run)(const char *, const dm_frame_info *));

/* name tags and the camera view */
void nametags_init(const dm_host_api *api);
void nametags_shutdown();
void view_snapshot_update(const dm_frame_info *info); /* the "nametags" frame step */
/* the "cam" and "nametags" families (nametags_draw.cpp): the entry and the
 * rows in match order (cmd_table.h) */
void cmd_cam(const struct cmd_call &call);
extern const struct cmd_row cmd_cam_rows[];
extern const int cmd_cam_row_count;
void cmd_nametags(const struct cmd_call &call);
extern const struct cmd_row cmd_nametags_rows[];
extern const int cmd_nametags_row_count;
