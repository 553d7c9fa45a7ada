// The vehicle commands through the real plug-in and core in the simulated
// game: local, spawn, info, move, the inline settings, defdump and
// spawnlist (a round trip through the real files) and cargodump, checked
// by their log lines, the sim vehicle's fields and calls, and the files.
//
// Index
//   local and spawn
//   info, move and the settings
//   defdump and spawnlist
//   cargodump
//   the convoy test vehicle's commands
#include <math.h>
#include "runtime/runtime_fixture.h"
#include "sim/sim_convoy.h"
#include "sim/sim_vehicles.h"

using rt::fmt;

namespace {

// Formats a pointer with %p, as the core's lines do, so expected lines carry the same text, null
// included.
std::string ptr(const void *p) { return fmt("%p", p); }
using lines = std::vector<std::string>;

// The two paths are registered as data records in SetUp. defdump writes them out and spawnlist
// reads them back, so both tests compare against these strings.
constexpr const char *chassis_path = "/def/truck/chassis.sii";
constexpr const char *wheel_path = "/def/truck/wheel.sii";
// The reply to a move line with no subcommand or an unknown one. It is given with or without a
// spawned vehicle.
const char *const move_usage =
    "[core] move: circle [radius] [speed] | follow [distance] | park [metres right] [metres ahead] | stop";

// Builds the line the core logs for a placement. World x and z are sector times 512 plus the local
// value, and y is passed through. For example, x 100 in sector 1 prints world 612.000, and z 50 in
// sector -1 prints -462.000.
std::string placed(const char *label, float x, float y, float z, int sx, int sz, float qw, float qx, float qy,
                   float qz)
{
    return fmt("[core] %s: local(%.3f, %.3f, %.3f) sector(%d, %d) -> world(%.3f, %.3f, %.3f) "
               "q(w=%.4f x=%.4f y=%.4f z=%.4f)",
               label, x, y, z, sx, sz, sx * 512.0 + x, (double)y, sz * 512.0 + z, qw, qx, qy, qz);
}

class vehicle_cmds : public rt::core_test {
protected:
    // The player's truck definition and its two accessories. SetUp makes all three in each test.
    uint8_t *local = nullptr, *chassis = nullptr, *wheel = nullptr;

    void SetUp() override
    {
        rt::core_test::SetUp();
        // The data records must exist before the accessories that name their paths are made.
        sim::vehicle_world_install();
        sim::token_to_text_install();
        sim::data_new(chassis_path, sim::game_at(sim::veh_off::part_data_class));
        sim::data_new(wheel_path, sim::game_at(sim::veh_off::wheel_data_class));
        local = sim::def_new(sim::def_kind::vehicle, "AB 123");
        chassis = sim::accessory_new(sim::accessory_kind::part, chassis_path);
        wheel = sim::accessory_new(sim::accessory_kind::wheel, wheel_path);
        // A wheel offset of 4 is what defdump prints and writes as the ";o=4" suffix, and what
        // spawnlist restores.
        sim::put<uint16_t>(wheel, sim::acc::wheel_offset, 4);
        sim::def_push(local, chassis);
        sim::def_push(local, wheel);
        // The truck definition holds the chassis at index 0 and the wheel at index 1. The defdump
        // and spawnlist tests rely on that order.
        sim::player_truck_def(player, local);
        // The truck stands at (100, 10, 50), unturned. A plain spawn lands 6 m along +x, at 106,
        // and "spawn 12.5" lands at 112.5.
        truck_at(100.0f, 10.0f, 50.0f);
    }

    // Sets the player's placement with a yaw-only quaternion (qw, qy). With result false, the
    // game's get_placement reports failure.
    void truck_at(float x, float y, float z, int16_t sx = 0, int16_t sz = 0, float qw = 1, float qy = 0,
                  bool result = true)
    {
        sim::placement32 at = { x, y, z, sx, sz, qw, 0, qy, 0 };
        sim::player_set_placement(&at, result);
    }

    /* "spawn", loaded in the next frame, and the info report 30 frames
     * later behind us. */
    uint8_t *spawn()
    {
        command("spawn");
        // Two frames of 0.05 s are enough for the vehicle to load and for "spawn complete" to be
        // logged once.
        sim::frames(2, 0.05);
        EXPECT_EQ(log_count("[core] spawn complete"), 1) << log_text();
        // The info report is logged by itself 30 frames after the spawn. Running 31 more frames
        // puts it behind us, so later info checks count only their own lines.
        sim::frames(31, 0.05);
        return spawned_vehicle();
    }
};

/* ---- local and spawn ---- */

TEST_F(vehicle_cmds, LocalReportsTheTruckAgainstTelemetry)
{
    start();
    truck_at(100.0f, 10.0f, 50.0f, 1, -1);
    // The telemetry position is compared with the game's world position (612, 10, -462). Game
    // minus telemetry gives dx 0.5, dy 1.0 and dz -2.0, as the last line expects.
    sim::channel_placement(611.5, 9.0, -460.0, 0.25f, 0, 0);
    std::string head = fmt("[core] game_ctrl=%s truck=%s def=%s", ptr(player.ctrl).c_str(),
                           ptr(player.truck).c_str(), ptr(local).c_str());
    EXPECT_EQ(command("local"),
              (lines{ head, placed("local truck (game)", 100, 10, 50, 1, -1, 1, 0, 0, 0),
                      "[core] telemetry pos x=611.500 y=9.000 z=-460.000 heading=0.2500 pitch=0.0000 roll=0.0000 "
                      "speed=0.00 paused=0",
                      "[core] diff game-telemetry: dx=0.500 dy=1.000 dz=-2.000" }));

    // When get_placement fails, only the header and the failure line follow. No telemetry or diff
    // lines are printed.
    truck_at(0, 0, 0, 0, 0, 1, 0, false);
    EXPECT_EQ(command("local"), (lines{ head, "[core] get_placement returned false" }));

    // Without a player, the header prints all three pointers as null, and the command stops at "no
    // local truck".
    sim::game_player_remove();
    EXPECT_EQ(command("local"), (lines{ fmt("[core] game_ctrl=%s truck=%s def=%s", ptr(nullptr).c_str(),
                                            ptr(nullptr).c_str(), ptr(nullptr).c_str()),
                                        "[core] no local truck (game_ctrl=" + ptr(nullptr) + ")" }));
}

TEST_F(vehicle_cmds, SpawnTakesOnlyAFiniteDistance)
{
    start();
    // Each refused distance produces a single line and no "spawn at" line. Text that is not a
    // number is answered with the range, a value above the range with its limit, and two arguments
    // with the usage.
    struct { const char *line, *answer; } bad[] = {
        { "spawn abc", "[core] spawn 'abc' refused (a number from -1000 to 1000 m)" },
        { "spawn nan", "[core] spawn 'nan' refused (a finite number)" },
        { "spawn inf", "[core] spawn 'inf' refused (a finite number)" },
        { "spawn 1e39", "[core] spawn '1e39' refused (at most 1000 m)" },
        { "spawn 12 13", "[core] usage: spawn [metres]" },
    };
    for (auto &b : bad)
        EXPECT_EQ(command(b.line), lines{ b.answer }) << b.line;
    EXPECT_EQ(log_find("[core] spawn at"), -1);
    // A distance of 12.5 m from x 100 gives x 112.5. The other values are the truck's.
    EXPECT_EQ(first("spawn 12.5"), placed("spawn at", 112.5f, 10, 50, 0, 0, 1, 0, 0, 0));
}

/* ---- info, move and the settings ---- */

TEST_F(vehicle_cmds, NothingSpawnedAnswers)
{
    start();
    EXPECT_EQ(command("info"), lines{ "[core] info: nothing spawned" });
    EXPECT_EQ(command("move circle"), lines{ "[core] move: nothing spawned" });
    // Subcommands that need a vehicle answer "nothing spawned", while an invalid line gets the
    // same refusal it would get with a vehicle.
    EXPECT_EQ(command("move park 1 2"), lines{ "[core] move: nothing spawned" });
    // A wrong line is answered as it is with a vehicle.
    EXPECT_EQ(command("move"), lines{ move_usage });
    EXPECT_EQ(command("move circle -5"), lines{ "[core] move circle '-5' refused (more than 2 m)" });
    // flags also answers "nothing spawned" before any vehicle exists.
    EXPECT_EQ(command("flags 1ff"), lines{ "[core] flags: nothing spawned" });
}

// The vehicle passed to the fake, kept so the test can check that the info command called it with
// the spawned vehicle.
uint8_t *body_placement_out;
// Stands in for vtable slot 0xF8/8 = 31. It writes a fixed placement (sector 2, -3; qw 0, qy 1)
// into the out buffer, and info prints that as the chassis body placement.
uint64_t fake_body_placement(uint64_t vehicle, uint64_t out, uint64_t, uint64_t)
{
    sim::placement32 p = { 1.5f, 2.5f, -3.5f, 2, -3, 0, 0, 1, 0 };
    memcpy((void *)(uintptr_t)out, &p, sizeof p);
    body_placement_out = (uint8_t *)(uintptr_t)vehicle;
    return 0;
}

TEST_F(vehicle_cmds, InfoReportsTheVehicleOnceByItselfAndOnRequest)
{
    start();
    // Installed before the spawn, so the automatic report 30 frames later goes through the fake
    // too.
    sim::vtable_set(sim::vehicle_vtable(), 0xF8 / 8, (void *)fake_body_placement);
    uint8_t *veh = spawn();
    ASSERT_TRUE(veh);
    // Exactly one report was logged during the 33 frames of spawn(); the command below asks for a
    // second.
    EXPECT_EQ(log_count("[core] info: veh="), 1) << log_text(); // 30 frames after the spawn
    auto expect = lines{
        fmt("[core] info: veh=%s state=2 load=%u refword=%08x flags2a0=%08x def=%s (local def %s) chassis=%s cabin=%s",
            ptr(veh).c_str(), sim::get<uint32_t>(veh, sim::phys::load_state), sim::refword(veh),
            sim::get<uint32_t>(veh, sim::phys::lights), ptr(local).c_str(), ptr(local).c_str(), ptr(nullptr).c_str(),
            ptr(nullptr).c_str()),
        placed("info: get_placement", 106, 10, 50, 0, 0, 1, 0, 0, 0),
        placed("info: chassis body placement (+0xf8)", 1.5f, 2.5f, -3.5f, 2, -3, 0, 0, 1, 0),
    };
    // Three lines: the vehicle's fields, its own placement at 106 m, and the chassis body
    // placement taken from slot +0xf8.
    EXPECT_EQ(command("info"), expect);
    EXPECT_EQ(body_placement_out, veh);
}

TEST_F(vehicle_cmds, MoveRefusesValuesOutOfRangeAndOtherText)
{
    start();
    uint8_t *veh = spawn();
    ASSERT_TRUE(veh);
    // The cases run in order on one vehicle. The bare "move circle" and "move follow" lines answer
    // with the same radius, speed and distance as the valid lines before them.
    struct {
        const char *line;
        std::string answer;
    } cases[] = {
        { "move", move_usage },
        { "move jump", move_usage },
        { "move circle nan", "[core] move circle 'nan' refused (a finite number)" },
        { "move circle 30 inf", "[core] move circle 'inf' refused (a finite number)" },
        { "move follow abc", "[core] move follow 'abc' refused (a number more than 3 and at most 1000 m)" },
        { "move circle 5 2 3", "[core] move: circle [radius] [speed]" },
        // A radius of 2 m or less, a speed of 0 and a distance of 3 m or
        // less are refused, never kept silently.
        { "move circle 1.5", "[core] move circle '1.5' refused (more than 2 m)" },
        { "move circle -5", "[core] move circle '-5' refused (more than 2 m)" },
        { "move circle 1e308", "[core] move circle '1e308' refused (at most 1000 m)" },
        { "move circle 30 7.5", "[core] move circle: centre (100.0, 50.0) radius 30.0 m speed 7.5 m/s" },
        { "move circle 20 0", "[core] move circle '0' refused (more than 0 m/s)" },
        { "move circle", "[core] move circle: centre (100.0, 50.0) radius 30.0 m speed 7.5 m/s" },
        { "move follow 2", "[core] move follow '2' refused (more than 3 m)" },
        { "move follow 25", "[core] move follow: 25.0 m behind along your path" },
        { "move follow", "[core] move follow: 25.0 m behind along your path" },
        { "move park 1 2 3", "[core] move: park [metres right] [metres ahead]" },
        { "move stop x", "[core] move: stop" },
        { "move stop", "[core] move stop" },
    };
    // Every case, accepted or refused, answers with exactly one line.
    for (auto &c : cases)
        EXPECT_EQ(command(c.line), lines{ c.answer }) << c.line;

    // Park: 2 m to the truck's right, then 3 m ahead, of a truck turned
    // 90 degrees (it faces -x, its right is -z).
    const float h = 0.70710678f;
    // A quaternion with qw = qy = 0.7071 is a 90 degree yaw. Going 2 m right (-z) and 3 m ahead
    // (-x) from (100, 50) gives (97, 48).
    truck_at(100.0f, 10.0f, 50.0f, 0, 0, h, h);
    EXPECT_EQ(command("move park 2 3"), lines{ placed("move park", 97, 10, 48, 0, 0, h, 0, h, 0) });
    // The park takes effect in the next frame, which places the vehicle at the reported spot.
    sim::frames(1, 0.05);
    sim::placement32 now = sim::vehicle_placements(veh).back();
    EXPECT_FLOAT_EQ(now.x, 97.0f);
    EXPECT_FLOAT_EQ(now.z, 48.0f);

    // Circle: the vehicle goes around the truck from where it stands.
    truck_at(100.0f, 10.0f, 50.0f);
    // The circle is centred on the truck at (100, 50). After three frames the vehicle is still 30
    // m from that centre.
    command("move circle 30 7.5");
    sim::frames(3, 0.05);
    now = sim::vehicle_placements(veh).back();
    double r = hypot(now.x - 100.0, now.z - 50.0);
    EXPECT_NEAR(r, 30.0, 1e-3);
}

TEST_F(vehicle_cmds, SettingsDriveTheSpawnedVehicle)
{
    start();
    uint8_t *veh = spawn();
    ASSERT_TRUE(veh);
    // The collision switches below are expected to make one call per element returned here.
    auto elements = sim::collision_elements(veh, 0x40, 2);
    // Bit 0x200 is set by the game's side. The check after forcing masks it out and compares only
    // the other bits with 0x1ff.
    sim::put<uint32_t>(veh, sim::phys::lights, 0x200);

    EXPECT_EQ(command("flags 1ff"), lines{ "[core] forcing veh+0x2a0 = 000001ff" });
    sim::frames(1, 0.05);
    EXPECT_EQ(sim::get<uint32_t>(veh, sim::phys::lights) & ~0x200u, 0x1FFu);
    // Refusals: text that is not hexadecimal, a value wider than 32 bits, and two arguments.
    struct { const char *line, *answer; } bad[] = {
        { "flags xyz", "[core] flags 'xyz' refused (off or hexadecimal digits, at most 0xFFFFFFFF)" },
        { "flags 100000000", "[core] flags '100000000' refused (at most 0xFFFFFFFF)" },
        { "flags 1 2", "[core] usage: flags <hex light word> | flags off" },
    };
    for (auto &b : bad)
        EXPECT_EQ(command(b.line), lines{ b.answer }) << b.line;
    // After "flags off", a value the game writes (0x204) survives the next frame unchanged.
    EXPECT_EQ(command("flags off"), lines{ "[core] flags no longer forced" });
    sim::put<uint32_t>(veh, sim::phys::lights, 0x204);
    sim::frames(1, 0.05);
    EXPECT_EQ(sim::get<uint32_t>(veh, sim::phys::lights), 0x204u);

    // Each "steer flip" toggles the sign, so two flips return to +1.
    EXPECT_EQ(command("steer flip"), lines{ "[core] steering sign -1" });
    EXPECT_EQ(command("steer flip"), lines{ "[core] steering sign +1" });

    // A wheel block with 2 wheels. wheeldbg prints nothing on the command itself; over the next 8
    // frames it logs exactly 5 "spin[0] before update" lines.
    sim::wheel_block_new(veh, 2, 2, 1.0f, { 0.5f });
    EXPECT_EQ(command("wheeldbg"), lines{});
    sim::frames(8, 0.05);
    EXPECT_EQ(log_count("[core] wheeldbg: spin[0] before update"), 5);

    // While ticking is off, no update call is made for two frames. Turning it on brings the call
    // back within one frame.
    EXPECT_EQ(command("tick off"), lines{ "[core] per-frame update OFF" });
    sim::calls_clear();
    sim::frames(2, 0.05);
    EXPECT_TRUE(sim::calls_named("update").empty());
    EXPECT_EQ(command("tick on"), lines{ "[core] per-frame update ON" });
    sim::frames(1, 0.05);
    EXPECT_FALSE(sim::calls_named("update").empty());

    sim::calls_clear();
    // "collide" and "net collide" answer with the same lines. Each switch calls collide_off or
    // collide_on once per collision element.
    EXPECT_EQ(command("collide off"), lines{ "[core] collision OFF (ghost) for our vehicles (command)" });
    EXPECT_EQ(sim::calls_named("collide_off").size(), elements.size());
    EXPECT_EQ(command("net collide on"), lines{ "[core] collision ON for our vehicles (command)" });
    EXPECT_EQ(sim::calls_named("collide_on").size(), elements.size());
    EXPECT_EQ(command("net collide off"), lines{ "[core] collision OFF (ghost) for our vehicles (command)" });
    EXPECT_EQ(command("collide on"), lines{ "[core] collision ON for our vehicles (command)" });

    // Clone mode: a despawnable vehicle on a copy of our definition.
    EXPECT_EQ(command("spawnmode clone"), lines{ "[core] spawn mode: clone" });
    // The vehicle was spawned in share mode, and switching to clone mode does not change that.
    // despawn is refused because the vehicle is on the shared definition.
    EXPECT_EQ(first("despawn"), "[core] despawn refused: shared definition (crashes the game); restart instead");
    // After the refusal, the other commands and mode switches are still answered.
    EXPECT_EQ(command("tick off"), lines{ "[core] per-frame update OFF" });
    EXPECT_EQ(command("spawnmode share"), lines{ "[core] spawn mode: share" });
    EXPECT_EQ(command("spawnmode clone"), lines{ "[core] spawn mode: clone" });
}

TEST_F(vehicle_cmds, SpawnModeCloneSpawnsOnACopy)
{
    start();
    EXPECT_EQ(command("spawnmode clone"), lines{ "[core] spawn mode: clone" });
    // In clone mode the vehicle is spawned on a copy of the local definition, carrying the plate
    // "DROVEMARK|california". Unlike a shared one, it can be despawned.
    uint8_t *veh = spawn();
    ASSERT_TRUE(veh);
    uint8_t *def = (uint8_t *)(uintptr_t)sim::get<uint64_t>(veh, sim::phys::definition);
    EXPECT_NE(def, local);
    EXPECT_EQ(sim::def_plate(def), "DROVEMARK|california");
    EXPECT_EQ(command("despawn").back(), "[core] despawned");
    EXPECT_EQ(command("spawnmode share"), lines{ "[core] spawn mode: share" });
    // Back in share mode, the new vehicle uses the local definition itself.
    command("spawn");
    sim::frames(2, 0.05);
    veh = nullptr;
    // The loop keeps the last "spawn: veh=" line, so it picks the vehicle from this spawn and not
    // the earlier clone.
    for (auto &l : log_lines())
        if (l.rfind("[core] spawn: veh=", 0) == 0)
            sscanf(l.c_str(), "[core] spawn: veh=%p", (void **)&veh);
    ASSERT_TRUE(veh);
    EXPECT_EQ(sim::get<uint64_t>(veh, sim::phys::definition), (uint64_t)(uintptr_t)local);
}

/* ---- defdump and spawnlist ---- */

TEST_F(vehicle_cmds, DefdumpWritesAListThatSpawnlistSpawnsFrom)
{
    start();
    // The header gives the definition's class, reference word, plate and accessory count. Each
    // entry line then gives index, pointer, class padded to 28 characters and path, with the
    // wheel's offset suffix.
    std::string head = fmt("[core] defdump: def=%s class=vehicle_def refword=%08x plate='AB 123' accessories=2",
                           ptr(local).c_str(), sim::refword(local));
    lines dump = { head, fmt("[core]   [0] %s %-28s %s", ptr(chassis).c_str(), "accessory_part", chassis_path),
                   fmt("[core]   [1] %s %-28s %s;o=4", ptr(wheel).c_str(), "accessory_wheel", wheel_path) };
    // Without a file name: the log only.
    EXPECT_EQ(command("defdump"), dump);

    // With a file name, the same dump is followed by a "wrote" line. The file holds the paths
    // alone, one per CRLF line, and no .tmp file remains.
    lines written = dump;
    written.push_back("[core] defdump: wrote " + base + "truck.txt");
    EXPECT_EQ(command("defdump truck.txt"), written);
    EXPECT_EQ(fx::read_file(base + "truck.txt"), std::string(chassis_path) + "\r\n" + wheel_path + ";o=4\r\n");
    EXPECT_FALSE(fx::exists(base + "truck.txt.tmp"));

    // Read back: a truck built from the two entries, 9 m to the right.
    auto out = command("spawnlist truck.txt 9");
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "[core] spawnlist: 2 entries from " + base + "truck.txt");
    EXPECT_EQ(out[1], placed("spawn at", 109, 10, 50, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(out[2], "[core] spawn: building the definition from 2 accessory entries");
    sim::frames(2, 0.05);
    ASSERT_EQ(log_count("[core] spawn complete"), 1) << log_text();
    uint8_t *veh = spawned_vehicle();
    auto *def = (uint8_t *)(uintptr_t)sim::get<uint64_t>(veh, sim::phys::definition);
    auto accs = sim::def_accessories(def);
    ASSERT_EQ(accs.size(), 2u);
    EXPECT_NE(def, local);
    EXPECT_EQ(sim::accessory_path(accs[0]), chassis_path);
    EXPECT_EQ(sim::accessory_path(accs[1]), wheel_path);
    // The wheel offset written as ";o=4" comes back as 4 on the built accessory.
    EXPECT_EQ(sim::get<uint16_t>(accs[1], sim::acc::wheel_offset), 4);
}

TEST_F(vehicle_cmds, DefdumpNeverWritesOurOwnFilesNorHalfAList)
{
    start();
    // Saved so the test can show the refused dumps left both files byte for byte.
    std::string config = fx::read_file(base + "config.ini"), key = fx::read_file(base + "identity.key");
    ASSERT_FALSE(config.empty());
    // Each name leads to one of the core's own files: a plain name, a different case with a
    // trailing dot, an absolute path, and a path that goes into sub and back out.
    struct {
        std::string name, path;
    } own[] = {
        { "config.ini", base + "config.ini" },
        { "CMD.TXT.", base + "CMD.TXT." },
        { base + "state.json", base + "state.json" },
        { "sub\\..\\identity.key", base + "sub\\..\\identity.key" },
    };
    for (auto &c : own) {
        auto out = command("defdump " + c.name);
        // Four lines: the header, the refusal second, then both entries. A refused file still gets
        // its dump written to the log.
        ASSERT_EQ(out.size(), 4u) << c.name;
        EXPECT_EQ(out[1], "[core] defdump: " + c.path + " is one of our own files; not writing it");
        EXPECT_EQ(out.back().rfind("[core]   [1] ", 0), 0u); // the dump goes on to the log
    }
    EXPECT_EQ(fx::read_file(base + "config.ini"), config);
    EXPECT_EQ(fx::read_file(base + "identity.key"), key);
    EXPECT_FALSE(fx::exists(base + "state.json.tmp"));

    // A name that cannot be put in place: the temporary file goes, the
    // place stays as it was.
    CreateDirectoryA((base + "busy.txt").c_str(), nullptr);
    auto out = command("defdump busy.txt");
    EXPECT_EQ(out.back().rfind("[core] defdump: can't write " + base + "busy.txt (error ", 0), 0u) << out.back();
    EXPECT_FALSE(fx::exists(base + "busy.txt.tmp"));
    // A name in a missing directory is refused as the second line, without an error code, and the
    // entries still follow.
    out = command("defdump nodir\\x.txt");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[1], "[core] defdump: can't write " + base + "nodir\\x.txt");

    // Without a local truck, the only line is the refusal.
    sim::game_player_remove();
    EXPECT_EQ(command("defdump x.txt"), lines{ "[core] defdump: no local truck" });
}

// defdump on a full disk: the list it would replace keeps every byte, no
// temporary file is left, and the line says why, never "wrote".
class vehicle_cmds_full_disk : public vehicle_cmds {
protected:
    void SetUp() override
    {
        // The full-disk variant sets disk_folder before running the base SetUp.
        disk_folder = "defdump";
        vehicle_cmds::SetUp();
    }
};

TEST_F(vehicle_cmds_full_disk, DefdumpOnAFullDiskKeepsTheListItWouldReplace)
{
    start();
    fx::write_file(base + "truck.txt", "/def/old.sii\r\n");
    run_on_full_disk("defdump truck.txt\n");
    // 112 is the Windows disk-full error code. The line reports it, and no "wrote" line follows.
    EXPECT_EQ(log_count("[core] defdump: can't write " + base + "truck.txt (error 112)"), 1) << log_text();
    EXPECT_EQ(log_count("[core] defdump: wrote "), 0) << log_text();
    // The earlier list is untouched, so a failed write never leaves a half-written list.
    EXPECT_EQ(fx::read_file(base + "truck.txt"), "/def/old.sii\r\n");
    EXPECT_FALSE(fx::exists(base + "truck.txt.tmp"));
}

TEST_F(vehicle_cmds, SpawnlistReadsLinesAsTheListHasThem)
{
    start();
    // A missing file is answered with a single "can't open" line.
    EXPECT_EQ(command("spawnlist none.txt"), lines{ "[core] spawnlist: can't open " + base + "none.txt" });
    const std::string usage = "[core] usage: spawnlist <file> [metres right]";
    // The metres argument is checked as spawn checks its distance. A third word gives the usage.
    struct { const char *line; std::string answer; } bad[] = {
        { "spawnlist a.txt nan", "[core] spawnlist 'nan' refused (a finite number)" },
        { "spawnlist a.txt inf", "[core] spawnlist 'inf' refused (a finite number)" },
        { "spawnlist a.txt x", "[core] spawnlist 'x' refused (a number from -1000 to 1000 m)" },
        { "spawnlist a.txt 1 2", usage },
    };
    for (auto &b : bad)
        EXPECT_EQ(command(b.line), lines{ b.answer }) << b.line;
    // A cmd.txt line loses its blanks at both ends: "spawnlist " is the word
    // alone, which answers with the usage.
    EXPECT_EQ(command("spawnlist"), lines{ usage });
    // The tab and newline are trimmed from the line, so "spawnlist" alone is left, which answers
    // with the usage.
    EXPECT_EQ(run("spawnlist \t\n").back(), usage);

    // An over-long line whose rest is an entry: skipped whole.
    fx::write_file(base + "long.txt", "# mine\r\n\r\n" + std::string(255, 'x') + wheel_path + "\r\n" +
                                          std::string(224, 'y') + "\n" + chassis_path + "\r\n");
    auto out = command("spawnlist long.txt");
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], "[core] spawnlist: 1 entries from " + base + "long.txt");
    // With no metres given, the vehicle goes 6 m right, to x 106.
    EXPECT_EQ(out[1], placed("spawn at", 106, 10, 50, 0, 0, 1, 0, 0, 0));
    EXPECT_EQ(out[2], "[core] spawn: building the definition from 1 accessory entries");
    EXPECT_GE(log_find("[core] look: no wheel accessories in the list; not using it"), 0);
    sim::frames(2, 0.05);
    // The despawn clears the vehicle before the next list is spawned.
    EXPECT_EQ(first("despawn").rfind("[core] despawn", 0), 0u);
    sim::frames(1, 0.05);

    // 200 usable lines: the first 128 are the list.
    std::string text;
    // 200 lines alternating between chassis and wheel; only the first 128 become entries.
    for (int i = 0; i < 200; i++)
        text += std::string(i % 2 ? wheel_path : chassis_path) + "\n";
    fx::write_file(base + "many.txt", text);
    EXPECT_EQ(first("spawnlist many.txt"), "[core] spawnlist: 128 entries from " + base + "many.txt");

    // A comment and an empty line give 0 entries, answered with that one line and no spawn.
    fx::write_file(base + "empty.txt", "# nothing\n\n");
    EXPECT_EQ(command("spawnlist empty.txt"), lines{ "[core] spawnlist: 0 entries from " + base + "empty.txt" });

    // A list past 1 MiB: its first MiB is read, and a line says the rest is not.
    fx::write_file(base + "huge.txt", std::string(chassis_path) + "\n" + std::string(1048576, '#') + "\n" + wheel_path + "\n");
    out = command("spawnlist huge.txt");
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], "[core] spawnlist: " + base + "huge.txt is longer than 1048576 bytes; the lines after its first "
                      "1048576 bytes are not read");
    EXPECT_EQ(out[1], "[core] spawnlist: 1 entries from " + base + "huge.txt");
}

// A list saved with CR alone or as UTF-16 (its mark first) is read as one
// saved plainly: both of its entries build the truck.
TEST_F(vehicle_cmds, SpawnlistReadsListsAsEditorsSaveThem)
{
    start();
    // The plain CRLF text that the UTF-16 case is encoded from. The CR-only case writes the same
    // two entries.
    const std::string text = std::string(chassis_path) + "\r\n" + wheel_path + ";o=4\r\n";
    struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        { "cr.txt", std::string(chassis_path) + "\r" + wheel_path + ";o=4\r" },
        { "utf16.txt", fx::utf16_bytes(std::u16string(text.begin(), text.end()), false) },
    };
    int spawned = 0;
    for (auto &c : cases) {
        fx::write_file(base + c.name, c.bytes);
        // The log size before this case, so spawned_vehicle(from) finds this case's vehicle and
        // not an earlier one.
        int from = (int)log_lines().size();
        auto out = command(std::string("spawnlist ") + c.name);
        ASSERT_GE(out.size(), 3u) << c.name;
        EXPECT_EQ(out[0], "[core] spawnlist: 2 entries from " + base + c.name);
        EXPECT_EQ(out[2], "[core] spawn: building the definition from 2 accessory entries");
        sim::frames(2, 0.05);
        // Spawns are counted across the cases, so each pass must add exactly one "spawn complete".
        ASSERT_EQ(log_count("[core] spawn complete"), ++spawned) << log_text();
        auto *def = (uint8_t *)(uintptr_t)sim::get<uint64_t>(spawned_vehicle(from), sim::phys::definition);
        auto accs = sim::def_accessories(def);
        ASSERT_EQ(accs.size(), 2u) << c.name;
        EXPECT_EQ(sim::accessory_path(accs[1]), wheel_path) << c.name;
        // Despawning before the next case keeps one vehicle at a time.
        EXPECT_EQ(first("despawn").rfind("[core] despawn", 0), 0u);
        sim::frames(1, 0.05);
    }
}

/* ---- cargodump ---- */

TEST_F(vehicle_cmds, CargodumpListsTheTrailersCargo)
{
    start();
    // Before the player has a trailer, the only line is "no trailer".
    EXPECT_EQ(command("cargodump"), lines{ "[core] cargodump: no trailer" });

    uint8_t *cargo = sim::cargo_def_new("cargo.steel");
    uint8_t *tdef = sim::def_new(sim::def_kind::trailer);
    uint8_t *body = sim::accessory_new(sim::accessory_kind::part, "/def/trailer/body.sii");
    uint8_t *load = sim::accessory_new(sim::accessory_kind::cargo, "/def/trailer/cargo.sii");
    // These field values reappear in the dump line as seed=abcdef, load, lash, gear, hook, units,
    // models and dims.
    sim::cargo_fields f = { 0xABCDEF, 1, 2, 3, { 0.5f, 1.0f, -2.0f }, 12.0f, 4, { 2.5f, 1.5f, 8.0f } };
    sim::accessory_set_cargo(load, cargo, f);
    sim::def_push(tdef, body);
    sim::def_push(tdef, load);
    sim::player_trailer_new(player, tdef);
    // The cargo in an array of game_ctrl.
    uint8_t *array = sim::object_new(3 * 8);
    sim::put<uint64_t>(array, 16, (uint64_t)(uintptr_t)cargo);
    sim::put<uint64_t>(player.ctrl, 0x800, (uint64_t)(uintptr_t)array);
    sim::put<uint64_t>(player.ctrl, 0x808, 3);

    EXPECT_EQ(command("cargodump"),
              (lines{ fmt("[core] cargodump: [1] %s path='/def/trailer/cargo.sii' cargo_data=%s (cargo, refword %08x) "
                          "seed=abcdef load=1 lash=2 gear=3 hook=(0.500 1.000 -2.000) units=12.000 models=4 "
                          "dims=(2.500 1.500 8.000)",
                          ptr(load).c_str(), ptr(cargo).c_str(), sim::refword(cargo)),
                      "[core] cargodump:   cargo_data full name 'cargo.steel' (name id 00000001)",
                      "[core] cargodump:   found in game_ctrl+0x800[2] of 3" }));

    // A name call that faults gives an empty name; the dump goes on.
    sim::token_to_text_faulting();
    EXPECT_EQ(command("cargodump")[1], "[core] cargodump:   cargo_data full name '' (name id 00000001)");
}

} // namespace

/* ---- the convoy test vehicle's commands ---- */

TEST_F(vehicle_cmds, ConvoySwitchesTakeOnOrOffAndTheTestVehicleSaysWhyNot)
{
    // The convoy is installed before start. rvspawn then promotes exactly once.
    sim::convoy_install(player);
    start();
    ASSERT_EQ(log_count("[core] rv: stage C: promoting"), 0);
    command("rvspawn");
    ASSERT_EQ(log_count("[core] rv: stage C: promoting"), 1) << log_text();

    // Each switch line and what the state dump shows afterwards; both start on.
    struct {
        const char *line;
        std::string reply;
        bool velocity, clock;
    } rows[] = {
        { "rvvel on", "[core] rv: velocity on", true, true },
        { "rvvel banana", "[core] rvvel 'banana' refused (on or off)", true, true },
        { "rvvel", "[core] rv: velocity off", false, true },
        { "rvvel onward", "[core] rvvel 'onward' refused (on or off)", false, true },
        { "rvvel 1", "[core] rvvel '1' refused (on or off)", false, true },
        { "rvvel on off", "[core] usage: rvvel [on|off]", false, true },
        { "rvvel  on ", "[core] rv: velocity on", true, true },
        { "rvclock off", "[core] rv: clock off", true, false },
        { "rvclock banana", "[core] rvclock 'banana' refused (on or off)", true, false },
        { "rvclock -1", "[core] rvclock '-1' refused (on or off)", true, false },
        { "rvclock", "[core] rv: clock on", true, true },
        { "rvclock offline", "[core] rvclock 'offline' refused (on or off)", true, true },
        { "rvclock on", "[core] rv: clock on", true, true },
    };
    for (auto &r : rows) {
        EXPECT_EQ(command(r.line), lines{ r.reply }) << r.line;
        auto info = command("rvinfo");
        ASSERT_GE(info.size(), 2u) << r.line;
        // info[1] contains " (advancing)" while the clock is on, and ends with ", vel on" or ",
        // vel off".
        EXPECT_EQ(info[1].find(" (advancing)") != std::string::npos, r.clock) << r.line << "\n" << info[1];
        std::string vel = r.velocity ? ", vel on" : ", vel off";
        // The std::min keeps substr in range when the line is shorter than the suffix.
        EXPECT_EQ(info[1].substr(info[1].size() - std::min(info[1].size(), vel.size())), vel) << r.line;
    }

    // Without a profile every form of rvspawn says why it spawns nothing.
    command("rvdespawn");
    // With the vehicle despawned and no player, every rvspawn form answers with the no-truck line,
    // and rvinfo reports none.
    sim::game_player_remove();
    const std::string no_truck = "[core] no local truck (game_ctrl=" + ptr(nullptr) + ")";
    for (const char *line : { "rvspawn", "rvspawn a", "rvspawn b", "rvspawn c", "rvspawn  c " })
        EXPECT_EQ(command(line), lines{ no_truck }) << line;
    EXPECT_EQ(command("rvinfo"), lines{ "[core] rv: none" });
}
