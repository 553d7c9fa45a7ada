// The damage, repair, gps and roadevents commands through the real plug-in
// and core in the simulated game: the wear of the truck and its coupled
// trailers, the game's navigation route, and road events listed, removed
// and re-created from their replay line.
//
// Index
//   damage and repair
//   gps
//   road events
#include <math.h>
#include "runtime/runtime_fixture.h"
#include "sim/sim_journey.h"
#include "sim/sim_vehicles.h"
#include "sim/sim_wear.h"

using rt::fmt;

namespace {

// Formats a pointer with %p, the same way the expected log lines print pointers, so they can be
// compared as text.
std::string ptr(const void *p) { return fmt("%p", p); }

/* A command line and every line it logs. */
struct line_case {
    const char *line;
    // Every line the command logs, in order. Tests compare the whole vector, so an extra or a
    // missing line fails the case.
    std::vector<std::string> log;
};

// Each test in this file runs on a core test that also has the simulated vehicle world and the
// player's journey installed.
class world_cmds : public rt::core_test {
protected:
    void SetUp() override
    {
        // The base setup runs first; the two installs then build on it, so every derived fixture
        // starts from the same world.
        rt::core_test::SetUp();
        sim::vehicle_world_install();
        sim::journey_install(player);
    }

    /* The truck position that the frame info carries from now on. */
    void truck_at(double x, double y, double z)
    {
        sim::channel_placement(x, y, z, 0, 0, 0);
        // One frame of 0.05 is run so that the new placement is in the frame info before the next
        // command reads it.
        sim::frames(1, 0.05);
    }

    /* A fault line "<head>FAULT 0xc0000005 at <p> (game VA 0x<va>), data <p>":
     * the address lies in the faulting stub and the game VA is its own. */
    void expect_fault_line(const std::string &line, const std::string &head, const uint8_t *stub)
    {
        std::string prefix = head + "FAULT 0xc0000005 at ";
        // rfind with position 0 matches only at the start, so this is a starts-with test on the
        // fault prefix.
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        void *at = nullptr;
        unsigned long long va = 0;
        char data[40] = "";
        // All three fields must parse; the width of 39 keeps the data word inside the 40-byte
        // buffer with its terminator.
        ASSERT_EQ(sscanf(line.c_str() + prefix.size(), "%p (game VA 0x%llx), data %39s", &at, &va, data), 3) << line;
        // The reported address must fall within the first 16 bytes of the faulting stub, not
        // merely somewhere in the game.
        EXPECT_GE((const uint8_t *)at, stub);
        EXPECT_LT((const uint8_t *)at, stub + 16);
        EXPECT_EQ(va, sim::game_va(at));
        // The data address must print exactly as the simulator's fault data address does with %p.
        EXPECT_EQ(std::string(data), ptr((void *)sim::fault_data_address));
    }

    /* The game function at the offset faults: the command logs n lines, the
     * last one the fault line. */
    void expect_faulting_call(uint32_t offset, const std::string &line, size_t n, const std::string &head)
    {
        // The stub is made to fault before the command runs, so the command's call into the game
        // hits it.
        uint8_t *stub = sim::game_function_faulting(offset);
        auto lines = command(line);
        ASSERT_EQ(lines.size(), n) << line;
        expect_fault_line(lines.back(), head, stub);
    }
};

/* ---- damage and repair ---- */

class damage : public world_cmds {
protected:
    // All stay null until build; set_wear skips null trailers, so a build without trailers sets
    // only the truck.
    uint8_t *truck = nullptr, *trailers[5] = {};

    /* A truck with 70 fixable and 3 unfixable wheel values, and five
     * coupled trailers of which the first has wheels. */
    void build(bool with_trailers = true)
    {
        truck = sim::def_new(sim::def_kind::vehicle);
        // The new vehicle def becomes the player's truck, which the damage and repair commands
        // then find through the player.
        sim::player_truck_def(player, truck);
        // At this point the trailers are still null, so only the truck's wear is set; the second
        // call after coupling covers the trailers.
        set_wear();
        if (!with_trailers)
            return;
        for (int i = 0; i < 5; i++) {
            trailers[i] = sim::def_new(sim::def_kind::trailer);
            // Each trailer after the first is coupled behind the one before it, so trailers[0]
            // heads a chain of five.
            if (i)
                sim::trailer_couple(trailers[i - 1], trailers[i]);
        }
        // Only the head of the chain is attached to the player; the other trailers are reached by
        // walking the couplings.
        sim::player_trailer_new(player, trailers[0]);
        set_wear();
    }

    // Index 0 of each pair is the fixable value and index 1 the unfixable one, as zero_fix and the
    // listing's "fixable+unfixable" show. Every value is a multiple of 1/8, so it is exact in a
    // float and prints exactly with %.3f.
    static sim::wear_values truck_wear()
    {
        sim::wear_values w = {};
        w.engine[0] = 0.5f, w.engine[1] = 0.25f;
        w.transmission[0] = 0.125f, w.transmission[1] = 0.375f;
        w.cabin[0] = 1.0f, w.cabin[1] = 0.75f;
        w.chassis[0] = 0.375f, w.chassis[1] = 0.125f;
        // This gives 70 fixable wheel values from 0.125 to 8.75, each different, so a reset at any
        // index can be seen.
        for (int i = 0; i < 70; i++)
            w.wheels_fix.push_back((float)(i + 1) / 8);
        w.wheels_unfix = { 0.5f, 0.25f, 0.125f };
        return w;
    }

    static sim::wear_values trailer_wear(int i)
    {
        sim::wear_values w = {};
        // body[0] and cargo grow with the index, so each trailer's listing line differs, e.g.
        // trailer 2 prints body 2.500 and cargo 2.750.
        w.body[0] = 0.5f + i, w.body[1] = 0.25f;
        w.cargo = 0.75f + i;
        w.chassis[0] = 0.125f, w.chassis[1] = 0.625f;
        // Only the first trailer has wheels; the others print "-" in the listing.
        if (i == 0) {
            w.wheels_fix = { 0.25f, 0.5f };
            w.wheels_unfix = { 0.125f, 0.875f };
        }
        return w;
    }

    void set_wear()
    {
        sim::wear_set(truck, true, truck_wear());
        for (int i = 0; i < 5; i++)
            if (trailers[i])
                sim::wear_set(trailers[i], false, trailer_wear(i));
    }

    std::string truck_lines_wheels()
    {
        std::string list;
        // The listing pairs the first 16 fixable wheels with the unfixable value at the same
        // index, or 0 where there is none. For example, i = 3 gives "0.500+0.000", because only
        // three unfixable values exist.
        for (int i = 0; i < 16; i++)
            list += fmt("%s%.3f+%.3f", i ? " " : "", (i + 1) / 8.0, i < 3 ? truck_wear().wheels_unfix[i] : 0.0);
        return list;
    }

    std::vector<std::string> printed()
    {
        // The truck takes two lines: its parts first, then its chassis and wheels.
        std::vector<std::string> out = {
            "[core] damage: truck " + ptr(truck) + " engine 0.500+0.250 transmission 0.125+0.375 cabin 1.000+0.750",
            "[core] damage: truck " + ptr(truck) + " chassis 0.375+0.125 wheels [" + truck_lines_wheels() +
                "] (fixable+unfixable)",
        };
        // Only four trailers are expected: the fifth coupled trailer is never listed. With the
        // truck's two lines this makes the 10 lines of a full listing.
        for (int i = 0; i < 4; i++) {
            out.push_back(fmt("[core] damage: trailer[%d] %s body %.3f+0.250 cargo %.3f", i, ptr(trailers[i]).c_str(),
                              0.5 + i, 0.75 + i));
            // From the second trailer on, the chassis line is labelled "trailer(slave)" and shows
            // "-" for wheels, since those trailers have none.
            out.push_back(fmt("[core] damage: %s %s chassis 0.125+0.625 wheels [%s] (fixable+unfixable)",
                              i ? "trailer(slave)" : "trailer", ptr(trailers[i]).c_str(),
                              i ? "-" : "0.250+0.125 0.500+0.875"));
        }
        return out;
    }
};

TEST_F(damage, PrintsTheTruckAndFourOfTheCoupledTrailers)
{
    build();
    start();
    EXPECT_EQ(command("damage"), printed());
}

TEST_F(damage, RepairResetsWhatItsWordsChoose)
{
    build();
    start();
    // Zeroes only the fixable half of each pair, and only the first 64 fixable wheels. The body is
    // zeroed only for trailers, because the truck's wear sets none.
    auto zero_fix = [](sim::wear_values w, bool truck) {
        w.engine[0] = w.transmission[0] = w.cabin[0] = 0;
        if (!truck)
            w.body[0] = 0;
        w.chassis[0] = 0;
        for (size_t i = 0; i < w.wheels_fix.size() && i < 64; i++)
            w.wheels_fix[i] = 0;
        return w;
    };
    // A full reset: the fixable reset first, then every unfixable value as well, including all
    // unfixable wheels.
    auto zero_all = [&](sim::wear_values w, bool truck) {
        w = zero_fix(w, truck);
        w.engine[1] = w.transmission[1] = w.cabin[1] = 0;
        if (!truck)
            w.body[1] = 0;
        w.chassis[1] = 0;
        for (float &v : w.wheels_unfix)
            v = 0;
        return w;
    };
    // kept leaves the fixture wear unchanged, fixable expects zero_fix, and all expects zero_all.
    enum what { kept, fixable, all };
    const std::string usage = "[core] usage: repair [fixable] [truck] [trailer] [cargo]";
    auto refused = [](const std::string &word) {
        return "[core] repair '" + word + "' refused (fixable, truck, trailer or cargo)";
    };
    struct {
        std::string line;
        what truck, trailer;
        bool cargo;
        std::vector<std::string> log; /* the repair lines, %T truck, %0.. trailers */
    } cases[] = {
        { "repair", all, all, true,
          { "[core] repair: truck %T", "[core] repair: trailer[0] %0 body/chassis/wheels cargo",
            "[core] repair: trailer[1] %1 body/chassis/wheels cargo",
            "[core] repair: trailer[2] %2 body/chassis/wheels cargo",
            "[core] repair: trailer[3] %3 body/chassis/wheels cargo" } },
        { "repair fixable cargo", kept, kept, true,
          { "[core] repair: trailer[0] %0 cargo", "[core] repair: trailer[1] %1 cargo",
            "[core] repair: trailer[2] %2 cargo", "[core] repair: trailer[3] %3 cargo" } },
        { "repair truck fixable", fixable, kept, false, { "[core] repair: truck %T (fixable only)" } },
        { "repair trailer fixable", kept, fixable, false,
          { "[core] repair: trailer[0] %0 body/chassis/wheels", "[core] repair: trailer[1] %1 body/chassis/wheels",
            "[core] repair: trailer[2] %2 body/chassis/wheels", "[core] repair: trailer[3] %3 body/chassis/wheels" } },
        // A word of another kind is refused before anything is reset: no
        // full repair for a number, a typo or a word too long to be one.
        { "repair -1", kept, kept, false, { refused("-1") } },
        { "repair nan", kept, kept, false, { refused("nan") } },
        { "repair " + std::string(248, 'x'), kept, kept, false,
          { refused(std::string(60, 'x') + "...") } }, // the longest line of cmd.txt
        { "repair unfixable truck", kept, kept, false, { refused("unfixable") } }, // "unfixable" is not "fixable"
        { "repair truck 2", kept, kept, false, { refused("2") } },
        { "repair truck trailer cargo fixable truck", kept, kept, false, { usage } }, // a fifth word
    };
    // Compares every wear field exactly, so any value the command changes or fails to change makes
    // the case fail.
    auto same = [](const sim::wear_values &a, const sim::wear_values &b) {
        return !memcmp(a.engine, b.engine, sizeof a.engine) && !memcmp(a.transmission, b.transmission, 8) &&
               !memcmp(a.cabin, b.cabin, 8) && !memcmp(a.body, b.body, 8) && a.cargo == b.cargo &&
               !memcmp(a.chassis, b.chassis, 8) && a.wheels_fix == b.wheels_fix && a.wheels_unfix == b.wheels_unfix;
    };
    for (auto &c : cases) {
        // The fixture wear is restored before each case, so every case starts from the same values
        // regardless of what the one before it reset.
        set_wear();
        auto lines = command(c.line);
        std::vector<std::string> want;
        // A single refusal or usage line means the command stopped early, and no damage listing
        // follows it.
        bool said_no = c.log.size() == 1 && (c.log[0] == usage || c.log[0].find("' refused (") != std::string::npos);
        for (std::string l : c.log) {
            size_t at = l.find('%');
            if (at == std::string::npos) {
                want.push_back(l);
                continue;
            }
            // "%T" becomes the truck pointer and "%" followed by a digit becomes that trailer's
            // pointer; for example, "%2" becomes ptr(trailers[2]).
            std::string who = l[at + 1] == 'T' ? ptr(truck) : ptr(trailers[l[at + 1] - '0']);
            want.push_back(l.replace(at, 2, who));
        }
        ASSERT_GE(lines.size(), want.size()) << c.line;
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + want.size()), want) << c.line;
        // A repair that ran is followed by the full damage listing of 10 lines: 2 for the truck
        // and 2 for each of four trailers.
        EXPECT_EQ(lines.size(), want.size() + (said_no ? 0 : 10)) << c.line; // then the damage listing

        sim::wear_values t = truck_wear();
        // The expected truck wear is picked from the case's truck column and built from the
        // original values.
        sim::wear_values want_truck = c.truck == all ? zero_all(t, true) : c.truck == fixable ? zero_fix(t, true) : t;
        EXPECT_TRUE(same(sim::wear_get(truck, true), want_truck)) << c.line;
        for (int i = 0; i < 5; i++) {
            sim::wear_values w = trailer_wear(i);
            if (i < 4) { // the fifth is past the walk
                w = c.trailer == all ? zero_all(w, false) : c.trailer == fixable ? zero_fix(w, false) : w;
                // A cargo repair zeroes only the cargo and leaves the other trailer values to the
                // trailer column.
                if (c.cargo)
                    w.cargo = 0;
            }
            EXPECT_TRUE(same(sim::wear_get(trailers[i], false), w)) << c.line << " trailer " << i;
        }
    }
    // 64 of the truck's 70 fixable wheel values were reset, the rest kept.
    set_wear();
    command("repair truck");
    auto wheels = sim::wear_get(truck, true).wheels_fix;
    EXPECT_EQ(wheels[63], 0.0f);
    // Index 64 is the 65th value, (64 + 1) / 8 = 8.125, and was left as it was.
    EXPECT_EQ(wheels[64], 65 / 8.0f);
}

TEST_F(damage, AbsentOrForeignDataCountsAsNone)
{
    start();
    // With no truck and no trailer, each half of the listing still reports its own absence.
    EXPECT_EQ(command("damage"), (std::vector<std::string>{ "[core] damage: no player truck",
                                                              "[core] damage: no trailer attached" }));
    // Even with nothing to repair, repair logs both absences and then runs the damage listing,
    // which logs them again.
    EXPECT_EQ(command("repair"), (std::vector<std::string>{ "[core] repair: no player truck",
                                                              "[core] repair: no trailer attached",
                                                              "[core] damage: no player truck",
                                                              "[core] damage: no trailer attached" }));
    build();
    // The truck without a trailer still prints.
    sim::put<uint64_t>(player.block, sim::vdef::player_trailer, 0);
    auto lines = command("damage");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], printed()[0]);
    EXPECT_EQ(lines[2], "[core] damage: no trailer attached");
    // A truck data object of another class is no truck; a trailer of
    // another class ends the chain.
    sim::player_trailer_new(player, trailers[0]);
    // The truck data is given the trailer def class, so the truck check fails.
    sim::unit_set_class(truck, sim::game_at(sim::veh_off::trailer_def_class));
    // trailers[1] is given the vehicle def class, so the walk stops after trailers[0]. Only its
    // two lines, expect[2] and expect[3], remain.
    sim::unit_set_class(trailers[1], sim::game_at(sim::veh_off::vehicle_def_class));
    auto expect = printed();
    EXPECT_EQ(command("damage"), (std::vector<std::string>{ "[core] damage: no player truck", expect[2], expect[3] }));
}

TEST_F(damage, AFaultEndsTheCommandAndKeepsWhatWasReset)
{
    build();
    start();
    // The truck's unfixable wheels are read-only: the truck's parts and its
    // fixable wheels were reset before the write that faults.
    uint8_t *unfix = (uint8_t *)(uintptr_t)sim::get<uint64_t>(truck, sim::wear_off::wheels_unfix);
    // 12 bytes cover the truck's three unfixable wheel values, so the first write to them faults.
    sim::game_protect(unfix, 12, PAGE_READONLY);
    // The fault replaces every repair line and the damage listing: the command logs this one line
    // only.
    EXPECT_EQ(command("repair"), std::vector<std::string>{ "[core] damage: fault (0xc0000005)" });
    auto w = sim::wear_get(truck, true);
    EXPECT_EQ(w.engine[0], 0.0f);
    EXPECT_EQ(w.cabin[1], 0.0f);
    EXPECT_EQ(w.wheels_fix[0], 0.0f);
    EXPECT_EQ(w.wheels_unfix[0], 0.5f);
    EXPECT_EQ(sim::wear_get(trailers[0], false).cargo, 0.75f); // never reached
    sim::game_protect(unfix, 12, PAGE_READWRITE);

    // A guard page under the first trailer's wheels ends the listing and is
    // never touched.
    uint8_t *wheels = (uint8_t *)(uintptr_t)sim::get<uint64_t>(trailers[0], sim::wear_off::wheels_fix);
    // A guard page makes any access raise an exception, and that access clears the guard flag.
    sim::game_protect(wheels, 8, PAGE_READWRITE | PAGE_GUARD);
    auto lines = command("damage");
    // The truck's two lines and the first trailer's body line print before the fault ends the
    // listing at its wheels.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], "[core] damage: fault (0xc0000005)");
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(wheels, &mbi, sizeof mbi);
    // The guard flag is still set, so no read reached the page; an access would have cleared it.
    EXPECT_TRUE(mbi.Protect & PAGE_GUARD);
    sim::game_protect(wheels, 8, PAGE_READWRITE);
}

/* ---- gps ---- */

class gps : public world_cmds {
protected:
    // The fields appear in the log as type, idx, item and dir. job_a and job_dest form a job
    // route; the near nodes are the road nodes that SetUp places.
    const sim::nav_node job_a = { 1, 11, 0xA1, 0, 0 }, job_dest = { 1, 12, 0xD1, 1, 0 };
    const sim::nav_node near_a = { 1, 7, 0xABC, 0, 0 }, near_b = { 1, 8, 0xBCD, 1, 0 }, near_c = { 1, 9, 0xCDE, 0, 0 };

    void SetUp() override
    {
        world_cmds::SetUp();
        sim::road_node_add(100, 0, 200, near_a);
        sim::road_node_add(300, 0, 400, near_b);
        // near_c lies under the truck's starting position, so a search from there finds it.
        sim::road_node_add(1000.5, 0, -2000, near_c);
        // This player flag byte reaches nav_nearest as its fourth argument.
        sim::put<uint8_t>(player.block, sim::nav::player_flag, 0x5A);
        start();
        // With the truck at height 12.5, commands given only x and z use 12.5 as y.
        truck_at(1000.5, 12.5, -2000);
    }

    std::string nav_line(double x, double y, double z, const sim::nav_node &n)
    {
        return fmt("[core] gps: (%.1f, %.1f, %.1f) -> node type %d idx %u item %llx dir %u", x, y, z, n.type, n.index,
                   (unsigned long long)n.item, n.direction);
    }
};

TEST_F(gps, StatusListsTheRoute)
{
    sim::nav_set(1, { job_a, job_dest });
    uint8_t *nav = sim::navigation();
    sim::put<int32_t>(nav, sim::nav::revision, 41);
    sim::put<uint64_t>(nav, sim::nav::behind_count, 3);
    sim::put<uint64_t>(nav, sim::nav::avoid_count, 4);
    sim::put<uint64_t>(nav, sim::nav::history_count, 5);
    EXPECT_EQ(command("gps"), (std::vector<std::string>{
                                  "[core] gps: mode 1 (job) rev 41 behind 3 ahead 2 avoid 4 history 5",
                                  "[core] gps:   ahead[0] type 1 idx 11 item a1 dir 0",
                                  "[core] gps:   ahead[1] type 1 idx 12 item d1 dir 1",
                              }));
    // A mode the command has no name for prints "(?)", while the counts still print.
    sim::put<int32_t>(nav, sim::nav::mode, 9);
    EXPECT_EQ(first("gps"), "[core] gps: mode 9 (?) rev 41 behind 3 ahead 2 avoid 4 history 5");
    // A route of 40 points: its whole count, and its first 32 points listed.
    std::vector<sim::nav_node> long_route(39, job_a);
    long_route.push_back(job_dest);
    sim::nav_set(1, long_route);
    auto lines = command("gps");
    // The head line gives the full count of 40, but only the first 32 points are listed: 1 + 32
    // lines.
    ASSERT_EQ(lines.size(), 33u);
    EXPECT_EQ(lines[0], "[core] gps: mode 1 (job) rev 41 behind 3 ahead 40 avoid 4 history 5");
    EXPECT_EQ(lines[32], "[core] gps:   ahead[31] type 1 idx 11 item a1 dir 0");
}

TEST_F(gps, AddOnAJobRouteGoesBeforeTheDestination)
{
    sim::nav_set(1, { job_a, job_dest });
    sim::calls_clear();
    EXPECT_EQ(command("gps add 100 200"),
              (std::vector<std::string>{ nav_line(100, 12.5, 200, near_a),
                                         "[core] gps: via-point added (3 ahead points, job route)" }));
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ job_a, near_a, job_dest }));
    EXPECT_EQ(sim::nav_mode(), 1);
    auto nearest = sim::calls_named("nav_nearest");
    ASSERT_EQ(nearest.size(), 1u);
    // The search takes coordinates in units of 1/256 m: 100 * 256 = 25600, 12.5 * 256 = 3200 and
    // 200 * 256 = 51200.
    EXPECT_EQ(nearest[0].args[0], 25600u);
    EXPECT_EQ(nearest[0].args[1], 3200u);
    EXPECT_EQ(nearest[0].args[2], 51200u);
    EXPECT_EQ(nearest[0].args[3], 0x5Au);
    auto set = sim::calls_named("nav_route_set");
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].args[1], 1u); // the job's mode
    // The route set call receives the new count of ahead points: the two job points plus the
    // via-point.
    EXPECT_EQ(set[0].args[2], 3u);
    EXPECT_EQ(set[0].args[3], 2u); // the start list holds the none node
    // No call may be logged under nav_bad_args, so every game call in the command received
    // arguments the simulator accepted.
    EXPECT_TRUE(sim::calls_named("nav_bad_args").empty());
}

TEST_F(gps, ToOnACustomRouteGoesThereAndAddKeepsItsDestinationLast)
{
    EXPECT_EQ(command("gps to 100 -5 200"),
              (std::vector<std::string>{ nav_line(100, -5, 200, near_a), "[core] gps: custom route set" }));
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ near_a }));
    // Mode 5 is what the log calls a custom route.
    EXPECT_EQ(sim::nav_mode(), 5);
    // A second "to" is a new custom route to that point.
    EXPECT_EQ(command("gps to 300 400"),
              (std::vector<std::string>{ nav_line(300, 12.5, 400, near_b), "[core] gps: custom route set" }));
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ near_b }));
    EXPECT_EQ(sim::nav_mode(), 5);
    // "add" on the custom route: its destination stays last.
    EXPECT_EQ(command("gps add 1000 -2000").back(), "[core] gps: via-point added (2 ahead points, custom route)");
    EXPECT_EQ(command("gps add 100 200").back(), "[core] gps: via-point added (3 ahead points, custom route)");
    // Each added point goes just before the destination. [near_b] becomes [near_c, near_b], then
    // [near_c, near_a, near_b].
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ near_c, near_a, near_b }));
    EXPECT_EQ(sim::nav_mode(), 5);
    // A full custom route is replaced all the same.
    sim::nav_set(5, std::vector<sim::nav_node>(32, near_c));
    EXPECT_EQ(command("gps to 100 200").back(), "[core] gps: custom route set");
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ near_a }));
    // On a job's route "to" adds a via-point: the job's destination is fixed.
    sim::nav_set(1, { job_a, job_dest });
    EXPECT_EQ(command("gps to 300 400").back(),
              "[core] gps: via-point added (the destination is fixed) (3 ahead points, job route)");
    // On a job route, "to" inserts near_b before the job destination, the same as "add".
    EXPECT_EQ(sim::nav_ahead(), (std::vector<sim::nav_node>{ job_a, near_b, job_dest }));
    EXPECT_EQ(sim::nav_mode(), 1);
    EXPECT_TRUE(sim::calls_named("nav_bad_args").empty());
}

TEST_F(gps, ClearKeepsOnlyTheDestination)
{
    // 39 via-points and the destination: more than the 32 points read.
    std::vector<sim::nav_node> long_job, long_custom;
    // Alternating directions and distinct items make every via-point different, so a kept
    // via-point would show in the comparison.
    for (uint32_t i = 0; i < 39; i++) {
        long_job.push_back({ 1, 100 + i, 0xB00 + i, i & 1, 0 });
        long_custom.push_back({ 1, 200 + i, 0xC00 + i, i & 1, 0 });
    }
    long_job.push_back(job_dest);
    long_custom.push_back(near_b);
    const std::string cleared = "[core] gps: route cleared";
    struct {
        const char *name;
        int32_t mode;
        std::vector<sim::nav_node> route;
        std::string logged;
        int32_t mode_after;
        std::vector<sim::nav_node> after;
    } rows[] = {
        { "job route with a via-point", 1, { job_a, job_dest }, "[core] gps: via-points dropped, job destination kept",
          1, { job_dest } },
        { "job route of 40 points", 1, long_job, "[core] gps: via-points dropped, job destination kept", 1,
          { job_dest } },
        { "job route that is only its destination", 1, { job_dest },
          "[core] gps: via-points dropped, job destination kept", 1, { job_dest } },
        { "custom route with two via-points", 5, { near_a, near_c, near_b },
          "[core] gps: via-points dropped, custom destination kept", 5, { near_b } },
        { "custom route with one via-point", 5, { near_a, near_b },
          "[core] gps: via-points dropped, custom destination kept", 5, { near_b } },
        { "custom route of 40 points", 5, long_custom, "[core] gps: via-points dropped, custom destination kept", 5,
          { near_b } },
        // Otherwise a route set by "gps to" could never be cleared.
        { "custom route that is only its destination", 5, { near_b }, cleared, 0, {} },
        { "no route", 0, {}, cleared, 0, {} },
    };
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        // The calls are cleared after the route is set, so the nav_route_clear count covers only
        // the clear command.
        sim::nav_set(r.mode, r.route);
        sim::calls_clear();
        EXPECT_EQ(command("gps clear"), std::vector<std::string>{ r.logged });
        EXPECT_EQ(sim::nav_ahead(), r.after);
        EXPECT_EQ(sim::nav_mode(), r.mode_after);
        // The game's route clear is called only when nothing is kept; the other rows rewrite the
        // route to the destination alone.
        EXPECT_EQ(sim::calls_named("nav_route_clear").size(), r.logged == cleared ? 1u : 0u);
        EXPECT_TRUE(sim::calls_named("nav_bad_args").empty());
    }
}

TEST_F(gps, MarkIsTheTruckPosition)
{
    sim::calls_clear();
    // Without a mark, "to mark" refuses before any search of road nodes.
    EXPECT_EQ(command("gps to mark"), std::vector<std::string>{ "[core] gps: no mark yet (gps mark)" });
    EXPECT_TRUE(sim::calls_named("nav_nearest").empty());
    EXPECT_EQ(command("gps mark"), std::vector<std::string>{ "[core] gps: marked (1000.5, 12.5, -2000.0)" });
    // The truck moves away after marking, yet "to mark" still routes to the marked point, near_c.
    truck_at(0, 0, 0);
    EXPECT_EQ(command("gps to mark"),
              (std::vector<std::string>{ nav_line(1000.5, 12.5, -2000, near_c), "[core] gps: custom route set" }));
}

TEST_F(gps, RefusalsAndLimits)
{
    const std::string need = "[core] gps: usage gps to <x> <z> | gps to <x> <y> <z> | gps to mark";
    line_case cases[] = {
        { "gps to 1", { need } },
        { "gps to 1 nan 2", { "[core] gps to 'nan' refused (a finite number)" } },
        { "gps add inf 2", { "[core] gps add 'inf' refused (a finite number)" } },
        { "gps to 1 2 3 4", { need } },
        { "gps to mark x", { "[core] gps to 'mark' refused (a number from -8388607 to 8388607 m)" } },
        { "gps to 9000000 2", { "[core] gps to '9000000' refused (at most 8388607 m)" } },
        { "gps to 1 -8388607.5", { "[core] gps to '-8388607.5' refused (at least -8388607 m)" } },
        { "gps to 5000 5000",
          { "[core] gps: (5000.0, 12.5, 5000.0) -> node type 2 idx 0 item 0 dir 2",
            "[core] gps: no road node near that point" } },
        { "gps what",
          { "[core] gps: usage gps | gps to <x> <z> | gps to <x> <y> <z> | gps to mark | gps add <x> <z> | "
            "gps add <x> <y> <z> | gps add mark | gps mark | gps clear" } },
    };
    for (auto &c : cases) {
        // The calls are cleared for each case, so the nav_route_set check belongs to that case
        // alone.
        sim::calls_clear();
        EXPECT_EQ(command(c.line), c.log) << c.line;
        EXPECT_TRUE(sim::calls_named("nav_route_set").empty()) << c.line;
    }
    EXPECT_TRUE(sim::calls_named("nav_nearest").empty()); // the last ones never searched

    std::vector<sim::nav_node> full(32, job_a);
    sim::nav_set(1, full);
    // The nearest node is still searched and logged, but a route that already has 32 points takes
    // no via-point and stays unchanged.
    EXPECT_EQ(command("gps add 100 200"), (std::vector<std::string>{ nav_line(100, 12.5, 200, near_a),
                                                                      "[core] gps: route already has 32 points" }));
    EXPECT_EQ(sim::nav_ahead().size(), 32u);
    full.resize(40, job_a);
    sim::nav_set(1, full);
    // The refusal reports the route's actual count, here 40, not the 32 points that are read.
    EXPECT_EQ(command("gps add 100 200").back(), "[core] gps: route already has 40 points");
    EXPECT_EQ(sim::nav_ahead().size(), 40u);

    // Without the player, even plain "gps" stops at the missing game control.
    sim::game_player_remove();
    EXPECT_EQ(command("gps"), std::vector<std::string>{ "[core] gps: no game_ctrl (profile not loaded?)" });
}

TEST_F(gps, GameFaultsEndTheCommandWithoutASuccessLine)
{
    uint8_t *stub = sim::game_function_faulting(sim::jny_off::route_set);
    auto lines = command("gps to 100 200");
    ASSERT_EQ(lines.size(), 2u);
    // The nearest node line is logged before the faulting route set, and the fault line replaces
    // the success line.
    EXPECT_EQ(lines[0], nav_line(100, 12.5, 200, near_a));
    expect_fault_line(lines[1], "[core] gps: route set ", stub);
    // The route stays unset after the fault: the mode is still 0.
    EXPECT_EQ(sim::nav_mode(), 0);

    // A fault in the search comes before its result line, so the command logs the fault line only.
    expect_faulting_call(sim::jny_off::nearest_node, "gps add 100 200", 1, "[core] gps: nearest node ");
    expect_faulting_call(sim::jny_off::route_clear, "gps clear", 1, "[core] gps: route clear ");
}

/* ---- road events ---- */

class roadevents : public world_cmds {
protected:
    uint8_t *works_item = nullptr, *far_item = nullptr, *works = nullptr, *accident = nullptr;

    void SetUp() override
    {
        world_cmds::SetUp();
        const float a_min[3] = { 100, 10, 200 }, a_max[3] = { 140, 14, 260 };
        const float b_min[3] = { -1000, 0, 5000 }, b_max[3] = { -990, 2, 5030 };
        // Item 0x1234, which logs as road 4660, is type 3 and loaded; the far item is type 3 and
        // not loaded.
        works_item = sim::road_item_new(0x1234, 3, true, a_min, a_max);
        far_item = sim::road_item_new(0xABCDEF012345ull, 3, false, b_min, b_max);
        sim::road_item_new(0x55, 2, true, a_min, a_max); // not a road
        works = sim::road_event_def_new("road_works");
        accident = sim::road_event_def_new("accident");
        // The fields are item, def, block words, seed, uid, set and flag, as the listing shows
        // them. The listing also reads the first block word as a float, 1.500.
        sim::road_event_add({ works_item, works, { 0x3fc00000, 2, 0xffffffff }, 0xbeef, 5, -1, 1 });
        sim::road_event_add({ far_item, accident, { 0, 0, 0 }, 1, 9, 2, 0 });
        // An event with neither item nor def lists as '?' with token 0 and road 0.
        sim::road_event_add({ nullptr, nullptr, { 7, 8, 9 }, 3, 11, 0, 0 });
        start();
    }

    std::string head(int count)
    {
        return fmt("[core] roadevents: jm %s, %d active, next uid 12, session %s, wc (session+0x2d0) %s",
                   ptr(sim::journey_manager()).c_str(), count,
                   ptr((void *)(uintptr_t)sim::game_get<uint64_t>(sim::jny_off::session)).c_str(),
                   ptr(sim::world_controller()).c_str());
    }

    // Each event gives two lines: its details, then a replay command in hexadecimal. Uid 11
    // replays as "b", and road 188900966474565 replays as abcdef012345.
    std::vector<std::string> event_lines(int index, int which)
    {
        switch (which) {
        case 0:
            return { fmt("[core] roadevent %d: 'road_works' (token %016llx) road 4660 (type 3, loaded 1) seed 0000beef "
                         "block 3fc00000 00000002 ffffffff (f 1.500) uid 5 set -1 flag 1",
                         index, (unsigned long long)sim::sim_token("road_works")),
                     fmt("[core] roadevent %d: as command: roadevents apply road_works beef 3fc00000 2 ffffffff 1234 5",
                         index) };
        case 1:
            return { fmt("[core] roadevent %d: 'accident' (token %016llx) road 188900966474565 (type 3, loaded 0) seed "
                         "00000001 block 00000000 00000000 00000000 (f 0.000) uid 9 set 2 flag 0",
                         index, (unsigned long long)sim::sim_token("accident")),
                     fmt("[core] roadevent %d: as command: roadevents apply accident 1 0 0 0 abcdef012345 9", index) };
        default:
            return { fmt("[core] roadevent %d: '?' (token 0000000000000000) road 0 (type 0, loaded 0) seed 00000003 "
                         "block 00000007 00000008 00000009 (f 0.000) uid 11 set 0 flag 0",
                         index),
                     fmt("[core] roadevent %d: as command: roadevents apply ? 3 7 8 9 0 b", index) };
        }
    }

    std::vector<std::string> listing(std::vector<int> which)
    {
        // Events are numbered by their position in the listing, so after a removal the accident
        // becomes event 0.
        std::vector<std::string> out = { head((int)which.size()) };
        for (size_t i = 0; i < which.size(); i++)
            for (auto &l : event_lines((int)i, which[i]))
                out.push_back(l);
        return out;
    }
};

TEST_F(roadevents, AnEventIsRecreatedFromItsReplayLine)
{
    EXPECT_EQ(command("roadevents"), listing({ 0, 1, 2 }));
    std::string replay = event_lines(0, 0)[1];
    replay = replay.substr(replay.find("roadevents apply"));

    sim::calls_clear();
    // A successful remove logs "done" and then the updated listing.
    auto removed = command("roadevents remove 5");
    std::vector<std::string> want = { "[core] roadevents remove 5: done" };
    for (auto &l : listing({ 1, 2 }))
        want.push_back(l);
    EXPECT_EQ(removed, want);
    auto remove_calls = sim::calls_named("road_event_remove");
    ASSERT_EQ(remove_calls.size(), 1u);
    EXPECT_EQ(remove_calls[0].args[0], rt::as_address(sim::journey_manager()));
    // The removal goes to the journey manager with the uid given on the command line, 5.
    EXPECT_EQ(remove_calls[0].args[1], 5u);

    auto lines = command(replay);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[core] roadevents apply: road 1234 -> item " + ptr(works_item) + " (type 3, loaded 1), wc " +
                            ptr(sim::world_controller()));
    EXPECT_EQ(lines[1], "[core] roadevents apply: returned 1");
    auto events = sim::road_events();
    // The recreated event is appended after the two that remain, at index 2, with the same item,
    // def, seed, block and uid.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].item, works_item);
    EXPECT_EQ(events[2].def, works);
    EXPECT_EQ(events[2].seed, 0xbeefu);
    EXPECT_EQ(events[2].block[0], 0x3fc00000u);
    EXPECT_EQ(events[2].block[1], 2u);
    EXPECT_EQ(events[2].block[2], 0xffffffffu);
    EXPECT_EQ(events[2].uid, 5u);
    auto item_calls = sim::calls_named("road_item_of");
    ASSERT_EQ(item_calls.size(), 1u);
    // The road item is looked up through the player's game control, using the road id from the
    // replay line.
    EXPECT_EQ(item_calls[0].args[0], rt::as_address(player.ctrl));
    EXPECT_EQ(item_calls[0].args[1], 0x1234u);
    auto blocks = sim::calls_named("road_event_blocks");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].args[3], rt::as_address(sim::journey_manager()));
}

TEST_F(roadevents, DefinitionsAreListedInLinesOfAboutNineHundred)
{
    std::string all;
    // With road_works and accident this makes 300 definitions. The expected text holds only the
    // first 256 names, so the 44 after them are not listed.
    for (int i = 2; i < 300; i++)
        sim::road_event_def_new(fmt("d%011d", i).c_str());
    all = " road_works accident";
    for (int i = 2; i < 256; i++)
        all += fmt(" d%011d", i);
    auto lines = command("roadevents defs");
    std::string joined;
    for (auto &l : lines) {
        const std::string prefix = "[core] roadevents defs (300):";
        ASSERT_EQ(l.rfind(prefix, 0), 0u) << l;
        // Each line holds whole names and at most 913 characters after its prefix. The names span
        // four lines, the first of them nearly full.
        EXPECT_LE(l.size() - prefix.size(), 913u) << l;
        joined += l.substr(prefix.size());
    }
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_GE(lines[0].size() - strlen("[core] roadevents defs (300):"), 901u);
    EXPECT_EQ(joined, all);
}

TEST_F(roadevents, NearbyEventsMeasureFromTheTruck)
{
    truck_at(90, 1.25, 270);
    // Distances are horizontal. From (90, 270) to the centre (120, 230), dx = 30 and dz = -40 give
    // 50 m, while the 1.25 height does not count. The box sizes are max minus min in x and z.
    EXPECT_EQ(command("roadevents near"),
              (std::vector<std::string>{
                  "[core] roadevent 0 'road_works' uid 5 road 1234: centre 120 12 230, 50 m from us (box 40 x 60 m)",
                  "[core] roadevent 1 'accident' uid 9 road abcdef012345: centre -995 1 5015, 4867 m from us (box 10 x "
                  "30 m)",
                  "[core] our truck: 90.0 1.2 270.0",
              }));
}

TEST_F(roadevents, RefusalsCallNothingInTheGame)
{
    const std::string need = "[core] roadevents: usage apply <name> <seed> <b0> <b1> <b2> <road> <uid>";
    const std::string usage = "[core] roadevents: usage roadevents | defs | near | apply <name> <seed> <b0> <b1> <b2> "
                              "<road> <uid> | remove <uid>";
    const std::string wc = ptr(sim::world_controller());
    line_case cases[] = {
        { "roadevents apply road_works 1 2 3 4 5", { need } },
        { "roadevents apply Road 1 2 3 4 5 6",
          { "[core] roadevents apply 'Road' refused (a name of a-z, 0-9 and _, at most 12 characters)" } },
        { "roadevents apply road_works 1 2 3 4 5 nan",
          { "[core] roadevents apply 'nan' refused (hexadecimal digits, at most 0xFFFFFFFFFFFFFFFF)" } },
        { "roadevents apply road_works 100000000 2 3 4 5 6",
          { "[core] roadevents apply '100000000' refused (at most 0xFFFFFFFF)" } },
        { "roadevents apply road_works 1 2 3 4 5 6 7", { need } },
        { "roadevents apply road_works 1 2 3 4 777 6",
          { "[core] roadevents apply: road 777 -> item " + ptr(nullptr) + " (type 0, loaded 0), wc " + wc,
            "[core] roadevents apply: road item not found / not a road (not loaded here?)" } },
        { "roadevents remove xyz",
          { "[core] roadevents remove 'xyz' refused (hexadecimal digits, at most 0xFFFFFFFFFFFFFFFF)" } },
        { "roadevents remove", { "[core] roadevents: usage remove <uid>" } },
        { "roadevents bogus", { usage } },
    };
    // The calls are cleared once, so the counts below add up over every case.
    sim::calls_clear();
    for (auto &c : cases)
        EXPECT_EQ(command(c.line), c.log) << c.line;
    EXPECT_TRUE(sim::calls_named("road_event_apply").empty());
    EXPECT_TRUE(sim::calls_named("road_event_remove").empty());
    // Only the road 777 case passes validation and looks up an item, which it does not find; every
    // other case stops before any game call.
    EXPECT_EQ(sim::calls_named("road_item_of").size(), 1u);
    // A road item that is not a road.
    auto lines = command("roadevents apply road_works 1 2 3 4 55 6");
    ASSERT_EQ(lines.size(), 2u);
    // Item 0x55 exists and is loaded, but its type 2 is not a road, so no apply follows.
    EXPECT_NE(lines[0].find("(type 2, loaded 1)"), std::string::npos) << lines[0];
    EXPECT_TRUE(sim::calls_named("road_event_apply").empty());

    sim::journey_manager_remove();
    const std::string none = "[core] roadevents: no journey events manager";
    // Only plain "roadevents" adds the profile hint; every subcommand reports the missing manager
    // alone.
    EXPECT_EQ(command("roadevents"), std::vector<std::string>{ none + " (profile not loaded?)" });
    for (const char *line : { "roadevents defs", "roadevents near", "roadevents apply road_works 1 2 3 4 1234 6",
                              "roadevents remove 5" })
        EXPECT_EQ(command(line), std::vector<std::string>{ none }) << line;
}

TEST_F(roadevents, GameFaultsInApplyAndRemoveAreCaught)
{
    // The apply faults after its road line, so two lines are logged, the fault line last.
    expect_faulting_call(sim::jny_off::event_apply, "roadevents apply road_works beef 3fc00000 2 ffffffff 1234 5", 2,
                         "[core] roadevents apply: ");
    expect_faulting_call(sim::jny_off::event_remove, "roadevents remove 9", 1, "[core] roadevents remove: ");
    // Neither faulting call changed the event list: all three events remain.
    EXPECT_EQ(sim::road_events().size(), 3u);
}

} // namespace
