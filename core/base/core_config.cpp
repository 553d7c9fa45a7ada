// config.ini for the core: the settings in force (core_config), the readers
// and the single-key writer of the UI, the join path and the server list,
// and the line that says a refused value.
// The file is read as every player's file is, as UTF-8 (dm_player_file.h:
// a line in the ANSI code page converted), and written whole through
// config.ini.new, which replaces it in one move (dm_file_replace.h): a
// reader on another thread sees the old file or the new one.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/core.h"
#include "base/core_config.h"
#include "dm_player_file.h"
#include "dm_file.h"
#include "dm_file_replace.h"

client_config core_config;
bool core_remote_mode_by_command;

namespace {

SRWLOCK config_lock = SRWLOCK_INIT;

/* The text into "config.ini.new", moved over config.ini
 * (dm_file_replace.h): nothing is left behind when it fails, and config.ini
 * keeps every byte. Under config_lock. */
bool config_store(const char *path, const char *tmp, const char *text, size_t len)
{
    dm_replace_error why;
    if (dm_file_replace(path, tmp, text, len, 0, &why))
        return true;
    core_log("[core] config: can't write %s (error %lu); it stays as it was", path, (unsigned long)why.code);
    return false;
}

/* Writes config.ini anew under the lock, as UTF-8: with key set to value
 * when key is given, else only when the file is UTF-16. *was is the encoding
 * the file had. */
bool config_rewrite(const char *key, const char *value, int *was)
{
    char path[DM_PATH_MAX], tmp[DM_PATH_MAX];
    if (!core_path(path, sizeof path, "config.ini") || !core_path(tmp, sizeof tmp, "config.ini.new"))
        return false;
    AcquireSRWLockExclusive(&config_lock);
    config_file f = {};
    bool ok = false;
    // A missing file is an empty one; one that cannot be read, or that is
    // longer than can be read, is never replaced by a part of it. A line in
    // the ANSI code page is written back byte for byte (it reads the same).
    bool read = config_file_read_bytes(path, CONFIG_FILE_MAX, nullptr, &f);
    if (!read && dm_file_attributes(path) == INVALID_FILE_ATTRIBUTES)
        read = config_file_decode((const uint8_t *)"", 0, &f);
    *was = f.encoding;
    bool utf16 = f.encoding == CONFIG_UTF16LE || f.encoding == CONFIG_UTF16BE;
    if (read && !f.cut) {
        if (!key) {
            ok = !utf16 || config_store(path, tmp, f.text, f.len);
        } else {
            // The UTF-8 byte-order mark stays when the file had one.
            const size_t mark = 3;
            size_t room = config_text_set_room(f.len, key, value);
            char *text = (char *)malloc(mark + room);
            long n = text ? config_text_set(f.text, f.len, key, value, text + mark, room) : -1;
            size_t from = f.encoding == CONFIG_UTF8_BOM ? 0 : mark;
            if (text)
                memcpy(text, "\xEF\xBB\xBF", mark);
            ok = n >= 0 && config_store(path, tmp, text + from, mark - from + (size_t)n);
            free(text);
        }
    }
    config_file_free(&f);
    ReleaseSRWLockExclusive(&config_lock);
    return ok;
}

void say_converted(int was, bool ok)
{
    if (was == CONFIG_UTF16LE || was == CONFIG_UTF16BE)
        core_log(ok ? "[core] config: config.ini was %s; written back as UTF-8, every line kept"
                    : "[core] config: config.ini is %s; read, but it could not be written back as UTF-8",
                 config_encoding_name(was));
}

} // namespace

bool config_each_setting(void (*fn)(const char *key, const char *value, void *ctx), void *ctx)
{
    if (!core_api)
        return false;
    char path[DM_PATH_MAX];
    config_file f = {};
    if (!core_path(path, sizeof path, "config.ini") || !config_file_read(path, &f)) {
        config_file_free(&f);
        return false;
    }
    char line[CONFIG_LINE_MAX];
    size_t pos = 0;
    bool nul;
    while (config_file_next(&f, &pos, line, sizeof line, &nul)) {
        char *k, *v;
        if (!nul && config_split_line(line, &k, &v))
            fn(k, v, ctx);
    }
    config_file_free(&f);
    return true;
}

bool config_get_last(const char *key, char *out, size_t size)
{
    if (size == 0)
        return false;
    struct last {
        const char *key;
        char *out;
        size_t size;
        bool found;
    } l = { key, out, size, false };
    out[0] = 0;
    config_each_setting(
        [](const char *k, const char *value, void *ctx) {
            last *p = (last *)ctx;
            if (!config_key_equal(k, p->key))
                return;
            dm_utf8_copy(p->out, p->size, value, p->size - 1);
            p->found = true;
        },
        &l);
    return l.found;
}

void config_say_refused(const char *key, const char *value, const config_refusal *why)
{
    core_log("[core] config: %s = '%s' refused (%s); using %s", key, value, why->rule, why->used);
}

bool config_set(const char *key, const char *value)
{
    if (!core_api)
        return false;
    int was = CONFIG_UTF8;
    // A CR or LF would split the line and a blank key can never be read back.
    bool ok = config_set_allowed(key, value) && config_rewrite(key, value, &was);
    core_log("[core] ui: config %s = %s%s", key ? key : "", value ? value : "", ok ? "" : " (write FAILED)");
    say_converted(was, ok);
    return ok;
}

bool config_store_utf8()
{
    if (!core_api)
        return false;
    int was = CONFIG_UTF8;
    bool ok = config_rewrite(nullptr, nullptr, &was);
    say_converted(was, ok);
    return ok;
}

bool config_create(const char *text, size_t len, unsigned long *error)
{
    char path[DM_PATH_MAX], tmp[DM_PATH_MAX];
    *error = ERROR_FILENAME_EXCED_RANGE;
    if (!core_path(path, sizeof path, "config.ini") || !core_path(tmp, sizeof tmp, "config.ini.new"))
        return false;
    dm_replace_error why;
    AcquireSRWLockExclusive(&config_lock);
    bool ok = dm_file_replace(path, tmp, text, len, DM_REPLACE_NEVER_OVER, &why);
    ReleaseSRWLockExclusive(&config_lock);
    *error = why.code;
    return ok;
}
