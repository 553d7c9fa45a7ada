// The convoy remote vehicles in the simulated game, through the core's own
// code: a slot's life cycle through the stages and back, the stand-ins, the
// refusals and faults with their lines and what was released, the world
// going away, and the per-frame driving (keys, clock, stepping).
//
// Index
//   fixture      the convoy machinery on top of the spawned vehicle's world
//   life cycle   stages, despawn from each, slots 0..7, cycles, stand-ins
//   faults       the fault table, the world going away
//   driving      keys on a circle, key time, velocity, stepping, the clock
//   the record   saved every frame, restored by a new core's first frames
#include "spawn_fixture.h"
#include <math.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core_config.h"
#include "vehicles/rv.h"
#include "sim/sim_convoy.h"

namespace {

using namespace spawn_fx;

/* ---- fixture ---- */

class rv_test : public spawn_test {
protected:
    // The convoy machinery installed on the spawned player's world in SetUp; its wc member is the
    // world controller whose words wc_u64 reads at the sim::wc_f offsets.
    sim::convoy cv {};
    // The test's own game clock in seconds; rv_frame adds dt to it before building the frame info,
    // so every physics-clock expectation counts from 100.0.
    double now = 100.0;

    // Table-driven tests call SetUp and TearDown again for each row, so SetUp resets every piece
    // of global rv state: slots forgotten, settings back to defaults except restore_done set to 1,
    // remote mode off by config and by command, and the call and line logs emptied.
    void SetUp() override
    {
        spawn_test::SetUp();
        cv = sim::convoy_install(pl);
        rv_forget_all();
        rv_config = rv_settings {};
        rv_config.restore_done = 1;
        core_config.remote_mode_rv = false;
        core_remote_mode_by_command = false;
        now = 100.0;
        sim::calls_clear();
        fx::captured_clear();
    }
    void TearDown() override
    {
        // Slots are forgotten and settings reset before the base fixture tears down the world, so
        // no slot still points into it.
        rv_forget_all();
        rv_config = rv_settings {};
        spawn_test::TearDown();
    }

    /* One game frame of dt: the game ticks its truck controller, then the
     * core's "rv" step. */
    void rv_frame(double dt = 0.05, bool paused = false)
    {
        // The clock moves first, so both the game's frame and the frame info given to rv_tick see
        // the new time.
        now += dt;
        sim::frame();
        // The frame info carries the clock and the pause flag; a paused frame gives the rv step no
        // target, as the circle test checks.
        dm_frame_info f = frame(now, paused);
        rv_tick(&f);
    }
    // Runs n frames of the same dt; for example, rv_frames(10, 0.05) moves now forward by 0.5 s.
    void rv_frames(int n, double dt = 0.05)
    {
        for (int i = 0; i < n; i++)
            rv_frame(dt);
    }

    /* A definition for a slot: a clone of the local truck's, one reference of ours. */
    uint64_t definition() { return def_clone(u(local), &def_class_vehicle); }
    // place returns a pointer to this single member, so each call overwrites the previous
    // placement and its result must be used before the next call.
    placement spot;
    // Builds a placement by value at x, y, z, passing 1, 0, 0, 0 as the remaining
    // placement_from_world arguments.
    placement at(double x, double y, double z)
    {
        placement p;
        placement_from_world(&p, x, y, z, 1, 0, 0, 0);
        return p;
    }
    const placement *place(double x, double y, double z)
    {
        spot = at(x, y, z);
        return &spot;
    }
    // Reads rv_slots[slot].netobj, so the pointer only means something while that slot is spawned.
    uint8_t *netobj(int slot) { return p(rv_slots[slot].netobj); }
    // Follows the netobj's vehicle field to the vehicle object, where the game writes the pose it
    // applied from the keys.
    uint8_t *vehicle_of(int slot) { return p(sim::get<uint64_t>(netobj(slot), sim::no_f::vehicle)); }
    uint64_t wc_u64(uint32_t offset) { return sim::get<uint64_t>(cv.wc, offset); }
    // Counts captured log lines whose first prefix.size() characters equal prefix, so it matches
    // both the exact line and any longer line that begins with it.
    int count(const std::string &prefix)
    {
        int n = 0;
        for (auto &l : fx::captured())
            n += l.compare(0, prefix.size(), prefix) == 0;
        return n;
    }
    // Used where the rest of a line holds addresses or fault locations that the test cannot
    // predict.
    bool has_prefix(const std::string &prefix) { return count(prefix) > 0; }
};

/* ---- life cycle ---- */

TEST_F(rv_test, StagesOfTheTestSlotAndDespawnFromEach)
{
    // Each row gives the rvspawn argument, the stage slot 0 should reach, and whether the slot
    // should hold a definition; an empty argument behaves like "c".
    struct row {
        const char *arg;
        int stage;
        bool definition;
    } rows[] = { { "a", 1, false }, { "b", 2, true }, { "c", 3, true }, { "", 3, true } };
    for (const row &r : rows) {
        SCOPED_TRACE(r.arg);
        // Each row starts from empty slots and clean logs; the TearDown at the end of the loop
        // pairs with this call.
        SetUp();
        fx::console((std::string("rvspawn ") + r.arg).c_str());
        rv_slot_state &s = rv_slots[0];
        ASSERT_TRUE(s.netobj) << log_text();
        EXPECT_EQ(s.stage, r.stage) << log_text();
        EXPECT_EQ(s.definition != 0, r.definition);
        EXPECT_EQ(s.owns_definition, r.definition ? 1 : 0);
        auto made = sim::convoy_netobjs();
        ASSERT_EQ(made.size(), 1u);
        // Slot 0's id follows the same rule the later tests use: (0 + 32752) | 0x10000 = 0x7FF0 |
        // 0x10000 = 0x17FF0.
        EXPECT_EQ(made[0].id, 0x17FF0u);
        EXPECT_TRUE(made[0].listed);
        // Only stages 2 and up build the netobj, so row "a" expects 0 builds and the others expect
        // 1.
        EXPECT_EQ(made[0].builds, r.stage >= 2 ? 1u : 0u);
        EXPECT_TRUE(logged(fmt("[core] rv[0]: netobj=%p vtable ok, id 00017ff0/0010, state word 00000000, status 00000003",
                               made[0].netobj)))
            << log_text();
        EXPECT_TRUE(logged(fmt("[core] rv[0]: added; ctrl trucks 0 -> 1; rv=%p (vtable %p) def link(+0x298)=%p rv "
                               "def(+0x290)=%p (same)",
                               made[0].vehicle, (void *)sim::get<uint64_t>(made[0].vehicle, 0), made[0].link,
                               made[0].link)))
            << log_text();
        // logged returns whether this exact line was captured; it should be present only for stage
        // 3, that is for "c" and the empty argument.
        EXPECT_EQ(logged("[core] rv: stage C: promoting into the tick/draw list every frame; it should appear 20 m ahead"),
                  r.stage == 3);
        if (r.definition) {
            EXPECT_EQ(sim::def_accessories(made[0].link).size(), 2u) << "the clone's accessories pushed";
        }
        EXPECT_EQ(sim::get<uint8_t>(made[0].netobj, sim::no_f::key_mode), 2);
        EXPECT_EQ(sim::get<uint32_t>(made[0].netobj, sim::no_f::status), 0x0Fu);
        // 20 m ahead along the truck's forward axis (-z for the unrotated truck).
        sim::placement32 key = sim::get<sim::placement32>(made[0].netobj, sim::no_f::key_current);
        EXPECT_NEAR(key.x, 100.0f, 1e-3);
        EXPECT_NEAR(key.z, 30.0f, 1e-3);
        // Kept before the despawn, which clears the slot, so the release of this definition can be
        // checked afterwards.
        uint64_t def = s.definition;

        // The log is emptied so that the checks below see only the despawn's lines.
        fx::captured_clear();
        fx::console("rvdespawn");
        EXPECT_TRUE(logged("[core] rv[0]: despawn (rvdespawn) done; ctrl trucks 1 -> 0, ticked 0")) << log_text();
        EXPECT_FALSE(rv_slots[0].netobj);
        made = sim::convoy_netobjs();
        EXPECT_TRUE(made[0].freed);
        EXPECT_FALSE(made[0].listed);
        // Only rows that own a definition, here "b", "c" and the empty argument, expect a release
        // line and exactly one destruction.
        if (def) {
            EXPECT_TRUE(logged(fmt("[core] rv[0]: released its definition %p", p(def)))) << log_text();
            EXPECT_EQ(sim::destroyed(p(def)), 1);
        }
        EXPECT_TRUE(logged("[core] rv: removed the server_config stand-in")) << log_text();
        EXPECT_EQ(wc_u64(sim::wc_f::rules), 0u);
        EXPECT_TRUE(sim::unit_problems().empty()) << sim::unit_problems()[0];
        EXPECT_EQ(sim::destroyed(made[0].link), 1) << "the link goes with its netobj";
        EXPECT_EQ(sim::destroyed(made[0].netobj), 1);
        TearDown();
    }
}

TEST_F(rv_test, TheStandInsArePlantedOnceAndTheRulesGoWithTheLastNetobj)
{
    sim::convoy_timezones(6);
    uint64_t def = definition();
    // Arguments are the slot, the placement, the definition, that definition's accessory array at
    // DEF_ACCESSORY_ARRAY, and the target stage 3.
    ASSERT_TRUE(rv_spawn(3, place(10, 0, 10), def, def + DEF_ACCESSORY_ARRAY, 3));
    uint64_t info = wc_u64(sim::wc_f::player_info), rules = wc_u64(sim::wc_f::rules);
    ASSERT_TRUE(info && rules);
    EXPECT_TRUE(logged(fmt("[core] rv: installed player-info stand-in %p at wc+0x48 (all slots return 0)", p(info))));
    EXPECT_TRUE(logged(fmt("[core] rv: installed server_config stand-in %p at wc+0x70: damage 0 traffic 0 "
                           "hide_in_company 0 hide_colliding 0 timezones 6 no_service_coll 0 menu_ghost 0 name_tags 0 "
                           "max_players 8",
                           p(rules))))
        << log_text();
    // The mask keeps the low 25 bits of the rules object's reference word, and these must equal 1.
    EXPECT_EQ(sim::refword(p(rules)) & 0x1FFFFFF, 1u) << "one reference: ours";
    // The player-info object: its table's slots return 0, its tag.
    EXPECT_EQ(std::string((const char *)p(info) + 8), "drovemark pinfo");
    uint8_t *table = p(sim::get<uint64_t>(p(info), 0));
    typedef uint64_t (*slot_fn)();
    // Calls entry 77 of the player-info table (8-byte entries, so byte offset 616) and expects it
    // to return 0, like every other entry.
    EXPECT_EQ(((slot_fn)(uintptr_t)sim::get<uint64_t>(table, 8 * 77))(), 0u);
    // For slot 3 the id is (3 + 32752) | 0x10000 = 0x7FF3 | 0x10000 = 0x17FF3.
    EXPECT_EQ(sim::get<uint32_t>(netobj(3), sim::no_f::id), (3u + 32752u) | 0x10000u);

    fx::captured_clear();
    uint64_t def2 = definition();
    ASSERT_TRUE(rv_spawn(5, place(20, 0, 10), def2, def2 + DEF_ACCESSORY_ARRAY, 3));
    EXPECT_TRUE(logged(fmt("[core] rv: wc+0x48 = %p (our stand-in)", p(info)))) << log_text();
    EXPECT_TRUE(logged(fmt("[core] rv: wc+0x70 = %p (our stand-in)", p(rules)))) << log_text();
    EXPECT_EQ(count("[core] rv: installed"), 0);

    // The rules stay while any netobj remains: after slot 3 goes, slot 5 still holds them, and
    // only slot 5's despawn destroys them.
    rv_despawn(3, "test");
    EXPECT_EQ(wc_u64(sim::wc_f::rules), rules) << "a netobj is left";
    rv_despawn(5, "test");
    EXPECT_EQ(wc_u64(sim::wc_f::rules), 0u);
    EXPECT_EQ(sim::destroyed(p(rules)), 1);
    EXPECT_EQ(wc_u64(sim::wc_f::player_info), info) << "the page stays for the process's life";
    EXPECT_TRUE(sim::unit_problems().empty());

    // In a network game no stand-in is planted and the session's rules stay.
    sim::put<uint64_t>(cv.wc, sim::wc_f::player_info, 0);
    sim::convoy_network_game(true);
    fx::captured_clear();
    uint64_t def3 = definition();
    EXPECT_FALSE(rv_spawn(1, place(0, 0, 0), def3, def3 + DEF_ACCESSORY_ARRAY, 3));
    EXPECT_TRUE(logged("[core] rv: no player info at wc+0x48 in a network game; not spawning")) << log_text();
    sim::put<uint64_t>(cv.wc, sim::wc_f::player_info, info);
    fx::captured_clear();
    EXPECT_FALSE(rv_spawn(1, place(0, 0, 0), def3, def3 + DEF_ACCESSORY_ARRAY, 3));
    EXPECT_TRUE(logged("[core] rv: no usable session rules at wc+0x70; not spawning")) << log_text();
    EXPECT_EQ(wc_u64(sim::wc_f::rules), 0u);
    // The list still holds only the two netobjs from slots 3 and 5, because both refusals happen
    // before any factory call.
    EXPECT_TRUE(sim::convoy_netobjs().size() == 2u) << "no factory call";
    // def3 is the reference that definition() handed to the test, so the test releases it itself.
    rv_release_definition(def3);
}

TEST_F(rv_test, EverySlotItsOwnIdAndTwentyCyclesLeaveNothingBehind)
{
    // Every slot gets its own definition and its own placement 10 m apart along x; afterwards
    // exactly 8 netobjs are listed.
    for (int slot = 0; slot < DM_RV_SLOTS; slot++) {
        uint64_t def = definition();
        ASSERT_TRUE(rv_spawn(slot, place(slot * 10.0, 0, 0), def, def + DEF_ACCESSORY_ARRAY, 3));
        rv_slots[slot].owns_definition = 1;
        EXPECT_EQ(sim::get<uint32_t>(netobj(slot), sim::no_f::id), ((uint32_t)slot + 32752u) | 0x10000u);
    }
    EXPECT_EQ(sim::convoy_listed().size(), 8u);
    // The "all" form despawns every slot and puts "rvdespawn all" as the reason in each slot's
    // line.
    fx::console("rvdespawn all");
    EXPECT_EQ(count("[core] rv[0]: despawn (rvdespawn all) done"), 1) << log_text();
    EXPECT_EQ(count("[core] rv[7]: despawn (rvdespawn all) done"), 1) << log_text();
    EXPECT_EQ(count("[core] rv[7]: released its definition"), 1) << log_text();
    EXPECT_TRUE(sim::convoy_listed().empty());

    // Twenty rounds of spawn, two frames, then despawn: 20 despawn lines, 21 rules removals (one
    // from "all" and one per round), and still only one player-info install, because that page
    // stays.
    for (int i = 0; i < 20; i++) {
        fx::console("rvspawn c");
        rv_frames(2);
        fx::console("rvdespawn 0");
    }
    EXPECT_EQ(count("[core] rv[0]: despawn (rvdespawn) done"), 20);
    EXPECT_EQ(count("[core] rv: removed the server_config stand-in"), 21);
    EXPECT_EQ(count("[core] rv: installed player-info stand-in"), 1);
    // Covers all 28 netobjs made in this test, 8 from the loop plus one per round; each must be
    // freed and no longer listed.
    for (auto &n : sim::convoy_netobjs())
        EXPECT_TRUE(n.freed && !n.listed);
    EXPECT_TRUE(sim::unit_problems().empty()) << sim::unit_problems()[0];
}

/* ---- faults ---- */

TEST_F(rv_test, FaultsAndRefusals)
{
    // Each row injects one failure before "rvspawn c" and gives the line prefix to expect, slot
    // 0's stage afterwards, and whether the command's clone is destroyed. Only a faulting build
    // leaves stage 1, because the netobj was already created and added.
    struct row {
        const char *name;
        void (*arrange)(rv_test *t);
        const char *line;     /* a line that begins with this */
        int stage;            /* slot 0 afterwards (0 free) */
        bool clone_released;
    } rows[] = {
        { "no world controller", [](rv_test *) { sim::game_put<uint64_t>(sim::cv_off::world_controller, 0); },
          "[core] rv: no world controller; not spawning", 0, true },
        { "foreign rules", [](rv_test *) { sim::put<uint64_t>(sim::convoy_state().wc, sim::wc_f::rules, u(sim::def_new(sim::def_kind::vehicle))); },
          "[core] rv: no usable session rules at wc+0x70; not spawning", 0, true },
        { "rules create null", [](rv_test *) { sim::convoy_fault(sim::convoy_call::server_config_null, true); },
          "[core] rv: could not create the server_config stand-in", 0, true },
        { "rules of another class", [](rv_test *) { sim::create_behaviour(sim::cv_off::server_config_class, sim::create_result::foreign_class); },
          "[core] rv: server_config create gave ", 0, true },
        { "factory null", [](rv_test *) { sim::convoy_fault(sim::convoy_call::factory_null, true); },
          "[core] rv: factory returned null", 0, true },
        { "factory faults", [](rv_test *) { sim::convoy_fault(sim::convoy_call::factory, true); },
          "[core] rv: create FAULTED 0xc0000005 at ", 0, true },
        { "add faults", [](rv_test *) { sim::convoy_fault(sim::convoy_call::add, true); },
          "[core] rv: create FAULTED 0xc0000005 at ", 0, true },
        { "build faults", [](rv_test *) { sim::convoy_fault(sim::convoy_call::build, true); },
          "[core] rv: build FAULTED 0xc0000005 at ", 1, true },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh SetUp for each row undoes the previous row's injected failure and slots.
        SetUp();
        r.arrange(this);
        fx::console("rvspawn c");
        EXPECT_TRUE(has_prefix(r.line)) << log_text();
        EXPECT_EQ(rv_slots[0].stage, r.stage) << log_text();
        // No row leaves a definition in slot 0, not even the stage 1 row; each one destroys the
        // clone instead.
        EXPECT_EQ(rv_slots[0].definition, 0u);
        // The clone the command made, from its line.
        void *clone = nullptr;
        // The clone's address comes from the "clone: new def=" line that rvspawn logs; %p parses
        // it back, and the loop stops at the first line that matches.
        for (auto &l : fx::captured())
            if (!clone && sscanf(l.c_str(), "[core] clone: new def=%p", &clone) == 1)
                break;
        ASSERT_TRUE(clone) << log_text();
        EXPECT_EQ(sim::destroyed(clone), r.clone_released ? 1 : 0);
        TearDown();
    }
}

TEST_F(rv_test, FaultsWhileDespawningAndTicking)
{
    // Two live slots: 0 from the console and 1 from rv_spawn at stage 3, then two frames so both
    // are ticking before anything goes wrong.
    fx::console("rvspawn c");
    uint64_t def = definition();
    ASSERT_TRUE(rv_spawn(1, place(0, 0, 0), def, def + DEF_ACCESSORY_ARRAY, 3));
    rv_frames(2);
    // slot 6 of slot 0's netobj faults: its tick goes off, slot 1 goes on.
    sim::convoy_fault_apply_on(netobj(0));
    fx::captured_clear();
    uint64_t applies = sim::convoy_netobjs()[1].applies;
    // Over three frames the failure is logged, slot 0's tick is disabled exactly once and the slot
    // drops to stage 2, while slot 1 stays at stage 3 and applies one key per frame, three in
    // total.
    rv_frames(3);
    EXPECT_TRUE(has_prefix("[core] rv: tick FAULTED 0xc0000005 at ")) << log_text();
    EXPECT_EQ(count("[core] rv[0]: per-frame tick disabled"), 1) << log_text();
    EXPECT_EQ(rv_slots[0].stage, 2);
    EXPECT_EQ(rv_slots[1].stage, 3);
    EXPECT_EQ(sim::convoy_netobjs()[1].applies, applies + 3);
    // Stops the apply failure so that it does not affect the despawn checks below.
    sim::convoy_fault_apply_on(nullptr);

    // The remove or the free faults: the slot is freed, the object leaked.
    for (sim::convoy_call c : { sim::convoy_call::remove, sim::convoy_call::free }) {
        int slot = c == sim::convoy_call::remove ? 0 : 1;
        sim::convoy_fault(c, true);
        fx::captured_clear();
        // Read before the despawn, because the despawn clears the slot.
        uint64_t held = rv_slots[slot].definition;
        rv_despawn(slot, "test");
        EXPECT_TRUE(has_prefix("[core] rv: despawn FAULTED 0xc0000005 at ")) << log_text();
        EXPECT_TRUE(has_prefix(fmt("[core] rv[%d]: despawn (test) FAILED (object leaked); ", slot))) << log_text();
        EXPECT_FALSE(rv_slots[slot].netobj);
        EXPECT_EQ(sim::destroyed(p(held)), 0) << "no release after a failed destruction";
        sim::convoy_fault(c, false);
    }
    EXPECT_NE(wc_u64(sim::wc_f::rules), 0u) << "not removed after a failed destruction";
}

TEST_F(rv_test, AWorldThatGoesAwayForgetsTheSlotsWithoutGameCalls)
{
    // Each row gives the stage reached through rvspawn a, b or c, whether a new controller
    // replaces the removed one, and the expected line prefix. Unloading gives the same forgetting
    // line at every stage; a new controller gives a per-slot netobj line instead.
    struct row {
        const char *name;
        int stage;
        bool new_ctrl;
        const char *line;
    } rows[] = {
        { "unload at stage A", 1, false, "[core] rv: ctrl went away (world unloaded?); forgetting the rvs without game calls" },
        { "unload at stage B", 2, false, "[core] rv: ctrl went away (world unloaded?); forgetting the rvs without game calls" },
        { "unload at stage C", 3, false, "[core] rv: ctrl went away (world unloaded?); forgetting the rvs without game calls" },
        { "another controller", 3, true, "[core] rv[0]: netobj " },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        fx::console(r.stage == 1 ? "rvspawn a" : r.stage == 2 ? "rvspawn b" : "rvspawn c");
        ASSERT_EQ(rv_slots[0].stage, r.stage);
        rv_frames(2);
        sim::convoy_ctrl_remove();
        if (r.new_ctrl)
            sim::convoy_ctrl_new();
        // Clears the call log so only the next frame and the rvdespawn below are checked for game
        // calls.
        sim::calls_clear();
        rv_frame();
        EXPECT_TRUE(has_prefix(r.line)) << log_text();
        EXPECT_FALSE(rv_slots[0].netobj);
        fx::console("rvdespawn 0");
        EXPECT_TRUE(logged("[core] rv[0]: nothing to despawn"));
        // rfind with position 0 tests whether a name starts with "rv_"; no such call may appear,
        // which shows the slots were forgotten and not destroyed.
        for (auto &c : sim::calls())
            EXPECT_EQ(c.name.rfind("rv_", 0), std::string::npos) << c.name;
        TearDown();
    }
}

/* ---- driving ---- */

TEST_F(rv_test, KeysFollowTheCircleStampedInThePast)
{
    fx::console("rvspawn c");
    fx::console("rvmove circle 2 3");
    // Radius 2 m at 3 m/s; the spawn key was at x 100, z 30, so the centre is 2 m along -x and
    // angle 0 starts at the key: 98 + 2·cos 0 = 100.
    EXPECT_TRUE(logged("[core] rv: move circle r 2.0 m, 3.0 m/s, centre (98.0, 10.0, 30.0)")) << log_text();
    uint8_t *n = netobj(0);
    // Single player: the core's clock drives the net time; the keys are
    // 150 ms behind it, 0 while it is younger.
    EXPECT_EQ(rv_net_time_us(), 0u);
    rv_frame(0.05);
    // The first frame has no previous stamp, so the clock is still 0 and 0 minus 150 ms saturates
    // at 0 instead of wrapping.
    EXPECT_EQ(sim::get<uint64_t>(n, sim::no_f::key_time), 0u) << "saturates at 0";
    rv_frames(10, 0.05);
    uint64_t t = wc_u64(sim::wc_f::physics_clock);
    // Each of the ten frames adds 50,000 µs, which gives 500,000.
    EXPECT_EQ(t, 500000u) << "ten frames of 50 ms after the first";
    EXPECT_LE(count("[core] rv[0]: net="), 3) << "the slot is logged again only when its flags, ticked list or "
                                                 "physics byte change\n"
                                              << log_text();
    // The key time is 500,000 − 150,000 = 350,000 µs.
    EXPECT_EQ(sim::get<uint64_t>(n, sim::no_f::key_time), t - 150000u);
    EXPECT_EQ(sim::get<uint64_t>(n, sim::no_f::key_base), 0u);
    // Eleven frames of 0.05 s at 3 m/s on 2 m: the angle 0.825 rad less the
    // first frame's (no previous time).
    double angle = 10 * 0.05 * 3 / 2;
    sim::placement32 key = sim::get<sim::placement32>(n, sim::no_f::key_current);
    // At 0.75 rad the key sits at x ≈ 98 + 1.463 = 99.463 and z ≈ 30 + 1.363 = 31.363.
    EXPECT_NEAR(key.x, 98.0 + 2 * cos(angle), 1e-3);
    EXPECT_NEAR(key.z, 30.0 + 2 * sin(angle), 1e-3);
    // A half-angle rotation about y by π − 0.75: qw ≈ cos 1.196 ≈ 0.366 and qy ≈ sin 1.196 ≈
    // 0.931.
    EXPECT_NEAR(key.qw, cos((M_PI - angle) / 2), 1e-5);
    EXPECT_NEAR(key.qy, sin((M_PI - angle) / 2), 1e-5);
    sim::placement32 previous = sim::get<sim::placement32>(n, sim::no_f::key_previous);
    // The previous key is one frame behind on the arc: 3 m/s × 0.05 s = 0.15 m, so |dx| + |dz| is
    // at most about 0.21, between the two bounds.
    EXPECT_LT(fabs(previous.x - key.x) + fabs(previous.z - key.z), 0.5f);
    EXPECT_GT(fabs(previous.x - key.x) + fabs(previous.z - key.z), 0.0f);
    // The game applied the key: the vehicle stands where the key says.
    sim::placement32 pose = sim::get<sim::placement32>(vehicle_of(0), sim::rv_f::pose);
    EXPECT_EQ(pose.x, key.x);
    EXPECT_EQ(sim::get<uint64_t>(vehicle_of(0), sim::rv_f::snap), 0xE000000000000000ULL);
    // No velocity outside net mode, rvvel on or not.
    rv_slots[0].velocity_valid = 1;
    rv_slots[0].velocity[0] = 5;
    rv_frame();
    EXPECT_EQ(sim::get<float>(n, sim::no_f::velocity), 0.0f);
    // A paused frame gives no target: the key stays.
    key = sim::get<sim::placement32>(n, sim::no_f::key_current);
    // The paused frame leaves key_current untouched, so its x equals the value read just before.
    rv_frame(0.05, true);
    EXPECT_EQ(sim::get<sim::placement32>(n, sim::no_f::key_current).x, key.x);
}

TEST_F(rv_test, ThePhysicsClockAdvancesInSinglePlayerOnly)
{
    // Each row gives a network flag, rvclock on or off, the dt of the measured frame, and the
    // expected clock advance in µs; 2.5 s is capped at 1,000,000, and a network game or rvclock
    // off gives 0.
    struct row {
        const char *name;
        bool network, clock_on;
        double dt;
        uint64_t advance;
    } rows[] = {
        { "a frame", false, true, 0.25, 250000 },
        { "capped at 1 s", false, true, 2.5, 1000000 },
        { "network game", true, true, 0.25, 0 },
        { "rvclock off", false, false, 0.25, 0 },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        SetUp();
        fx::console("rvspawn c");
        if (r.network) {
            sim::convoy_network_game(true);
            // In a network game rv_net_time_us reads this network clock, 7,000,000 µs, instead of
            // the physics clock.
            sim::put<uint64_t>(sim::convoy_state().network_game, sim::wc_f::network_clock, 7000000);
        }
        fx::console(r.clock_on ? "rvclock on" : "rvclock off");
        // A first frame gives the measured frame a previous stamp; otherwise the measured frame
        // would add nothing.
        rv_frame();
        uint64_t before = wc_u64(sim::wc_f::physics_clock);
        rv_frame(r.dt);
        EXPECT_EQ(wc_u64(sim::wc_f::physics_clock) - before, r.advance);
        if (r.network) {
            EXPECT_EQ(rv_net_time_us(), 7000000u) << "the network game's clock";
        }
        TearDown();
    }
    // Nothing live: the stamp clears, so the first live frame adds nothing.
    SetUp();
    // With no slot spawned, three frames still leave previous_stamp at 0.
    rv_frames(3);
    EXPECT_EQ(rv_config.previous_stamp, 0.0);
}

TEST_F(rv_test, SteppingAutoOnOff)
{
    // Each row gives the step mode, whether the game advances the step stamp itself, the number of
    // frames, and whether our own step calls are expected. "off" makes none even when the game
    // does not step, and "on" steps from the first frames, so 5 frames are enough.
    struct row {
        const char *mode;
        bool game_steps;
        int frames;
        bool ours;
    } rows[] = {
        { "auto", true, 40, false },
        { "auto", false, 40, true },
        { "on", true, 5, true },
        { "off", false, 40, false },
    };
    for (const row &r : rows) {
        SCOPED_TRACE(fmt("%s, game steps %d", r.mode, r.game_steps));
        SetUp();
        fx::console((std::string("rvstep ") + r.mode).c_str());
        EXPECT_TRUE(logged(fmt("[core] rv: step %s", r.mode)));
        fx::console("rvspawn c");
        sim::convoy_game_steps(r.game_steps);
        rv_frames(r.frames);
        uint64_t steps = sim::convoy_netobjs()[0].steps;
        EXPECT_EQ(steps > 0, r.ours) << log_text();
        bool auto_line = logged("[core] rv[0]: step stamp +0x230 unchanged for 30 frames: the game doesn't step it; "
                                "calling vt+0x80 ourselves");
        EXPECT_EQ(auto_line, !strcmp(r.mode, "auto") && r.ours);
        if (auto_line) {
            // The 30th unchanged stamp comes at frame 30, and frames 30 to 40 step: 40 − 29 = 11
            // calls.
            EXPECT_EQ(steps, (uint64_t)(r.frames - 29)) << "from the frame of the 30th unchanged stamp on";
        }
        TearDown();
    }
    SetUp();
    // Without an argument the command prints its usage and the step mode stays at RV_STEP_AUTO.
    fx::console("rvstep");
    EXPECT_TRUE(logged("[core] usage: rvstep auto|on|off"));
    EXPECT_EQ(rv_config.step_mode, (uint32_t)RV_STEP_AUTO);
}

/* ---- the record ---- */

TEST_F(rv_test, TheRecordMirrorsTheSlotsAndANewCoreTakesThemBack)
{
    fx::console("rvspawn c");
    uint64_t def = definition();
    ASSERT_TRUE(rv_spawn(4, place(0, 0, 0), def, def + DEF_ACCESSORY_ARRAY, 3));
    // These fields are set by hand so the record's player, ownership byte and hash for slot 4 can
    // be checked after one frame writes the record.
    rv_slots[4].player = 9;
    rv_slots[4].owns_definition = 1;
    rv_slots[4].accessory_hash = 0xABCD1234;
    rv_frame();
    uint64_t area = rv_pinfo_save_area();
    ASSERT_TRUE(area);
    const uint8_t *rec = p(area);
    // The record has an 8-byte tag, then one 32-byte entry per slot starting at offset 8: netobj
    // at +0, definition at +8, stage at +16, player at +20, ownership byte at +22, hash at +24.
    // Slot 4's entry therefore begins at 8 + 128 = 136.
    EXPECT_EQ(std::string((const char *)rec), "rvsave2");
    EXPECT_EQ(sim::get<uint64_t>(rec, 8), rv_slots[0].netobj);
    EXPECT_EQ(sim::get<uint64_t>(rec, 16), rv_slots[0].definition);
    EXPECT_EQ(sim::get<int32_t>(rec, 24), 3);
    EXPECT_EQ(sim::get<uint64_t>(rec, 8 + 32 * 4), rv_slots[4].netobj);
    EXPECT_EQ(sim::get<uint16_t>(rec, 28 + 32 * 4), 9u);
    EXPECT_EQ(rec[30 + 32 * 4], 1);
    EXPECT_EQ(sim::get<uint32_t>(rec, 32 + 32 * 4), 0xABCD1234u);
    // The word after the eight entries, at 8 + 256 = 264, is 0 here; below, the test sets it to 2,
    // which makes the restore bring back remote mode rv as set by command.
    EXPECT_EQ(sim::get<uint32_t>(rec, 264), 0u);
    // Checks the page's protection after the frame has written the record.
    MEMORY_BASIC_INFORMATION mbi;
    VirtualQuery(rec, &mbi, sizeof mbi);
    EXPECT_EQ(mbi.Protect, (DWORD)PAGE_EXECUTE_READ) << "never left writable";

    // A new core: empty slots; its first frame with a controller restores.
    uint64_t n0 = rv_slots[0].netobj, n4 = rv_slots[4].netobj;
    rv_forget_all();
    rv_config = rv_settings {};
    core_remote_mode_by_command = true; // rv mode set by command before the reload
    core_config.remote_mode_rv = true;
    uint8_t saved[272];
    memcpy(saved, rec, sizeof saved);
    core_config.remote_mode_rv = false;
    core_remote_mode_by_command = false;
    DWORD old;
    // The page is made writable only long enough to put 2 at offset 264, and then its previous
    // protection is restored.
    VirtualProtect(p(area), 272, PAGE_EXECUTE_READWRITE, &old);
    sim::put<uint32_t>(p(area), 264, 2);
    VirtualProtect(p(area), 272, old, &old);
    fx::captured_clear();
    // Called directly, so the restore is checked without running a frame.
    rv_restore_after_reload();
    EXPECT_TRUE(logged("[core] remote mode rv (set by command before the reload)")) << log_text();
    EXPECT_TRUE(core_config.remote_mode_rv && core_remote_mode_by_command);
    EXPECT_TRUE(logged(fmt("[core] rv: restored slot 0 from before the reload (net %p, stage 3, player 0)", p(n0))));
    EXPECT_TRUE(logged(fmt("[core] rv: restored slot 4 from before the reload (net %p, stage 3, player 9)", p(n4))));
    // Restored slot 4 comes back following player 9 in net move mode, with its accessory hash
    // carried over from the record.
    EXPECT_EQ(rv_slots[4].move_mode, (uint32_t)RV_MOVE_NET);
    EXPECT_EQ(rv_slots[4].follow_player, 9);
    EXPECT_EQ(rv_slots[4].accessory_hash, 0xABCD1234u);
    // TearDown does not reset these globals, so the test clears them itself.
    core_config.remote_mode_rv = false;
    core_remote_mode_by_command = false;
}

} // namespace
