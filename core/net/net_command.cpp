// The "net" console command: collide, connect, disconnect, info, status,
// sync, trailers and record, each a word after "net" and a row of
// cmd_net_rows, with its arguments and its usage line.
#include <stdio.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/plain_text.h"
#include "base/config_text.h"
#include "net/net_internal.h"

namespace {

net_command_env env;
bool remote_trailers;

/* The frame's seconds, 0 where the line runs without a frame. */
double now_of(const cmd_call &call) { return call.info ? call.info->seconds : 0; }

} // namespace

void net_set_command_env(const net_command_env *e) { env = e ? *e : net_command_env{}; }
bool net_remote_trailers() { return remote_trailers; }
void net_set_remote_trailers(bool on) { remote_trailers = on; }

namespace {

/* The host, the port and the name to the end of the line, as the row took them. */
void cmd_net_connect(const cmd_call &call)
{
    uint16_t port = (uint16_t)cmd_integer(call, 1, CONFIG_DEFAULT_PORT);
    char name[NET_NAME_MAX + 1] = "player";
    if (cmd_given(call, 2))
        snprintf(name, sizeof name, "%s", cmd_text(call, 2));
    else if (env.config_name)
        env.config_name(name, sizeof name);
    if (env.auto_connect_resume)
        env.auto_connect_resume();
    net_connect(cmd_text(call, 0), port, name, 0, now_of(call));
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
    char host[260] = "";
    uint16_t port = CONFIG_DEFAULT_PORT;
    if (env.config_server && !env.config_server(host, sizeof host, &port))
        host[0] = 0;
    if (cmd_given(call, 0))
        snprintf(host, sizeof host, "%s", cmd_text(call, 0));
    port = (uint16_t)cmd_integer(call, 1, port);
    if (!host[0]) {
        net_log("[core] net: info <host> [port] (no server in config.ini)");
        return;
    }
    net_query_info(host, port, now_of(call));
}

void cmd_net_status(const cmd_call &call)
{
    net_log("[core] net: %s", net_status_line());
    net_print_status(now_of(call));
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
    if (cmd_given(call, 0))
        net_set_interp_mode((int)cmd_integer(call, 0, 1));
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
    remote_trailers = cmd_word(call, 0) == 0; // on
    net_log("[core] net: remote trailers %s", remote_trailers ? "ON" : "off");
}

/* "off", or a file name to the end of the line (blanks inside kept). */
void cmd_net_record(const cmd_call &call)
{
    bool off = cmd_word(call, 0) == 0;
    if (off && !net_recording_is_open()) {
        net_log("[core] net: not recording");
        return;
    }
    net_recording_stop_logged();
    if (!off)
        net_recording_start(env.base_dir, cmd_text(call, 0));
}

} // namespace

/* The sub-commands: a word, then a blank, a tab or the end. A line of no
 * row, or without the words its row takes, gets the usage line. A host is
 * at most 63 characters and a name NET_NAME_MAX bytes, as the connection
 * keeps them; a port 1 to 65535. */
#define NET_HOST(flags) CMD_NAME((flags), 63)
#define NET_PORT CMD_INT(CMD_OPTIONAL, 1, 65535, nullptr)
const cmd_row cmd_net_rows[] = {
    { "connect", CMD_WORD_TAB, cmd_net_connect, "connect <host> [port] [name]",
      CMD_ARGS(NET_HOST(0), NET_PORT, CMD_TEXT(CMD_OPTIONAL, NET_NAME_MAX, nullptr)) },
    { "disconnect", CMD_WORD_TAB, cmd_net_disconnect },
    { "status", CMD_WORD_TAB, cmd_net_status },
    { "info", CMD_WORD_TAB, cmd_net_info, "info [host] [port]", CMD_ARGS(NET_HOST(CMD_OPTIONAL), NET_PORT) },
    { "sync", CMD_WORD_TAB, cmd_net_sync, "sync [1|2]", CMD_ARGS(CMD_INT(CMD_OPTIONAL, 1, 2, nullptr)) },
    { "trailers", CMD_WORD_TAB, cmd_net_trailers, "trailers on|off", CMD_ARGS(CMD_ONOFF(0)) },
    { "record", CMD_WORD_TAB, cmd_net_record, "record <file>|off", CMD_ARGS(CMD_TEXT(0, DM_PATH_LEN_MAX, "off")) },
    { "collide on", CMD_EXACT, [](const cmd_call &) { if (env.collide) env.collide(true); }, "collide on|off" },
    { "collide off", CMD_EXACT, [](const cmd_call &) { if (env.collide) env.collide(false); }, "" },
};
const int cmd_net_row_count = (int)(sizeof cmd_net_rows / sizeof cmd_net_rows[0]);

void cmd_net(const char *line, const dm_frame_info *info)
{
    if (!line)
        line = "";
    line = text_skip_blanks(line);
    if (strncmp(line, "net", 3) == 0 && (line[3] == 0 || line[3] == ' ' || line[3] == '\t'))
        line += 3;
    cmd_run_family_answered(cmd_net_rows, cmd_net_row_count, line, info, "[core] net: ", "[core] net ", net_log);
}
