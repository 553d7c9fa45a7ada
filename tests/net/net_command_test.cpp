/*
 * Drives the `net` command through cmd_net, with a command environment whose base folder is the
 * temp folder (or a private folder under it), whose configured name is "configured" and which has
 * no configured server. The tests check the usage and refusal lines, how connect takes its host,
 * port and name, the CSV the recorder writes and when it flushes, and that a recording never opens
 * one of the system's own files. Each command runs with a frame stamped at the fixture's `now`.
 */
#include "net_fixture.h"
#include <string.h>

namespace {
// Filled by GetTempPathA, which ends the path with a backslash, so a file name can be appended
// straight to it.
char base[MAX_PATH];
// The name connect uses when the line gives none, checked after "net connect localhost".
void cfg_name(char *out, unsigned size) { snprintf(out, size, "configured"); }
// Returning false means config.ini names no server, so "net info" with no host prints its usage
// with that note.
bool cfg_server(char *, unsigned, uint16_t *) { return false; }
// Only the size and the time are set; every other field is zero.
dm_frame_info frame_at(double t)
{
    dm_frame_info f = {};
    f.size = sizeof f;
    f.seconds = t;
    return f;
}
} // namespace

struct net_commands : net_fixture {
    void SetUp() override
    {
        net_fixture::SetUp();
        GetTempPathA(sizeof base, base);
        net_command_env env = {};
        env.base_dir = base;
        env.config_name = cfg_name;
        env.config_server = cfg_server;
        // Set after the fixture's own SetUp, so these callbacks are the ones the commands see.
        net_set_command_env(&env);
    }
    void cmd(const std::string &line)
    {
        dm_frame_info f = frame_at(now);
        cmd_net(line.c_str(), &f);
    }
};

TEST_F(net_commands, WordsAndTheirLines)
{
    const char *usage = "[core] net: connect <host> [port] [name] | disconnect | status | info [host] [port] | "
                        "sync [1|2] | trailers on|off | record <file>|off | collide on|off";
    // The cases run in order and share state: after "trailers on", the second "trailers yes" is
    // still refused, and the setting stays ON, as the check after the loop expects.
    struct { const char *line; const char *expect; } cases[] = {
        {"net", usage},
        {"net bogus", usage},
        {"net trailers", "[core] net: trailers on|off"},
        {"net record", "[core] net: record <file>|off"},
        {"net connect 127.0.0.1 0", "[core] net connect '0' refused (at least 1)"},
        {"net connect 127.0.0.1 70000", "[core] net connect '70000' refused (at most 65535)"},
        {"net sync", "[core] net: sync mode 1 (config `sync` keeps it across reloads); 0 frames, 0.0% extrapolated, "
                     "0.0% held, 0 teleports, mean delay 0 ms"},
        {"net sync 2", "[core] net: sync mode 2"},
        {"net trailers yes", "[core] net trailers 'yes' refused (on or off)"},
        {"net trailers on", "[core] net: remote trailers ON"},
        {"net trailers yes", "[core] net trailers 'yes' refused (on or off)"},
        {"net info", "[core] net: info <host> [port] (no server in config.ini)"},
        {"net status", "[net] status: not connected"},
        {"net record off", "[core] net: not recording"},
    };
    for (auto &c : cases) {
        fx::captured_clear();
        cmd(c.line);
        EXPECT_TRUE(logged(c.expect)) << c.line;
    }
    EXPECT_FALSE(net_is_open());
    EXPECT_TRUE(net_remote_trailers()) << "a refused word leaves the setting";
}

TEST_F(net_commands, ConnectTakesTheRestOfTheLineAsName)
{
    // Everything after the port is the name, inner double space included.
    cmd("net connect 127.0.0.1 " + std::to_string(srv.port) + " Big  Rig Joe");
    ts_poll(&srv, now);
    ASSERT_TRUE(joined());
    EXPECT_NE(ts_find_name(&srv, "Big  Rig Joe"), nullptr);
    cmd("net status");
    EXPECT_TRUE(logged("[core] net: joined 127.0.0.1:"));
    EXPECT_TRUE(logged("name 'Big  Rig Joe' id 1 (joined)"));
    EXPECT_TRUE(logged("[core] net: slot -> player 0, vehicle"));
    cmd("net disconnect");
    EXPECT_FALSE(net_is_open());
    // With no port and no name, connect falls back to port 42870 and the configured name.
    cmd("net connect localhost");
    net_connection conn;
    ASSERT_TRUE(net_get_connection(&conn));
    EXPECT_EQ(conn.port, 42870);
    EXPECT_STREQ(conn.name, "configured");
}

TEST_F(net_commands, RecordingHeaderRowsAndFlushes)
{
    char name[64];
    snprintf(name, sizeof name, "dm_rec_%lu.csv", GetCurrentProcessId());
    std::string path = std::string(base) + name;
    cmd(std::string("net record ") + name);
    EXPECT_TRUE(logged("[core] net: recording the local truck at 10 Hz to " + path));
    dm_frame_info f = frame_at(1.5);
    f.x = 10;
    f.heading = 0.25f;
    f.speed = 3;
    net_pose pose;
    net_sample_local_telemetry(&f, &pose);
    auto file_lines = [&] {
        FILE *r = fopen(path.c_str(), "rt");
        int n = 0;
        char l[512];
        while (r && fgets(l, sizeof l, r))
            n++;
        if (r)
            fclose(r);
        return n;
    };
    // The header line plus a flush every 50 rows: at i == 49, 50 rows are written, so 51 lines;
    // after 120 rows, 101 lines are on disk until the file is closed.
    for (int i = 0; i < 120; i++) {
        net_recording_write(1.5 + i * 0.1, &pose);
        if (i == 49) {
            EXPECT_EQ(file_lines(), 51);
        }
    }
    EXPECT_EQ(file_lines(), 101); /* flushed after rows 50 and 100 */
    cmd("net record off");
    EXPECT_TRUE(logged("[core] net: recording stopped (120 rows)"));
    FILE *r = fopen(path.c_str(), "rt");
    ASSERT_NE(r, nullptr);
    char l1[512], l2[512];
    ASSERT_TRUE(fgets(l1, sizeof l1, r));
    ASSERT_TRUE(fgets(l2, sizeof l2, r));
    fclose(r);
    EXPECT_STREQ(l1, "t,pid,flags,x,y,z,qw,qx,qy,qz,vx,vy,vz,steer,speed,rpm,tx,ty,tz,tqw,tqx,tqy,tqz\n");
    // The pose gives flags 4, the heading of 0.25 gives qw = qy = 0.707107, and the seven trailer
    // fields stay empty.
    EXPECT_STREQ(l2, "1.500,0,4,10.0000,0.0000,0.0000,0.707107,0.000000,0.707107,0.000000,0.0000,0.0000,0.0000,"
                     "0.0000,3.0000,0.0,,,,,,,\n");
    DeleteFileA(path.c_str());
    // A folder that does not exist makes the open fail and logs the path as given.
    cmd("net record Z:\\no\\such\\dir\\x.csv");
    EXPECT_TRUE(logged("[core] net: can't open Z:\\no\\such\\dir\\x.csv"));
}

TEST_F(net_commands, RecordingNeverReplacesTheSystemsOwnFiles)
{
    char dir[MAX_PATH];
    // A folder of its own, so a config.ini in it can be written and watched.
    snprintf(dir, sizeof dir, "%sdm_own_%lu\\", base, GetCurrentProcessId());
    CreateDirectoryA(dir, nullptr);
    net_command_env env = {};
    env.base_dir = dir;
    env.config_name = cfg_name;
    env.config_server = cfg_server;
    net_set_command_env(&env);
    auto read_file = [](const std::string &path) {
        std::string text;
        FILE *f = fopen(path.c_str(), "rb");
        char buf[256];
        size_t n;
        while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        if (f)
            fclose(f);
        return text;
    };
    std::string config = std::string(dir) + "config.ini";
    FILE *f = fopen(config.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("port = 5\n", f);
    fclose(f);

    // Each name reaches config.ini or the core DLL another way: by case and a trailing dot,
    // through "..", with a stream suffix, or as an absolute path. Each must be refused, and the
    // file must keep its text.
    for (std::string name : { std::string("config.ini"), std::string("Config.INI."), std::string("x\\..\\config.ini"),
                              std::string("core\\drovemark_core.dll"), std::string("config.ini::$DATA"), config }) {
        cmd("net record " + name);
        // A name with a colon is logged as given; any other is logged joined to the folder.
        bool absolute = name.find(':') != std::string::npos;
        EXPECT_TRUE(logged("[core] net: can't open " + (absolute ? name : dir + name))) << name;
        EXPECT_FALSE(net_recording_is_open()) << name;
        EXPECT_EQ(read_file(config), "port = 5\n") << name;
    }
    // A name that only begins like an own file is a recording like any other.
    cmd("net record config.ini.csv");
    EXPECT_TRUE(net_recording_is_open());
    cmd("net record off");
    std::string rec = std::string(dir) + "config.ini.csv";
    EXPECT_NE(read_file(rec).find("t,pid,flags"), std::string::npos);
    DeleteFileA(rec.c_str());
    DeleteFileA(config.c_str());
    RemoveDirectoryA(dir);
}
