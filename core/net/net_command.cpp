// The "net" console command: connect, disconnect, info, status, sync,
// trailers and record, each a word after "net" and a row of cmd_net_rows,
// with its usage line.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/plain_text.h"
#include "base/config_text.h"
#include "net/net_internal.h"

namespace {

net_command_env env;
bool remote_trailers;

/* The usage line, from the rows (cmd_net_rows). */
void net_usage()
{
    char text[300];
    cmd_usage_text(cmd_net_rows, cmd_net_row_count, text, sizeof text);
    net_log("[core] net: %s", text);
}

/* Copies the next blank-separated word (cut to size) and returns the rest. */
const char *next_word(const char *s, char *out, size_t size)
{
    s = text_skip_blanks(s);
    size_t n = 0;
    while (*s && *s != ' ' && *s != '\t') {
        if (n + 1 < size)
            out[n++] = *s;
        s++;
    }
    out[n] = 0;
    return s;
}

/* The rest of the line without its surrounding blanks, cut to size. */
void rest_of_line(const char *s, char *out, size_t size)
{
    s = text_skip_blanks(s);
    size_t len = strlen(s);
    while (len > 0 && (s[len - 1] == ' ' || s[len - 1] == '\t' || s[len - 1] == '\r' || s[len - 1] == '\n'))
        len--;
    if (len >= size)
        len = size - 1;
    memcpy(out, s, len);
    out[len] = 0;
}

bool parse_port(const char *word, uint16_t *port)
{
    char *end = nullptr;
    unsigned long v = strtoul(word, &end, 10);
    if (!word[0] || *end || word[0] == '-' || v < 1 || v > 65535)
        return false;
    *port = (uint16_t)v;
    return true;
}

} // namespace

void net_set_command_env(const net_command_env *e) { env = e ? *e : net_command_env{}; }
bool net_remote_trailers() { return remote_trailers; }
void net_set_remote_trailers(bool on) { remote_trailers = on; }

namespace {

/* The words after a sub-command's own (word2: host, mode, "on" or file,
 * with room for a whole console line's word, so that a file name too long
 * is refused by its command, never cut; word3: port; word4: the rest of the
 * line, a name that may hold blanks) and the frame's seconds. */
struct net_args {
    char word2[512], word3[64], word4[64];
    double now;
};

/* The call's words; false, with the usage line, when the sub-command needs a
 * second word and the line has none. */
bool args_of(const cmd_call &c, bool needs_word2, net_args *a)
{
    const char *rest = next_word(c.rest, a->word2, sizeof a->word2);
    rest = next_word(rest, a->word3, sizeof a->word3);
    rest_of_line(rest, a->word4, sizeof a->word4); /* a name may hold blanks */
    a->now = c.info ? c.info->seconds : 0;
    if (needs_word2 && !a->word2[0]) {
        net_usage();
        return false;
    }
    return true;
}

void cmd_net_connect(const cmd_call &call)
{
    net_args c;
    if (!args_of(call, true, &c))
        return;
    uint16_t port = CONFIG_DEFAULT_PORT;
    if (c.word3[0] && !parse_port(c.word3, &port)) {
        net_log("[core] net: bad port");
        return;
    }
    char name[64] = "player";
    if (c.word4[0])
        snprintf(name, sizeof name, "%s", c.word4);
    else if (env.config_name)
        env.config_name(name, sizeof name);
    if (env.auto_connect_resume)
        env.auto_connect_resume();
    net_connect(c.word2, port, name, 0, c.now);
}

void cmd_net_disconnect(const cmd_call &)
{
    net_disconnect(true);
    if (env.remote_gone)
        env.remote_gone("disconnect");
    if (env.auto_connect_pause && env.auto_connect_pause())
        net_log("[core] net: auto-connect paused (`net connect` or `config reload` resumes it)");
}

void cmd_net_info(const cmd_call &call)
{
    net_args c;
    args_of(call, false, &c);
    char host[260] = "";
    uint16_t port = CONFIG_DEFAULT_PORT;
    if (env.config_server && !env.config_server(host, sizeof host, &port))
        host[0] = 0;
    if (c.word2[0])
        snprintf(host, sizeof host, "%s", c.word2);
    if (c.word3[0] && !parse_port(c.word3, &port)) {
        net_log("[core] net: bad port");
        return;
    }
    if (!host[0]) {
        net_log("[core] net: info <host> [port] (no server in config.ini)");
        return;
    }
    net_query_info(host, port, c.now);
}

void cmd_net_status(const cmd_call &call)
{
    net_args c;
    args_of(call, false, &c);
    net_log("[core] net: %s", net_status_line());
    net_print_status(c.now);
    uint16_t player = 0;
    void *vehicle = nullptr;
    int state = 0, mode = 0;
    bool hidden = false;
    if (env.slot_status)
        env.slot_status(&player, &vehicle, &state, &mode, &hidden);
    net_log("[core] net: slot -> player %u, vehicle %p state %d mode %d%s, trailers %s, recording %s", player,
            vehicle, state, mode, hidden ? " HIDDEN" : "", remote_trailers ? "on" : "off",
            net_recording_is_open() ? "yes" : "no");
}

void cmd_net_sync(const cmd_call &call)
{
    net_args c;
    args_of(call, false, &c);
    if (c.word2[0])
        net_set_interp_mode(atoi(c.word2));
    net_interp_stats s;
    net_get_interp_stats(&s);
    double n = (double)s.samples;
    net_log("[core] net: sync mode %d (config `sync` keeps it across reloads); %llu frames, %.1f%% extrapolated, "
            "%.1f%% held, %llu teleports, mean delay %.0f ms",
            net_interp_mode(), (unsigned long long)s.samples, n > 0 ? s.extrapolations * 100.0 / n : 0.0,
            n > 0 ? s.long_extrapolations * 100.0 / n : 0.0, (unsigned long long)s.snaps,
            n > 0 ? s.delay_sum * 1000.0 / n : 0.0);
}

void cmd_net_trailers(const cmd_call &call)
{
    net_args c;
    if (!args_of(call, true, &c))
        return;
    remote_trailers = strcmp(c.word2, "on") == 0;
    net_log("[core] net: remote trailers %s", remote_trailers ? "ON" : "off");
}

void cmd_net_record(const cmd_call &call)
{
    net_args c;
    if (!args_of(call, true, &c))
        return;
    net_recording_stop_logged();
    if (strcmp(c.word2, "off") != 0)
        net_recording_start(env.base_dir, c.word2);
}

} // namespace

/* The sub-commands: a word, then a blank, a tab or the end. A line of no
 * row (or without the second word its handler needs) gets the usage line. */
const cmd_row cmd_net_rows[] = {
    { "connect", CMD_WORD_TAB, cmd_net_connect, "connect <host> [port] [name]" },
    { "disconnect", CMD_WORD_TAB, cmd_net_disconnect },
    { "status", CMD_WORD_TAB, cmd_net_status },
    { "info", CMD_WORD_TAB, cmd_net_info, "info [host] [port]" },
    { "sync", CMD_WORD_TAB, cmd_net_sync, "sync [1|2]" },
    { "trailers", CMD_WORD_TAB, cmd_net_trailers, "trailers on|off" },
    { "record", CMD_WORD_TAB, cmd_net_record, "record <file>|off" },
};
const int cmd_net_row_count = (int)(sizeof cmd_net_rows / sizeof cmd_net_rows[0]);

void cmd_net(const char *line, const dm_frame_info *info)
{
    if (!line)
        line = "";
    line = text_skip_blanks(line);
    if (strncmp(line, "net", 3) == 0 && (line[3] == 0 || line[3] == ' ' || line[3] == '\t'))
        line += 3;
    if (!cmd_run_family(cmd_net_rows, cmd_net_row_count, line, info))
        net_usage();
}
