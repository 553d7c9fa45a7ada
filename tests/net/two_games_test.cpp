// Two players in one world: two simulated games (drovemark_game.exe, each
// with the real plug-in and core and a LOCALAPPDATA of its own) joined to the
// test server on 127.0.0.1 with one bot, on one timeline. Each game's truck
// drives its own circle in game memory; the test drives the server, writes
// the games' cmd.txt and reads their logs and what each game says it shows.
//
//   anna   clone mode: shows the first other player as its spawned vehicle
//   boris  rv mode: shows every other player as a convoy vehicle
//
// The timeline: anna joins; boris joins (his clock at 14:00, then set to
// 20:00 by hand with sync off); the bot comes; each sees the other by name
// and shows the other's own truck (each game drives a truck of its own, and
// reports what it shows from its memory), moving on the other's circle; a
// prop crosses; anna's core is hot-reloaded (same id, nothing at boris);
// boris leaves and joins again. All along the server's clock is 06:30 and
// only its time moves a clock.
//
// A second timeline, both in clone mode, once against a server that keeps
// the players' lists and once against one that only relays them: anna's
// list comes to boris late, and each ends with the other's own truck.
#include <gtest/gtest.h>
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <string>
#include <vector>
#include "dm_file.h"
#include "sim/file_time.h"
#include "sim/fixture.h"
#include "sim/game_trucks.h"
#include "testserver.h"

namespace {

double real_now()
{
    LARGE_INTEGER f, t;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)f.QuadPart;
}

template <typename... A> std::string fmt(const char *f, A... a)
{
    char b[512];
    snprintf(b, sizeof b, f, a...);
    return b;
}

/* Seconds of the day of a log line's "hh:mm:ss.mmm " stamp, or -1. */
double stamp_of(const std::string &line)
{
    int h, m, s, ms;
    if (line.size() < 13 || sscanf(line.c_str(), "%2d:%2d:%2d.%3d ", &h, &m, &s, &ms) != 4)
        return -1;
    return h * 3600 + m * 60 + s + ms / 1000.0;
}

std::string text_of(const std::string &line) { return stamp_of(line) >= 0 ? line.substr(13) : line; }

/* A vehicle a game said it shows: where (x, z), and the data paths of its
 * definition's accessories, as the game's report gives them. */
struct sighting {
    double x, z;
    std::string truck;
};

/* The report's text of a truck a game can drive (drovemark_game --truck):
 * its definition's paths. */
std::string report_truck(const char *name)
{
    const sim::game_truck *t = sim::game_truck_named(name);
    return std::string(t->chassis) + " " + t->wheel;
}
const std::string red_truck = report_truck("red"), blue_truck = report_truck("blue");

/* One simulated game as a process of its own. */
struct game {
    std::string name, appdata, base, out;
    double circle_x = 0, circle_z = 0; /* its truck's circle, 40 m round */
    const char *truck = "demo";        /* its player's truck */
    PROCESS_INFORMATION pi = {};

    void prepare(const std::string &root, const std::string &folder, const std::string &config)
    {
        appdata = root + "\\" + folder;
        base = appdata + "\\drovemark\\";
        out = root + "\\" + folder + ".txt";
        dm_dir_create(appdata.c_str());
        dm_dir_create(base.c_str());
        dm_dir_create((base + "core").c_str());
        ASSERT_TRUE(dm_file_copy(fx::bin("drovemark_core.dll").c_str(), (base + "core\\drovemark_core.dll").c_str(),
                                 FALSE));
        fx::write_file(base + "config.ini", config);
    }

    void launch(double seconds)
    {
        SECURITY_ATTRIBUTES sa = { sizeof sa, nullptr, TRUE };
        HANDLE log = CreateFileW(fx::wide(out).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                 CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(log, INVALID_HANDLE_VALUE) << out;
        std::wstring cmd = L"\"" + fx::wide(fx::bin("drovemark_game.exe")) + L"\" --report --truck=" +
                           fx::wide(truck) + L" --circle=" + fx::wide(fmt("%.0f,%.0f", circle_x, circle_z)) + L" " +
                           fx::wide(fmt("%.0f", seconds)) + L" \"" + fx::wide(appdata) + L"\"";
        STARTUPINFOW si = { sizeof si };
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdOutput = si.hStdError = log;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr,
                                 fx::wide(fx::exe_dir()).c_str(), &si, &pi);
        CloseHandle(log);
        ASSERT_TRUE(ok) << GetLastError();
    }

    void stop()
    {
        if (!pi.hProcess)
            return;
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pi = {};
    }

    /* drovemark.log's lines, stamps kept. */
    std::vector<std::string> log() const
    {
        std::vector<std::string> lines;
        std::string text = fx::read_file(base + "drovemark.log");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                break; /* a line still being written */
            std::string l = text.substr(pos, end - pos);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(l);
            pos = end + 1;
        }
        return lines;
    }

    /* The first line from `from` on whose text starts with the prefix (and
     * holds `also`), or -1. */
    int find(const std::string &prefix, size_t from = 0, const std::string &also = "") const
    {
        auto lines = log();
        for (size_t i = from; i < lines.size(); i++) {
            std::string t = text_of(lines[i]);
            if (t.compare(0, prefix.size(), prefix) == 0 && t.find(also) != std::string::npos)
                return (int)i;
        }
        return -1;
    }

    double stamp(int line) const { return line >= 0 ? stamp_of(log()[line]) : -1; }

    std::string log_text() const
    {
        std::string s;
        for (auto &l : log())
            s += l + "\n";
        return s;
    }

    void command(const std::string &line) const
    {
        FILE *f = dm_file_open((base + "cmd.txt").c_str(), "ab");
        ASSERT_TRUE(f);
        fprintf(f, "%s\r\n", line.c_str());
        fclose(f);
    }

    /* What the game said it shows of one kind ("vehicle" or "rv"), from its
     * report line `from` on. */
    std::vector<sighting> shown(const char *kind, size_t *from) const
    {
        std::vector<sighting> at;
        std::string text = fx::read_file(out), prefix = std::string("game: shows ") + kind + " at ";
        size_t pos = 0, line = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos)
                break;
            std::string l = text.substr(pos, end - pos);
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            double x, y, z;
            size_t colon = l.find(": ", prefix.size());
            if (line++ >= *from && l.compare(0, prefix.size(), prefix) == 0 &&
                sscanf(l.c_str() + prefix.size(), "%lf %lf %lf", &x, &y, &z) == 3)
                at.push_back({ x, z, colon == std::string::npos ? "" : l.substr(colon + 2) });
            pos = end + 1;
        }
        *from = line;
        return at;
    }

    /* The truck of the last report line of that kind from `from` on ("" for none). */
    std::string last_truck(const char *kind, size_t from = 0) const
    {
        auto at = shown(kind, &from);
        return at.empty() ? "" : at.back().truck;
    }
};

/* Whether the sighting stands on the circle of 40 m around (x, z). */
bool on_the_circle(const sighting &p, double x, double z) { return fabs(hypot(p.x - x, p.z - z) - 40.0) < 3.0; }

/* Of the sightings, those on the circle of 40 m around (x, z), and how far
 * apart the two most distant of them lie. */
int on_circle(const std::vector<sighting> &at, double x, double z, double *spread)
{
    std::vector<sighting> on;
    for (auto &p : at)
        if (on_the_circle(p, x, z))
            on.push_back(p);
    *spread = 0;
    for (auto &a : on)
        for (auto &b : on)
            *spread = std::max(*spread, hypot(a.x - b.x, a.z - b.z));
    return (int)on.size();
}

class two_games : public ::testing::Test {
protected:
    ts_server server {};
    game anna, boris;
    double next_state = 0, next_lists = 0;

    void SetUp() override
    {
        ASSERT_TRUE(ts_start(&server, 0));
        ts_poll(&server, real_now()); // the server's clock is the test's real time
        ts_world_set_time(&server, 6 * 3600 + 30 * 60, 1.0f);
    }
    void TearDown() override
    {
        anna.stop();
        boris.stop();
        ts_stop(&server);
    }

    /* The server and its bot in real time until the condition holds or the
     * seconds run out (checked every 0.1 s). */
    template <class F> bool run_until(double seconds, F done)
    {
        double end = real_now() + seconds, next_check = 0;
        for (;;) {
            double now = real_now();
            ts_poll(&server, now);
            ts_bots_tick(&server, now, &next_state, &next_lists);
            if (now >= next_check) {
                next_check = now + 0.1;
                if (done())
                    return true;
                if (now > end)
                    return false;
            }
            Sleep(5);
        }
    }
    void run_for(double seconds)
    {
        run_until(seconds, [] { return false; });
    }

    std::string config(const char *name, const char *mode)
    {
        return fmt("server = 127.0.0.1\nport = %u\nname = %s\nautoconnect = 1\nremote_mode = %s\n", server.port, name,
                   mode);
    }

    /* Every clock correction of the game went to the server's time. */
    void only_the_servers_clock(const game &g)
    {
        for (auto &l : g.log()) {
            std::string t = text_of(l);
            if (t.find("to match the server") == std::string::npos)
                continue;
            int h0, m0, s0, h, m, s;
            ASSERT_EQ(sscanf(t.c_str(), "[core] clock: %d:%d:%d -> %d:%d:%d", &h0, &m0, &s0, &h, &m, &s), 6) << t;
            int target = h * 3600 + m * 60 + s;
            EXPECT_GE(target, 6 * 3600 + 29 * 60) << g.name << ": " << t;
            EXPECT_LE(target, 6 * 3600 + 36 * 60) << g.name << ": " << t;
        }
    }
};

TEST_F(two_games, SeeEachOtherDriveAndComeAndGo)
{
    const std::string root = fx::test_out_dir();
    anna.name = "\xC3\x81nna";                                // Ánna
    boris.name = "\xD0\x91\xD0\xBE\xD1\x80\xD0\xB8\xD1\x81"; // Борис
    anna.circle_x = 1150, anna.circle_z = -1900;
    boris.circle_x = 1250, boris.circle_z = -1900;
    anna.truck = "red";
    boris.truck = "blue";
    anna.prepare(root, "anna", config(anna.name.c_str(), "clone"));
    boris.prepare(root, "boris", config(boris.name.c_str(), "rv"));
    ASSERT_FALSE(HasFatalFailure());

    // Anna joins first, then Boris; then the bot.
    anna.launch(100);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run_until(40, [&] { return ts_find_name(&server, anna.name.c_str()) != nullptr; })) << anna.log_text();
    boris.launch(100);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(run_until(40, [&] { return boris.find("[net] joined as player") >= 0; })) << boris.log_text();
    uint16_t a = ts_find_name(&server, anna.name.c_str())->id, b = ts_find_name(&server, boris.name.c_str())->id;
    // Boris's clock stood at 14:00 when he joined; now 20:00, by hand.
    boris.command("clock sync off");
    boris.command("clock set 20:00");
    ts_add_bot(&server, "bot 1", real_now());

    // Each sees the other by name and shows the other's own truck.
    const std::string anna_shows = fmt("[core] net: spawning a vehicle for player %u '%s' (their accessories)", b,
                                       boris.name.c_str());
    const std::string boris_shows = fmt("[core] net: spawning an rv for player %u '%s' in slot ", a, anna.name.c_str());
    ASSERT_TRUE(run_until(20, [&] {
        return anna.find(anna_shows) >= 0 && boris.find(boris_shows, 0, "(their accessories)") >= 0;
    })) << anna.log_text() << "\n----\n" << boris.log_text();
    EXPECT_GE(anna.find(fmt("[net] player %u '%s' is here", b, boris.name.c_str())), 0);
    EXPECT_GE(boris.find(fmt("[net] player %u '%s' is here", a, anna.name.c_str())), 0);
    EXPECT_LT(anna.find("[core] net: no accessory list"), 0) << anna.log_text();
    EXPECT_LT(boris.find("[core] net: no accessory list"), 0) << boris.log_text();
    EXPECT_LT(boris.find("[core] net: spawning an rv", 0, "clone of ours"), 0) << boris.log_text();
    double joined = boris.stamp(boris.find("[net] joined as player"));
    printf("join to visible: anna shows boris %.2f s, boris shows anna %.2f s after boris joined\n",
           anna.stamp(anna.find(anna_shows)) - joined, boris.stamp(boris.find(boris_shows)) - joined);

    // The states move: what each shows of the other follows the other's
    // circle. The states a player receives, counted over 4 s.
    size_t anna_from = 0, boris_from = 0;
    anna.shown("vehicle", &anna_from);
    boris.shown("rv", &boris_from);
    anna.command("net status");
    ASSERT_TRUE(run_until(5, [&] { return anna.find("[net]   player ", 0, boris.name) >= 0; })) << anna.log_text();
    run_for(4);
    int first_status = anna.find("[net]   player ", 0, boris.name);
    anna.command("net status");
    ASSERT_TRUE(run_until(5, [&] { return anna.find("[net]   player ", first_status + 1, boris.name) >= 0; }));
    int second_status = anna.find("[net]   player ", first_status + 1, boris.name);
    unsigned long long n0 = 0, n1 = 0;
    std::string s0 = text_of(anna.log()[first_status]), s1 = text_of(anna.log()[second_status]);
    ASSERT_EQ(sscanf(s0.c_str() + s0.find("': ") + 3, "%llu states", &n0), 1) << s0;
    ASSERT_EQ(sscanf(s1.c_str() + s1.find("': ") + 3, "%llu states", &n1), 1) << s1;
    double rate = (double)(n1 - n0) / (anna.stamp(second_status) - anna.stamp(first_status));
    printf("states anna receives from boris: %.1f a second\n", rate);
    EXPECT_GT(rate, 5.0); // about ten a second at 60 frames a second; fewer frames, fewer states
    EXPECT_LT(rate, 11.0);
    double spread = 0;
    auto anna_saw = anna.shown("vehicle", &anna_from), boris_saw = boris.shown("rv", &boris_from);
    EXPECT_GE(on_circle(anna_saw, boris.circle_x, boris.circle_z, &spread), 6);
    EXPECT_GT(spread, 20.0) << "anna's copy of boris moves round his circle";
    EXPECT_GE(on_circle(boris_saw, anna.circle_x, anna.circle_z, &spread), 6);
    EXPECT_GT(spread, 20.0) << "boris's copy of anna moves round her circle";
    // In game memory, each shows the other's own truck (boris the bot's too).
    for (auto &v : anna_saw) {
        if (on_the_circle(v, boris.circle_x, boris.circle_z)) {
            EXPECT_EQ(v.truck, blue_truck);
        }
    }
    for (auto &v : boris_saw) {
        if (on_the_circle(v, anna.circle_x, anna.circle_z)) {
            EXPECT_EQ(v.truck, red_truck);
        }
    }

    // A prop placed by anna reaches boris.
    anna.command("model spawn /model/cone.pmd 10 0");
    EXPECT_TRUE(run_until(5, [&] { return boris.find("[props] server prop ", 0, fmt("(by player %u)", a)) >= 0; }))
        << boris.log_text();

    // Anna's core is hot-reloaded: she keeps her id, and boris logs nothing of it.
    size_t boris_mark = boris.log().size();
    int anna_mark = (int)anna.log().size();
    ASSERT_TRUE(fx::touch_file(anna.base + "core\\drovemark_core.dll", 5));
    ASSERT_TRUE(run_until(15, [&] {
        return anna.find("[net] joined as player", anna_mark) >= 0;
    })) << anna.log_text();
    EXPECT_GE(anna.find("[host] core generation 2 loaded", anna_mark), 0) << anna.log_text();
    EXPECT_GE(anna.find(fmt("[net] joined as player %u", a), anna_mark), 0) << anna.log_text();
    run_for(2);
    auto boris_lines = boris.log();
    for (size_t i = boris_mark; i < boris_lines.size(); i++) {
        std::string t = text_of(boris_lines[i]);
        EXPECT_EQ(t.find(fmt("player %u ", a)), std::string::npos) << t;
        EXPECT_EQ(t.find(anna.name), std::string::npos) << t;
    }

    // Boris leaves and joins again, as a new player: anna sees both; boris
    // shows anna again, her own truck.
    boris_mark = boris.log().size();
    boris.command("net disconnect");
    EXPECT_TRUE(run_until(5, [&] {
        return anna.find(fmt("[net] player %u '%s' removed (left)", b, boris.name.c_str())) >= 0;
    })) << anna.log_text();
    boris.shown("rv", &boris_from); // what he showed before he left
    boris.command(fmt("net connect 127.0.0.1 %u", server.port));
    ASSERT_TRUE(run_until(10, [&] {
        ts_client *c = ts_find_name(&server, boris.name.c_str());
        return c && c->id != b && anna.find(fmt("[net] player %u '%s' is here", c->id, boris.name.c_str())) >= 0;
    })) << anna.log_text();
    EXPECT_TRUE(run_until(10, [&] { return boris.find(boris_shows, boris_mark, "(their accessories)") >= 0; }))
        << boris.log_text();
    EXPECT_TRUE(run_until(3, [&] {
        size_t from = boris_from;
        for (auto &v : boris.shown("rv", &from))
            if (on_the_circle(v, anna.circle_x, anna.circle_z) && v.truck == red_truck)
                return true;
        return false;
    })) << "her own truck on her circle";

    // No clock went anywhere but to the server's 06:30 (boris's own 14:00
    // and 20:00 moved nobody).
    only_the_servers_clock(anna);
    only_the_servers_clock(boris);
    EXPECT_GE(anna.find("[core] clock: ", 0, "to match the server"), 0) << "anna's 14:00 went to 06:30\n"
                                                                         << anna.log_text();
}

// Both players in clone mode, each with a truck of its own, against a server
// that keeps the players' lists and one that only relays them. Anna's list
// comes late to Boris: her list datagrams are lost from her join until 6 s
// after his, so Boris waits his 3 s and shows a clone of his own truck,
// until her next periodic list (every 5 s) comes; then her own truck, within
// the resend period and a spawn. Boris leaves and joins again, as a new
// player: he shows her own truck again (at once from a server that keeps
// lists; from one that only relays them, at her next periodic list), and
// she shows his. What each shows is read from the game's report of its
// memory: the accessories of the truck's definition.
TEST_F(two_games, ALateListEndsWithEachPlayersOwnTruck)
{
    const std::string root = fx::test_out_dir();
    struct row {
        const char *name;
        bool relay_only;
    } rows[] = {
        { "keeping", false },
        { "relay-only", true },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        if (&r != rows) {
            TearDown();
            SetUp();
        }
        server.lists_relay_only = r.relay_only;
        anna = game();
        boris = game();
        anna.name = "anna";
        boris.name = "boris";
        anna.truck = "red";
        boris.truck = "blue";
        anna.circle_x = 1150, anna.circle_z = -1900;
        boris.circle_x = 1250, boris.circle_z = -1900;
        anna.prepare(root, fmt("anna-%s", r.name), config("anna", "clone"));
        boris.prepare(root, fmt("boris-%s", r.name), config("boris", "clone"));
        ASSERT_FALSE(HasFatalFailure());

        // Anna's lists are lost from her first one on.
        server.lists_lost_of = server.next_id;
        server.lists_lost_until = 1e9;
        anna.launch(90);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run_until(40, [&] { return anna.find("[net] joined as player") >= 0; })) << anna.log_text();
        ASSERT_EQ(ts_find_name(&server, "anna")->id, server.lists_lost_of);
        uint16_t a = server.lists_lost_of;
        boris.launch(90);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(run_until(40, [&] { return boris.find("[net] joined as player") >= 0; })) << boris.log_text();
        server.lists_lost_until = real_now() + 6;
        uint16_t b = ts_find_name(&server, "boris")->id;

        // Boris waits for her list, then shows a clone of his own truck.
        ASSERT_TRUE(run_until(10, [&] {
            return boris.find(fmt("[core] net: spawning a vehicle for player %u 'anna' (clone of ours)", a)) >= 0;
        })) << boris.log_text();
        ASSERT_TRUE(run_until(5, [&] { return boris.last_truck("vehicle") == blue_truck; }))
            << boris.last_truck("vehicle");
        EXPECT_GT(server.lists_lost, 0u);

        // Her next list: her own truck.
        const std::string arrived = fmt("[net] player %u 'anna' truck accessories: 2 entries", a);
        ASSERT_TRUE(run_until(15, [&] { return boris.find(arrived) >= 0; })) << boris.log_text();
        int list_line = boris.find(arrived);
        ASSERT_TRUE(run_until(6, [&] { return boris.find("[core] spawn complete", list_line) >= 0; }))
            << boris.log_text();
        double to_own = boris.stamp(boris.find("[core] spawn complete", list_line)) - boris.stamp(list_line);
        printf("%s server: anna's late list to her own truck at boris: %.2f s\n", r.name, to_own);
        EXPECT_LT(to_own, 5.0) << "within the resend period and a spawn\n" << boris.log_text();
        EXPECT_GE(boris.find(fmt("[core] net: player %u's accessories changed (00000000 -> ", a), list_line), 0)
            << boris.log_text();
        EXPECT_TRUE(run_until(2, [&] { return boris.last_truck("vehicle") == red_truck; }))
            << boris.last_truck("vehicle");
        // Anna had his list at his join: his own truck.
        EXPECT_GE(anna.find(fmt("[core] net: spawning a vehicle for player %u 'boris' (their accessories)", b)), 0)
            << anna.log_text();
        EXPECT_LT(anna.find("[core] net: no accessory list"), 0) << anna.log_text();
        EXPECT_EQ(anna.last_truck("vehicle"), blue_truck);

        // Boris leaves and joins again, as a new player.
        int boris_mark = (int)boris.log().size(), anna_mark = (int)anna.log().size();
        boris.command("net disconnect");
        ASSERT_TRUE(run_until(5, [&] { return anna.find(fmt("[net] player %u 'boris' removed (left)", b)) >= 0; }))
            << anna.log_text();
        size_t boris_from = 0, anna_from = 0; // what each showed before he left
        boris.shown("vehicle", &boris_from);
        anna.shown("vehicle", &anna_from);
        boris.command(fmt("net connect 127.0.0.1 %u", server.port));
        ASSERT_TRUE(run_until(10, [&] { return boris.find("[net] joined as player", boris_mark) >= 0; }))
            << boris.log_text();
        double rejoined = real_now();
        ASSERT_TRUE(run_until(15, [&] {
            return boris.find("[core] spawn complete", boris_mark) >= 0 &&
                   boris.last_truck("vehicle", boris_from) == red_truck;
        })) << boris.last_truck("vehicle", boris_from) << "\n" << boris.log_text();
        printf("%s server: boris rejoined, anna's own truck %.1f s later\n", r.name, real_now() - rejoined);
        ASSERT_TRUE(run_until(10, [&] {
            return anna.find("[core] net: spawning a vehicle for player ", anna_mark, "'boris' (their accessories)") >= 0;
        })) << anna.log_text();
        EXPECT_TRUE(run_until(5, [&] { return anna.last_truck("vehicle", anna_from) == blue_truck; }))
            << anna.last_truck("vehicle", anna_from);
        if (!r.relay_only) {
            EXPECT_LT(boris.find("[core] net: no accessory list", boris_mark), 0) << "handed at his join\n"
                                                                                 << boris.log_text();
        }
    }
}

} // namespace
