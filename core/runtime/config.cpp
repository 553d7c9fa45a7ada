// Loading config.ini: config_load and "config refresh", which hand the
// settings to the network, traffic and the updater, and the reads again of
// a config.ini that was there but could not be read.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "base/core.h"
#include "base/core_config.h"
#include "dm_player_file.h"
#include "dm_env.h"
#include "dm_file.h"
#include "net/net.h"
#include "online/online.h"
#include "runtime/runtime.h"
#include "ui/ui.h"
#include "world/world.h"

namespace {

// config.ini is there but could not be read (another program holds it
// without sharing): the defaults are in force until a read succeeds.
bool unread;
unsigned long unread_error; // the error said last
bool reading_again;         // an auto-connect attempt's read: an error said already is not said again

void default_name(char *out, size_t size)
{
    if (!dm_computer_name(out, size, CONFIG_NAME_MAX))
        snprintf(out, size, "player");
}

/* The default config.ini of a first start, with the line ends Notepad
 * writes. Said only once it is there whole; a start that cannot write it
 * uses the defaults, and a later start writes them. */
void write_defaults(const char *path, const char *name)
{
    char text[4096], file[2 * sizeof text];
    int n = config_default_text(text, sizeof text, CONFIG_DEFAULT_PORT, CONFIG_NAME_MAX, name);
    if (n < 0)
        return;
    size_t len = 0;
    for (int i = 0; i < n; i++) {
        if (text[i] == '\n')
            file[len++] = '\r';
        file[len++] = text[i];
    }
    unsigned long error = 0;
    if (config_create(file, len, &error))
        core_log("[core] config: wrote defaults to %s (set `server` to play online)", path);
    else
        core_log("[core] config: can't write the defaults to %s (error %lu); using them until it can be written",
                 path, error);
}

/* The settings in force handed to their users, whether they came from the
 * file or are the defaults (no file, or one that cannot be read): a key
 * without a line has its default, for every user alike. */
void hand_over()
{
    net_set_interp_mode(core_config.sync);
    traffic_set_config_mode(core_config.traffic_local ? 0 : 1);
    update_configure(core_config.update_url, core_config.auto_update);
    ui_config_reloaded();
}

/* config.ini read into core_config (which holds the defaults): its
 * settings applied and what it refuses or converts said. False when there
 * is no file to read, or one that cannot be read (said; the defaults are
 * then in force, and a missing file gets them written). */
bool read_file(const char *name)
{
    char path[DM_PATH_MAX];
    if (!core_path(path, sizeof path, "config.ini"))
        return false;
    config_file f = {};
    bool read = config_file_read(path, &f);
    unsigned long error = read ? 0 : GetLastError();
    if (!read && dm_file_attributes(path) != INVALID_FILE_ATTRIBUTES) {
        // There but not readable: kept as it is, never written over with
        // the defaults, and read again at `config reload` and at the next
        // auto-connect attempt.
        config_file_free(&f);
        if (!reading_again || !unread || error != unread_error)
            core_log("[core] config: can't read %s (error %lu); using the defaults until `config reload`", path,
                     error);
        unread = true;
        unread_error = error;
        return false;
    }
    unread = false;
    if (!read) {
        config_file_free(&f);
        if (dm_file_attributes(path) == INVALID_FILE_ATTRIBUTES)
            write_defaults(path, name);
        return false;
    }
    if (f.cut)
        core_log("[core] config: config.ini is longer than %u bytes; only its first %u are read", CONFIG_FILE_MAX, CONFIG_FILE_MAX);
    char line[CONFIG_LINE_MAX];
    size_t pos = 0;
    bool nul;
    config_nul_lines nuls = {};
    for (size_t at = 0; config_file_next(&f, &pos, line, sizeof line, &nul); at = pos) {
        // A line with a NUL byte is no setting, whatever it would set; said
        // once the file is read (a comment is nothing to say).
        config_nul_count(&nuls, nul && !config_line_is_comment(line), line, strlen(line));
        char *key, *value;
        if (nul || !config_split_line(line, &key, &value))
            continue;
        if (config_file_line_ansi(&f, at))
            core_log("[core] config: %s is not UTF-8; read in the ANSI code page (%u) as '%s'", key, GetACP(), value);
        config_refusal why;
        if (!config_apply(&core_config, key, value, &why))
            config_say_refused(key, value, &why);
    }
    config_nul_say(&nuls, "config.ini", core_log, "[core] config: ");
    bool utf16 = f.encoding == CONFIG_UTF16LE || f.encoding == CONFIG_UTF16BE;
    config_file_free(&f);
    if (utf16)
        config_store_utf8();
    return true;
}

} // namespace

void config_load()
{
    char name[CONFIG_NAME_MAX + 1];
    default_name(name, sizeof name);
    config_defaults(&core_config, name);
    core_remote_mode_by_command = false;
    bool read = read_file(name);
    // The settings in force reach their users whether they came from the
    // file or are the defaults.
    hand_over();
    if (read)
        core_log("[core] config: server '%s' port %u name '%s' autoconnect %s remote_mode %s sync %d",
                 core_config.server, (unsigned)core_config.port, core_config.name,
                 core_config.autoconnect ? "on" : "off", core_config.remote_mode_rv ? "rv" : "clone",
                 net_interp_mode());
}

void config_refresh()
{
    bool by_command = core_remote_mode_by_command;
    bool rv = core_config.remote_mode_rv;
    config_load();
    if (by_command) {
        core_config.remote_mode_rv = rv;
        core_remote_mode_by_command = true;
    }
}

bool config_unread() { return unread; }

bool config_read_again()
{
    reading_again = true;
    config_refresh();
    reading_again = false;
    return !unread;
}
