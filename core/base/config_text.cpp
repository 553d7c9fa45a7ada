/*
 * Turns config.ini values into a client_config and back into text. config_defaults resets every
 * setting, and config_apply then changes one key at a time; a refused value keeps the old setting
 * and fills config_refusal with the rule and the value still in use. config_default_text renders
 * the starting file. The single-key write goes through config_set_allowed, config_text_set_room
 * for the buffer size and config_text_set, which uses config_line_sets_key to find the line to
 * replace; core_config.cpp calls them in that order.
 */
#include "base/config_text.h"
#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include "dm_config_file.h"
#include "dm_utf8.h"

void config_defaults(client_config *cfg, const char *default_name)
{
    // Zeroing leaves server and update_url empty, remote_mode_rv false (clone) and traffic_local
    // false (off) before the other fields get their non-zero defaults.
    memset(cfg, 0, sizeof *cfg);
    cfg->port = CONFIG_DEFAULT_PORT;
    // A null or empty default name falls back to "player"; a longer one is cut to CONFIG_NAME_MAX
    // bytes by dm_utf8_copy.
    dm_utf8_copy(cfg->name, sizeof cfg->name, default_name && default_name[0] ? default_name : "player",
                 CONFIG_NAME_MAX);
    cfg->autoconnect = true;
    cfg->sync = 1;
    cfg->auto_update = true;
}

namespace {

bool refuse(config_refusal *why, const char *rule, const char *used)
{
    // Only the pointer is kept, and every call in this file passes a literal or
    // CONFIG_DIGITS_RULE; used is copied and cut to its buffer.
    why->rule = rule;
    snprintf(why->used, sizeof why->used, "%s", used);
    return false;
}

} // namespace

bool config_apply_flag(bool *flag, const char *value, config_refusal *why)
{
    bool on;
    // The refusal reports the flag still in force as "1" or "0".
    if (!config_flag(value, &on))
        return refuse(why, CONFIG_DIGITS_RULE, *flag ? "1" : "0");
    *flag = on;
    return true;
}

// A key that matches none of the branches falls through to the final return true, so it is neither
// applied nor refused.
bool config_apply(client_config *cfg, const char *key, const char *value, config_refusal *why)
{
    int32_t n;
    if (config_key_equal(key, "server")) {
        // A cut host name would be another host: refused whole.
        if (strlen(value) > CONFIG_SERVER_MAX) {
            char used[sizeof why->used];
            // The refusal quotes the server still in force, or says "no server" when it is empty.
            snprintf(used, sizeof used, "'%s'", cfg->server);
            return refuse(why, "at most 63 characters", cfg->server[0] ? used : "no server");
        }
        snprintf(cfg->server, sizeof cfg->server, "%s", value);
    } else if (config_key_equal(key, "port")) {
        // A non-number, 0 or 70000 is refused; the current port, printed as a number, is reported
        // as kept.
        if (!config_number(value, &n) || n < 1 || n > 65535) {
            char used[16];
            snprintf(used, sizeof used, "%u", (unsigned)cfg->port);
            return refuse(why, "a number 1..65535", used);
        }
        cfg->port = (uint16_t)n;
    } else if (config_key_equal(key, "name")) {
        // Only an empty name is refused here; an over-long one is cut to CONFIG_NAME_MAX bytes by
        // the copy below.
        if (!value[0]) {
            char used[sizeof why->used];
            snprintf(used, sizeof used, "'%s'", cfg->name);
            return refuse(why, "1 to 32 bytes", used);
        }
        dm_utf8_copy(cfg->name, sizeof cfg->name, value, CONFIG_NAME_MAX);
    } else if (config_key_equal(key, "autoconnect")) {
        return config_apply_flag(&cfg->autoconnect, value, why);
    } else if (config_key_equal(key, "remote_mode")) {
        if (!config_key_equal(value, "rv") && !config_key_equal(value, "clone"))
            return refuse(why, "clone or rv", cfg->remote_mode_rv ? "rv" : "clone");
        cfg->remote_mode_rv = config_key_equal(value, "rv");
    } else if (config_key_equal(key, "sync")) {
        char used[16];
        // Built before both checks so that either refusal reports the mode still in force.
        snprintf(used, sizeof used, "%d", (int)cfg->sync);
        if (!config_number(value, &n))
            return refuse(why, CONFIG_DIGITS_RULE, used);
        if (n != 1 && n != 2)
            return refuse(why, "1 or 2", used);
        cfg->sync = n;
    } else if (config_key_equal(key, "traffic")) {
        // "on" is taken as local, so "on" and "local" store the same setting.
        bool local = config_key_equal(value, "local") || config_key_equal(value, "on");
        if (!local && !config_key_equal(value, "off"))
            return refuse(why, "off, local or on", cfg->traffic_local ? "local" : "off");
        cfg->traffic_local = local;
    } else if (config_key_equal(key, "update_url")) {
        // A cut address would be another folder: refused whole.
        if (strlen(value) > CONFIG_URL_MAX)
            return refuse(why, "at most 511 characters", cfg->update_url[0] ? "the address before" : "no updates");
        snprintf(cfg->update_url, sizeof cfg->update_url, "%s", value);
    } else if (config_key_equal(key, "auto_update")) {
        return config_apply_flag(&cfg->auto_update, value, why);
    }
    return true;
}

int config_default_text(char *out, size_t size, unsigned port, int name_max, const char *name)
{
    int n = snprintf(out, size,
        "# drovemark client settings (README.md \"config.ini\"). Edit, then `config reload` in cmd.txt (or restart).\n"
        "# server: IPv4 address or hostname of an drovemark server (empty = don't connect)\n"
        "server = \n"
        "port = %u\n"
        "# name shown to other players (1..%d bytes)\n"
        "name = %s\n"
        "# 1 = join when you're in the game (a profile is loaded), leave on the main menu\n"
        "autoconnect = 1\n"
        "# how remote players are shown: clone (a full copy of a player vehicle, with trailers) or rv (the\n"
        "# game's own convoy remote vehicle: lighter, pushable, no trailers yet)\n"
        "remote_mode = clone\n"
        "# remote smoothing: 1 = fixed 150 ms buffer (default), 2 = adaptive buffer + smoothed corrections (README.md)\n"
        "sync = 1\n"
        "# AI traffic: off (default for the alpha: the game's traffic is held at 0; your own setting comes back\n"
        "# with local) or local (each player sees their own unsynced traffic). A server set to off overrides local.\n"
        "traffic = off\n"
        "# self-updater (README.md \"Updates\"): folder URL that holds manifest.txt (empty = no updates); auto_update 1 = install\n"
        "# new builds by itself, 0 = only tell me (F2 -> Settings has an Install button)\n"
        "update_url = \n"
        "auto_update = 1\n",
        port, name_max, name);
    // A failed or cut snprintf gives -1, so a partial text never comes back with a length.
    return n >= 0 && (size_t)n < size ? n : -1;
}

bool config_line_sets_key(const char *line, const char *key)
{
    while (config_is_blank(*line))
        line++;
    size_t n = strlen(key);
    // Case-insensitive over the key's length; a line that ends first cannot match.
    for (size_t i = 0; i < n; i++)
        if (!line[i] || tolower((unsigned char)line[i]) != tolower((unsigned char)key[i]))
            return false;
    const char *p = line + n;
    while (config_is_blank(*p))
        p++;
    // With key "port": "  Port = 5" matches; "portable = 1" fails because 'a' is not '='; "port"
    // alone fails.
    return *p == '=';
}

bool config_set_allowed(const char *key, const char *value)
{
    // A null key or value, or a CR or LF in either, is refused.
    if (!key || !value || strpbrk(key, "\r\n") || strpbrk(value, "\r\n"))
        return false;
    // The key needs at least one non-blank character.
    for (const char *p = key; *p; p++)
        if (!config_is_blank(*p))
            return true;
    return false;
}

size_t config_text_set_room(size_t len, const char *key, const char *value)
{
    // Example: a 10-byte text with key "port" and value "1" needs 10 + 4 + 1 + 8 = 23 bytes.
    return len + strlen(key) + strlen(value) + 8; // " = ", two CR LF, the NUL
}

long config_text_set(const char *text, size_t len, const char *key, const char *value, char *out, size_t size)
{
    size_t k = 0;
    bool fits = true, written = false;
    // The >= keeps one byte free for the closing NUL; after the first piece that does not fit,
    // fits stays false and every later put writes nothing.
    auto put = [&](const char *p, size_t n) {
        if (!fits || k + n >= size) {
            fits = false;
            return;
        }
        memcpy(out + k, p, n);
        k += n;
    };
    auto put_setting = [&]() {
        put(key, strlen(key));
        put(" = ", 3);
        put(value, strlen(value));
    };
    // What is appended ends as the text's lines do when a lone CR ends them
    // all (an old Mac editor's file), else in CR LF.
    const char *end = !memchr(text, '\n', len) && memchr(text, '\r', len) ? "\r" : "\r\n";
    size_t pos = 0, n;
    const char *line;
    while (config_text_line(text, len, &pos, &line, &n)) {
        char head[CONFIG_LINE_MAX];
        // Only the first CONFIG_LINE_MAX - 1 bytes are tested for the key; the whole line is still
        // copied when kept.
        size_t h = n < sizeof head - 1 ? n : sizeof head - 1;
        memcpy(head, line, h);
        head[h] = 0;
        // A line with a NUL byte sets no key for any reader: kept as it is.
        if (config_line_has_nul(line, n) || !config_line_sets_key(head, key)) {
            put(line, n);
            continue;
        }
        // Later lines that set the same key are dropped, so readers taking the first or the last
        // line see the same value.
        if (written)
            continue;
        written = true;
        put_setting();
        // The line keeps its own ending.
        size_t body = config_line_text_len(line, n);
        // The replaced line keeps its own ending: "port = 1\r\n" with value "2" becomes "port =
        // 2\r\n", and a last line without an ending stays without one.
        put(line + body, n - body);
    }
    if (!written) {
        // A text whose last line has no ending gets one first: "a = 1" with key "b" and value "2"
        // gives "a = 1\r\nb = 2\r\n", 14 bytes, within the 15 bytes of room.
        if (len > 0 && text[len - 1] != '\n' && text[len - 1] != '\r')
            put(end, strlen(end));
        put_setting();
        put(end, strlen(end));
    }
    // With size 0, every put fails its check, so this also returns -1.
    if (!fits || size == 0)
        return -1;
    // The NUL goes in the byte that put kept free; the returned length does not count it.
    out[k] = 0;
    return (long)k;
}
