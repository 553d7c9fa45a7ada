/* The vehicle commands' bounds and files: the ranges their rows declare
 * for "spawn", "move" and "spawnlist", where a command's file lies, and the
 * spawn list read from a file. Pure: no windows.h, no game memory;
 * vehicle_commands.cpp acts on the results.
 *
 * Index
 *   bounds       the ranges of the commands' numbers
 *   files        vcmd_path, vcmd_is_own_file
 *   spawn list   spawnlist_read
 */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include "dm_api.h"
#include "dm_config_file.h"
#include "vehicles/look_list.h"

/* ---- bounds ---- */

#define VCMD_METRES_DEFAULT 6.0f  /* "spawn" and "spawnlist" without metres */
#define VCMD_METRES_MAX 1000.0    /* metres of an offset, a circle's radius or a follow distance */
#define VCMD_RADIUS_MIN 2.0       /* a "move circle" radius is more than this */
#define VCMD_FOLLOW_MIN 3.0       /* a "move follow" distance is more than this */
#define VCMD_SPEED_MAX 100.0      /* m/s of a "move circle" */

/* ---- files ---- */

/* The path of a command's file: the name unchanged when it is a full path
 * (dm_path_is_full), else base_dir followed by the name. False when it has
 * more than DM_PATH_LEN_MAX characters or does not fit size. */
bool vcmd_path(char *out, size_t size, const char *base_dir, const char *name);

/* True when the full path (as the system resolved it) names one of the
 * system's own files or folders in base_dir (dm_own_files.h's list): the
 * folder compared without regard to case or to "/" against "\", the name as
 * dm_own_file_name compares it. */
bool vcmd_is_own_file(const char *full_path, const char *base_dir);

/* ---- spawn list ---- */

/* Reads a spawn list from a file's text (dm_config_file.h: any of its
 * encodings, LF, CR LF or CR line ends) into list (LOOK_LIST_MAX entries of
 * LOOK_ENTRY_SIZE bytes back to back, each with its NUL) and returns the
 * count. Each line is taken as every list file's (config_list_next: without
 * its line end and the blanks and tabs at its ends; empty lines, comments
 * and a lone 0x1A skipped); the lines read are counted in *nuls (nuls may
 * be null), and those holding a NUL byte are skipped whole and noted there;
 * lines of LOOK_ENTRY_SIZE characters or more are skipped whole; reading
 * stops after LOOK_LIST_MAX entries. */
int spawnlist_read(const config_file *f, char list[LOOK_LIST_MAX * LOOK_ENTRY_SIZE], config_nul_lines *nuls);
