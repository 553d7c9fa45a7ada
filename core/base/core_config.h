/* config.ini for the core: the settings in force and the single-key access
 * of the UI. core_config.cpp; loading them is the runtime's (config.cpp). */
#pragma once
#include <stddef.h>
#include "base/config_text.h"

extern client_config core_config;
/* The remote mode was set by the "remote" command (kept by "config refresh"). */
extern bool core_remote_mode_by_command;

/* Hands fn the key and value of each line of config.ini that sets one
 * (dm_config_line.h), in file order, empty values too, as UTF-8 (a line in
 * the ANSI code page converted, dm_player_file.h): one read of the file
 * serves every key a reader takes, and it takes them as config_load takes
 * its own: a value understood replaces the one before, one refused is said
 * (config_say_refused) and leaves it. False when config.ini cannot be read.
 * Any thread. */
bool config_each_setting(void (*fn)(const char *key, const char *value, void *ctx), void *ctx);
/* The value of the last line of the key, an empty one too (a key whose
 * empty value means something: server_list), as UTF-8; false when no line
 * has the key. Any thread. */
bool config_get_last(const char *key, char *out, size_t size);
/* Says a value of config.ini that its key refuses: "[core] config: <key> =
 * '<value>' refused (<rule>); using <what is kept>". */
void config_say_refused(const char *key, const char *value, const config_refusal *why);
/* Replaces the first line of the key (drops later ones; every other line
 * kept byte for byte) through config.ini.new; false, with nothing left
 * behind and config.ini as it was, when the file cannot be written. */
bool config_set(const char *key, const char *value);
/* A UTF-16 config.ini written back as UTF-8, every line kept, and said in
 * the log; nothing for any other file. False when that write failed. */
bool config_store_utf8();
/* config.ini made with the text when there is none, through config.ini.new;
 * never over a config.ini that is there. False with the Windows error in
 * *error when it cannot be written whole (no config.ini is left then). */
bool config_create(const char *text, size_t len, unsigned long *error);
