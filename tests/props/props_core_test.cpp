// Props with the core's code linked into the simulated game and called
// directly: the table and its release batch, world changes and the block's
// magic, spawning and its faults, the commands' lines, attachment to our
// truck, cabin, roof and trailer, to the player shown by the spawned
// vehicle and to a player shown as a convoy vehicle, levelling on the height field, collision and its faults, light
// modes and hookups, and drawing on a thread of its own while the game
// thread spawns and releases.
//
// Index
//   table, release, world change
//   spawning
//   commands
//   attachment
//   requests
//   levelling
//   collision
//   lights
//   drawing
#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>
#include <math.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "base/core.h"
#include "core_linked.h"
#include "base/detour_gate.h"
#include "base/game_mem.h"
#include "log_capture.h"
#include "net/net_client_state.h"
#include "props/props_internal.h"
#include "vehicles/rv.h"
#include "vehicles/spawn.h"
#include "vehicles/vehicle_defs.h"
#include "props/props.h"
#include "sim/sim_convoy.h"
#include "sim/sim_props.h"
#include "sim/sim_vehicles.h"

namespace {

using fx::fmt;
const char *cone = "/model/cone.pmd";
const char *lamp = "/model/lamp.pmd";

uint64_t u(const void *p) { return (uint64_t)(uintptr_t)p; }
uint8_t *p8(uint64_t a) { return (uint8_t *)(uintptr_t)a; }

/* The props section as the next core build would find it: a view of the
 * test's own, kept for the process (the core unmaps only views it noted). */
props_state_block *section()
{
    static props_state_block *view;
    if (!view) {
        char name[64];
        snprintf(name, sizeof name, "Localdrovemark_props_state_v7_%lu", GetCurrentProcessId());
        HANDLE h = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 21016, name);
        view = h ? (props_state_block *)MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, 21016) : nullptr;
    }
    return view;
}

class props_core : public ::testing::Test {
protected:
    dm_host_api api {};
    sim::player pl {};

    void SetUp() override
    {
        fx::core_linked_setup(api);
        game_build_state = 1;
        pl = sim::game_player_create();
        sim::props_world_install(pl);
        sim::model_entry c;
        c.path = cone;
        sim::model_add(c);
        sim::model_entry l;
        l.path = lamp;
        l.lights = 2;
        l.flares = 1;
        l.box_min[0] = -1;
        l.box_max[0] = 1;
        sim::model_add(l);
        truck_at(100, 10, 50);
        sim::ground_set(sim::ground_kind::flat, 10);
        // A fresh block each test: the section lives as long as the process.
        memset(section(), 0, sizeof(props_state_block));
        props_autosnap = 1;
        props_collision_on = 0;
        props_ray_filter = 0xFFFFFFFFu;
        props_last_id = 0;
        props_pending_creates = 0;
        props_draw_calls = 0;
        props_init(&api);
        ASSERT_TRUE(props_block);
        spawn_state = spawn_state_record{};
        tick();
        sim::calls_clear();
    }
    void TearDown() override
    {
        net_client.our_id = 0; // a test that named us joined
        props_shutdown();
        spawn_state = spawn_state_record{};
        core_api = nullptr;
        EXPECT_EQ(sim::unit_problems(), std::vector<std::string>{});
        EXPECT_EQ(sim::physics_problems(), std::vector<std::string>{});
        sim::game_reset();
    }

    void truck_at(float x, float y, float z, float yaw_deg = 0)
    {
        float h = yaw_deg * 3.1415927f / 360;
        sim::placement32 at = { x, y, z, 0, 0, cosf(h), 0, sinf(h), 0 };
        sim::player_set_placement(&at);
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; i++)
            props_tick(nullptr);
    }
    std::vector<std::string> cmd(const std::string &text)
    {
        size_t before = fx::captured().size();
        cmd_model(text.c_str());
        auto all = fx::captured();
        return std::vector<std::string>(all.begin() + (long)before, all.end());
    }
    std::string first(const std::string &text)
    {
        auto out = cmd(text);
        return out.empty() ? "(nothing)" : out[0];
    }
    std::string last_line(const std::string &text)
    {
        auto out = cmd(text);
        return out.empty() ? "(nothing)" : out.back();
    }
    static bool has(const std::vector<std::string> &lines, const std::string &l)
    {
        for (auto &x : lines)
            if (x == l)
                return true;
        return false;
    }
    static std::string text(const std::vector<std::string> &lines)
    {
        std::string s;
        for (auto &l : lines)
            s += l + "\n";
        return s;
    }
    prop_record *rec(uint32_t local_id)
    {
        for (auto &r : props_block->table)
            if (r.state != PROP_FREE && r.local_id == local_id)
                return &r;
        return nullptr;
    }
    int count_state(uint32_t state)
    {
        int n = 0;
        for (auto &r : props_block->table)
            n += r.state == state;
        return n;
    }
    prop_record *spawn(const char *path = cone, const char *args = "")
    {
        cmd(fmt("spawn %s %s", path, args));
        return rec(props_block->last_local_id);
    }
    static void world(const prop_record *r, double w[3]) { placement_world(&r->place, w); }
    /* A model known to the game with a box of its own in x and z (y 0..1). */
    static void model_with_box(const char *path, float min_x, float max_x, float min_z, float max_z)
    {
        sim::model_entry e;
        e.path = path;
        e.box_min[0] = min_x;
        e.box_max[0] = max_x;
        e.box_min[2] = min_z;
        e.box_max[2] = max_z;
        sim::model_add(e);
    }
    /* A vehicle from the factory (with its part models), one reference
     * ours, spawned as the spawned vehicle or its trailer (the actor and
     * state given); null when the factory made none. */
    static uint8_t *shown_as(uint64_t &actor, uint32_t &state)
    {
        uint8_t *v = p8(game_create_unit(sim::phys::class_record));
        if (!v)
            return nullptr;
        game_take_ref(u(v));
        actor = u(v);
        state = SPAWN_SPAWNED;
        return v;
    }
    /* The spawned vehicle, shown for the player. */
    uint8_t *shown_for(uint16_t player)
    {
        uint8_t *v = shown_as(spawn_state.vehicle, spawn_state.state);
        if (v)
            spawn_state.net_player = player;
        return v;
    }
};

/* ---- table, release, world change ---- */

TEST_F(props_core, SpawnMovesRelightsRemovesAndReleasesInOneBatch)
{
    auto out = cmd(fmt("spawn %s 10 2", cone));
    prop_record *r = rec(1);
    ASSERT_TRUE(r) << text(out);
    EXPECT_EQ(r->state, PROP_LIVE);
    EXPECT_EQ(out.back(), "[props] #1 spawned /model/cone.pmd (look default, variant default) at (102.0, 10.0, 40.0), 10 m "
                          "ahead 2 m right")
        << text(out);
    uint8_t *model = p8(r->model);
    EXPECT_EQ(sim::refword(model) & GAME_REF_COUNT_MASK, 1u);
    EXPECT_EQ(sim::refword(model) & GAME_REF_CORE_FLAG, GAME_REF_CORE_FLAG);
    // the game's model holds the placement at +0x30
    EXPECT_EQ(memcmp(model + 0x30, &r->place, 32), 0);
    EXPECT_EQ(last_line("nudge 1 1 2 0"), "[props] #1 nudge: (103.00, 12.00, 40.00)");
    EXPECT_EQ(memcmp(model + 0x30, &r->place, 32), 0);
    EXPECT_EQ(last_line("light last headlights"), "[props] #1 light headlights (0 blinking flare(s))");
    EXPECT_EQ(r->light_applied, 0xFF);
    EXPECT_EQ(first("despawn 1"), "[props] #1 despawn queued");
    EXPECT_EQ(r->state, PROP_QUEUED);
    tick(2);
    EXPECT_EQ(r->state, PROP_QUEUED);
    EXPECT_EQ(sim::destroyed(model), 0);
    size_t before = fx::captured().size();
    tick();
    EXPECT_EQ(r->state, PROP_FREE);
    EXPECT_EQ(sim::destroyed(model), 1);
    EXPECT_TRUE(fx::captured()[before] == "[props] #1 released") << fx::captured()[before];
    // a record in state 0 is all zero
    prop_record zero = {};
    EXPECT_EQ(memcmp(r, &zero, sizeof zero), 0);
}

TEST_F(props_core, ReleaseBatchCounterAndTheSixtyFifthSpawn)
{
    for (int i = 0; i < 64; i++)
        ASSERT_TRUE(spawn()) << i;
    EXPECT_EQ(first(fmt("spawn %s", cone)), "[props] all 64 slots used; despawn some");
    cmd("despawn 1");
    // a record queued for release still holds its model: a spawn never takes it
    uint64_t queued_model = rec(1)->model;
    EXPECT_EQ(first(fmt("spawn %s", cone)), "[props] all 64 slots used; despawn some");
    ASSERT_NE(rec(1), nullptr);
    EXPECT_EQ(rec(1)->state, PROP_QUEUED);
    EXPECT_EQ(rec(1)->model, queued_model);
    EXPECT_EQ(sim::models_made().size(), 64u);
    tick(2); // counter at 2
    cmd("despawn 2"); // queued while the counter runs: goes with the same batch
    tick();
    EXPECT_EQ(rec(1), nullptr);
    EXPECT_EQ(rec(2), nullptr);
    // a tick without queued props resets the counter: three ticks again
    tick();
    cmd("despawn 3");
    tick(2);
    EXPECT_NE(rec(3), nullptr);
    tick();
    EXPECT_EQ(rec(3), nullptr);
    // ids go on
    ASSERT_TRUE(spawn());
    EXPECT_EQ(props_block->last_local_id, 65u);
}

TEST_F(props_core, WorldChangeForgetsOnceAndProfileReloadDoesNotAgain)
{
    spawn();
    spawn();
    uint8_t *ctrl = pl.ctrl;
    sim::game_put<uint64_t>(sim::off::game_ctrl, 0); // the profile unloaded
    size_t before = fx::captured().size();
    tick();
    EXPECT_EQ(count_state(PROP_FREE), 64);
    auto lines = fx::captured();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + (long)before, lines.end()),
              std::vector<std::string>{ "[props] world changed; forgot 2 prop(s)" });
    sim::game_put<uint64_t>(sim::off::game_ctrl, u(ctrl)); // a profile loaded again
    before = fx::captured().size();
    tick(2);
    EXPECT_EQ(fx::captured().size(), before);
    // the models were not released: the world that held them is gone
    for (auto *m : sim::models_made())
        EXPECT_EQ(sim::destroyed(m), 0);
    // leave no references for the unit check
    for (auto *m : sim::models_made())
        sim::put<uint32_t>(m, 8, 0);
}

// A world change clears the table only once a pass that is still drawing
// has ended (the models went with the world; the pass reads the records),
// and it marks every record free before it waits: the pass, let go during
// the wait, never draws the prop after the one it was held in.
TEST_F(props_core, AWorldChangeWaitsForAPassStillDrawing)
{
    prop_record *a = spawn(cone, "10 0");
    prop_record *b = spawn(cone, "14 0");
    tick();
    uint8_t *ctx = sim::object_new(0x40), *ctrl = pl.ctrl, *next = p8(b->model);
    sim::unit_draw_hold(p8(a->model));
    std::thread pass([&] { props_draw(u(ctx)); });
    ASSERT_TRUE(sim::unit_draw_held(2000));
    std::atomic<bool> letting_go { false };
    std::thread go([&] {
        Sleep(150);
        letting_go = true;
        sim::unit_draw_let_go();
    });
    sim::game_put<uint64_t>(sim::off::game_ctrl, 0); // the profile unloaded
    tick();
    EXPECT_TRUE(letting_go) << "the table was cleared under a pass still drawing";
    go.join();
    pass.join();
    EXPECT_EQ(count_state(PROP_FREE), 64);
    EXPECT_EQ(sim::model_draws(next).draws, 0u) << "the pass drew a prop the world change had forgotten";
    sim::game_put<uint64_t>(sim::off::game_ctrl, u(ctrl));
    for (auto *m : sim::models_made())
        sim::put<uint32_t>(m, 8, 0);
}

// A pass held in a draw for longer than a world change waits: the table is
// cleared when the wait ends, so the game thread is held no longer, and the
// pass, going on, finds each forgotten record free (or zeroed under its
// read: no model) and calls nothing through what the records held.
TEST_F(props_core, APassHeldLongerThanAWorldChangeWaitsDrawsNothingForgotten)
{
    prop_record *a = spawn(cone, "10 0");
    prop_record *b = spawn(cone, "14 0");
    tick();
    uint8_t *ctx = sim::object_new(0x40), *ctrl = pl.ctrl, *next = p8(b->model);
    sim::unit_draw_hold(p8(a->model));
    std::atomic<bool> pass_done { false };
    std::thread pass([&] {
        props_draw(u(ctx));
        pass_done = true;
    });
    EXPECT_TRUE(sim::unit_draw_held(2000));
    sim::game_put<uint64_t>(sim::off::game_ctrl, 0); // the profile unloaded
    // The wait is bounded (half a second): read on a clock of the test's
    // own that moves 5 ms at each read, the tick takes less than 1 s.
    static volatile uint64_t now;
    now = 0;
    detour_clock_seam = [] { return __atomic_add_fetch(&now, 5, __ATOMIC_SEQ_CST); };
    tick(); // the pass outlasts the wait
    detour_clock_seam = nullptr;
    EXPECT_GE(now, 500u);
    EXPECT_LT(now, 1000u) << "the world change waited longer for the pass";
    EXPECT_FALSE(pass_done);
    prop_record zero = {};
    int kept = 0;
    for (auto &r : props_block->table)
        kept += memcmp(&r, &zero, sizeof zero) != 0;
    EXPECT_EQ(kept, 0) << "records kept after the wait";
    sim::unit_draw_let_go();
    pass.join();
    EXPECT_EQ(sim::model_draws(next).draws, 0u);
    EXPECT_EQ(props_draw_faulted, 0);
    sim::game_put<uint64_t>(sim::off::game_ctrl, u(ctrl));
    for (auto *m : sim::models_made())
        sim::put<uint32_t>(m, 8, 0);
}

// After props_shutdown the core reads nothing of the block: a pass that
// begins later draws nothing, while the block keeps its live props.
TEST_F(props_core, AfterShutdownAPassReadsNothing)
{
    prop_record *r = spawn(cone, "10 0");
    tick();
    uint8_t *ctx = sim::object_new(0x40), *model = p8(r->model);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(model).draws, 1u);
    props_shutdown();
    EXPECT_EQ(section()->table[0].state, (uint32_t)PROP_LIVE);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(model).draws, 1u);
    props_init(&api);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(model).draws, 2u);
}

TEST_F(props_core, ABlockOfAnotherLayoutStartsEmptyWithDrawingOn)
{
    spawn();
    props_shutdown();
    struct {
        uint32_t magic, version;
    } cases[] = { { PROPS_MAGIC, 6 }, { 0x12345678, PROPS_VERSION }, { PROPS_MAGIC, PROPS_VERSION } };
    for (auto &c : cases) {
        section()->magic = c.magic;
        section()->version = c.version;
        section()->drawing_on = 0;
        props_init(&api);
        bool kept = c.magic == PROPS_MAGIC && c.version == PROPS_VERSION;
        EXPECT_EQ(props_block->drawing_on, kept ? 0u : 1u);
        EXPECT_EQ(props_live_count(), kept ? 1 : 0);
        if (!kept) {
            EXPECT_EQ(props_block->last_local_id, 0u);
        }
        props_shutdown();
        if (!kept) {
            props_init(&api);
            spawn();
            props_shutdown();
        }
    }
    props_init(&api);
    for (auto *m : sim::models_made())
        if (sim::destroyed(m) == 0)
            sim::put<uint32_t>(m, 8, 0);
}

/* ---- spawning ---- */

TEST_F(props_core, SpawnFailuresLeaveTheTableAsItWasAndNothingLeaks)
{
    sim::model_entry nodesc;
    nodesc.path = "/model/nodesc.pmd";
    nodesc.descriptor = false;
    sim::model_add(nodesc);
    struct {
        const char *args;
        std::string line;
    } cases[] = {
        { "/model/none.pmd", "[props] spawn: /model/none.pmd isn't a .pmd in the game's files" },
        { "/model/../cone.pmd", "[props] spawn: /model/../cone.pmd isn't a .pmd in the game's files" },
        { "/model/cone.pmd 10 0 Red",
          "[props] model spawn 'Red' refused (a name of a-z, 0-9 and _, at most 12 characters)" },
        { "/model/cone.pmd 10 0 aaaaaaaaaaaaa",
          "[props] model spawn 'aaaaaaaaaaaaa' refused (a name of a-z, 0-9 and _, at most 12 characters)" },
        { "/model/cone.pmd nan", "[props] model spawn 'nan' refused (a finite number)" },
        { "/model/cone.pmd 1e7", "[props] model spawn '1e7' refused (at most 1000000 m)" },
        { "/model/nodesc.pmd", "[props] missing model descriptor: /model/nodesc.pmd (look default, variant default); "
                               "released" },
        { "", "[props] usage: model spawn <name|token|/path.pmd> [metres ahead] [metres right] [look] [variant]" },
    };
    for (auto &c : cases) {
        auto out = cmd(std::string("spawn ") + c.args);
        EXPECT_TRUE(has(out, c.line)) << c.args << "\n" << text(out);
        EXPECT_EQ(count_state(PROP_FREE), 64) << c.args;
    }
    // the model without a descriptor was released through the game at once
    ASSERT_EQ(sim::models_made().size(), 1u);
    EXPECT_EQ(sim::destroyed(sim::models_made()[0]), 1);
    struct {
        sim::create_result r;
        const char *line;
    } creates[] = {
        { sim::create_result::null, "[props] create_unit(model_object) returned null" },
        { sim::create_result::foreign_vtable, "[props] create_unit(model_object) returned another kind of object; released" },
    };
    for (auto &c : creates) {
        sim::create_behaviour(sim::prop_off::model_class, c.r);
        EXPECT_TRUE(has(cmd(fmt("spawn %s", cone)), c.line));
        EXPECT_EQ(count_state(PROP_FREE), 64);
        if (c.r == sim::create_result::null) {
            EXPECT_EQ(sim::models_made().size(), 1u);
        } else {
            EXPECT_EQ(sim::destroyed(sim::models_made().back()), 1);
        }
    }
}

TEST_F(props_core, AFaultAfterTheReferenceLeavesTheModelForTheNormalRelease)
{
    sim::vtable_set(sim::vtable_at(sim::prop_off::model_vtable, sim::vtable_max_slots), 33, sim::game_at(0x1100));
    auto out = cmd(fmt("spawn %s", cone));
    ASSERT_EQ(sim::models_made().size(), 1u);
    uint8_t *model = sim::models_made()[0];
    EXPECT_EQ(count_state(PROP_QUEUED), 1) << text(out);
    EXPECT_EQ(count_state(PROP_LIVE), 0);
    tick(3);
    EXPECT_EQ(count_state(PROP_FREE), 64);
    EXPECT_EQ(sim::destroyed(model), 1);
}

TEST_F(props_core, SetUpReferenceDroppedAndPathRules)
{
    spawn();
    auto refs = sim::calls_named("setup_ref");
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(sim::destroyed(p8(refs[0].args[1])), 1); // our drop took it to 0
    EXPECT_EQ(sim::calls_named("setup_attach").size(), 1u);
    struct {
        const char *path;
        const char *line;
    } cases[] = {
        { cone, "[props] exists /model/cone.pmd: yes (prop path ok)" },
        { "/model/CONE.PMD", "[props] exists /model/CONE.PMD: no (prop path refused)" },
        { "/model/cone.pmx", "[props] exists /model/cone.pmx: no (prop path refused)" },
    };
    for (auto &c : cases)
        EXPECT_EQ(first(fmt("exists %s", c.path)), c.line);
    // Any other name is a catalog token or words, as "spawn" takes it (here
    // without a catalog).
    EXPECT_EQ(first("exists model/cone.pmd").rfind("[props] no model catalog at ", 0), 0u)
        << first("exists model/cone.pmd");
    sim::file_add("/model/CONE.PMD");
    EXPECT_EQ(first("exists /model/CONE.PMD"), "[props] exists /model/CONE.PMD: yes (prop path ok)");
    // a file system with four entries answers nothing
    sim::game_put<uint64_t>(sim::prop_off::files_count, 4);
    EXPECT_EQ(first(fmt("exists %s", cone)), "[props] exists /model/cone.pmd: no (prop path refused)");
}

/* ---- commands ---- */

TEST_F(props_core, CommandLinesAndUsage)
{
    auto part_refused = [](const std::string &word) {
        return "[props] model attach '" + word +
               "' refused (truck, cabin, roof or trailer, with @<player> from 1 to 65535 for another player's)";
    };
    struct {
        std::string line;
        std::string want;
    } cases[] = {
        { "", "[props] 0 live, drawing on, 0 draw calls" },
        { "frobnicate", "[props] unknown: model frobnicate (spawn|list|despawn|nudge|search|move|rot|here|ray|snap|"
                        "level|bounds|attach|detach|light|hookups|exists|collide|autosnap|raymask|save|load|layouts|"
                        "delete|draw)" },
        { "despawn last", "[props] no prop 'last'" },
        { "despawn lastly", "[props] model despawn 'lastly' refused (last, all or a whole number from 1 to 4294967295)" },
        { "despawn 0", "[props] model despawn '0' refused (at least 1)" },
        { "despawn 4294967296", "[props] model despawn '4294967296' refused (at most 4294967295)" },
        { "nudge 1 1 2", "[props] usage: model nudge <id|last> <dx> <dy> <dz> [yaw deg]" },
        { "move 1", "[props] usage: model move <id|last> <ahead> [right] [up]" },
        { "rot 1", "[props] usage: model rot <id|last> <degrees>" },
        { "light 1", "[props] usage: model light <id|last> on|off|headlights|!headlights|beacons|!beacons|default" },
        { "light 1 blink",
          "[props] model light 'blink' refused (default, on, off, headlights, !headlights, beacons or !beacons)" },
        { "light 1 HEADLIGHTS", "[props] no prop '1'" }, // any case: the mode taken, then the prop looked for
        { "attach 1", "[props] usage: model attach <id|last> truck|cabin|roof|trailer[@player] [ahead right up [yaw]]" },
        { "attach 1 wheel", part_refused("wheel") },
        // a player behind '@' must be a number in 1..65535: never our truck by accident
        { "attach 1 truck@abc", part_refused("truck@abc") },
        { "attach 1 truck@70000", part_refused("truck@70000") },
        { "attach 1 truck@0 3", part_refused("truck@0") },
        { "attach 1 truck 101", "[props] model attach '101' refused (at most 100 m)" },
        { "autosnap off", "[props] autosnap off" },
        { "autosnap on", "[props] autosnap on" },
        { "raymask zz", "[props] model raymask 'zz' refused (hexadecimal digits, at most 0xFFFFFFFF)" },
        { "raymask ffff", "[props] ray filter 0000ffff" },
        { "save base", "[props] layouts live on the server: connect first (net connect ...)" },
        { "layouts", "[props] layouts live on the server: connect first (net connect ...)" },
        { "save " + std::string(33, 'n'), "[props] model save '" + std::string(33, 'n') + "' refused (at most 32 characters)" },
        { "draw off", "[props] drawing off" },
        { "draw on", "[props] drawing on" },
        { "collide off", "[props] collision off" },
        { "ray 10", "[props] ray at 10 m ahead: hit (100.00, 10.00, 40.00), 20.00 m from the start, normal (0.00 1.00 "
                    "0.00), actor " + fmt("%p", (void *)(uintptr_t)sim::ground_actor()) +
                        ", substance 7; truck-plane height there 10.00" },
    };
    for (auto &c : cases)
        EXPECT_EQ(first(c.line), c.want) << c.line;
    ASSERT_TRUE(spawn(cone, "10 0"));
    auto list = cmd("list");
    ASSERT_EQ(list.size(), 2u) << text(list);
    EXPECT_EQ(list[0], "[props] 1 live, drawing on, 0 draw calls");
    EXPECT_EQ(list[1].rfind("[props]  #1 (local) /model/cone.pmd at (100.0, 10.0, 40.0) model ", 0), 0u) << list[1];
    // moving 5 m ahead follows the truck's heading, whatever the prop's own rotation
    truck_at(100, 10, 50, 90); // heading -x
    cmd("rot 1 33");
    double before[3], after[3];
    world(rec(1), before);
    EXPECT_EQ(last_line("move 1 5").rfind("[props] #1 move: (95.00, 10.00, 40.00)", 0), 0u);
    world(rec(1), after);
    EXPECT_NEAR(after[0] - before[0], -5, 1e-3);
    EXPECT_NEAR(after[2] - before[2], 0, 1e-3);
    EXPECT_EQ(first("despawn all"), "[props] despawn all");
    EXPECT_EQ(count_state(PROP_QUEUED), 1);
}

/* ---- attachment ---- */

// Each row attaches a prop and the vehicle drives on: the prop is on its
// part at once (the command places it) and follows it in every props tick.
// "roof" with numbers is the cabin with those offsets. Our own id typed
// after "@" while joined is our truck, kept as player 0: the prop stays on
// our truck once we have left the server (our id 0 then).
TEST_F(props_core, AttachedToTruckCabinRoofAndTrailerFollowsWithinAMillimetre)
{
    uint8_t *trailer = sim::player_trailer_new(pl, sim::def_new(sim::def_kind::trailer));
    sim::part_models_add(trailer, false);
    sim::placement32 tp = { 100, 10, 62, 0, 0, 1, 0, 0, 0 };
    sim::vehicle_set_placement(trailer, tp);
    struct {
        const char *args;
        uint16_t our_id; /* while the command runs; 0 afterwards */
        uint8_t part;
        uint8_t *vehicle;
        bool cabin;
        float rel[3];
    } cases[] = {
        { "truck 2", 0, PROP_PART_TRUCK, pl.truck, false, { 0, 0, -2 } },
        { "truck 2 1 0.5 90", 0, PROP_PART_TRUCK, pl.truck, false, { 1, 0.5f, -2 } },
        { "cabin 0 0 1", 0, PROP_PART_CABIN, pl.truck, true, { 0, 1, 0 } },
        { "roof 0 0 1", 0, PROP_PART_CABIN, pl.truck, true, { 0, 1, 0 } },
        { "trailer 1 0 2", 0, PROP_PART_TRAILER, trailer, false, { 0, 2, -1 } },
        { "truck@5 2", 5, PROP_PART_TRUCK, pl.truck, false, { 0, 0, -2 } },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args);
        truck_at(100, 10, 50);
        prop_record *r = spawn(cone, "10 0");
        ASSERT_TRUE(r);
        net_client.our_id = c.our_id;
        auto out = cmd(fmt("attach last %s", c.args));
        net_client.our_id = 0;
        EXPECT_EQ(r->attach_part, c.part) << text(out);
        EXPECT_EQ(r->attach_player, 0);
        EXPECT_FLOAT_EQ(r->rel.x, c.rel[0]);
        EXPECT_FLOAT_EQ(r->rel.y, c.rel[1]);
        EXPECT_FLOAT_EQ(r->rel.z, c.rel[2]);
        // on its part already, then the vehicle drives on and the prop
        // follows in the props tick
        for (int step = -1; step < 3; step++) {
            SCOPED_TRACE(step);
            if (step >= 0) {
                float x = 100 + 7.5f * (float)step, yaw = 20.0f * (float)step;
                truck_at(x, 10, 50, yaw);
                float h = yaw * 3.1415927f / 360;
                sim::placement32 tpl = { x, 10, 62, 0, 0, cosf(h), 0, sinf(h), 0 };
                sim::vehicle_set_placement(trailer, tpl);
                tick();
            }
            uint8_t *part = sim::part_model(c.vehicle, c.cabin);
            ASSERT_TRUE(part);
            // where the part is, composed with the offset, by the simulation's own maths
            placement frame;
            ASSERT_TRUE(props_game_world_placement(u(part), &frame));
            placement want;
            props_compose(&want, &frame, &r->rel);
            double a[3], b[3];
            placement_world(&want, a);
            world(r, b);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(a[i], b[i], 0.001) << i;
            EXPECT_EQ(r->attach_missing, 0);
        }
        cmd("despawn last");
        tick(3);
    }
}

TEST_F(props_core, RoofFitKeptInPlaceRoundTripAndMissingPart)
{
    prop_record *r = spawn(cone, "10 0");
    auto out = cmd("attach last roof");
    EXPECT_TRUE(has(out, "[props] attach: cabin box (-1.20 -1.00 -1.00)..(1.20 1.20 1.00)")) << text(out);
    EXPECT_EQ(r->attach_part, PROP_PART_CABIN);
    // the prop rests on the cabin's top (1.2 m in the cabin's frame)
    EXPECT_NEAR(r->rel.y, 1.2, 1e-3) << text(out);
    EXPECT_TRUE(has(out, "[props] attach: rests on the cabin on 4 corners (1.00x1.00 m): up 1.20, tilt 0.0 deg, worst "
                         "corner gap 0.00 m"))
        << text(out);
    EXPECT_NE(text(out).find("[props] #1 attached to the cabin roof (model "), std::string::npos) << text(out);
    // a cabin whose box is not centred on its origin: the top centre in x and in z
    const float mn[3] = { -1.0f, -1.0f, -1.6f }, mx[3] = { 1.4f, 1.2f, 0.4f };
    sim::part_box_set(sim::part_model(pl.truck, true), mn, mx);
    prop_record *o = spawn(cone, "10 0");
    out = cmd("attach last roof");
    EXPECT_TRUE(has(out, "[props] attach: cabin box (-1.00 -1.00 -1.60)..(1.40 1.20 0.40)")) << text(out);
    EXPECT_NEAR(o->rel.x, 0.2, 1e-5);
    EXPECT_NEAR(o->rel.y, 1.2, 1e-3) << text(out);
    EXPECT_NEAR(o->rel.z, -0.6, 1e-5);
    // kept in place: no numbers on the truck
    prop_record *k = spawn(cone, "6 3");
    double before[3];
    world(k, before);
    out = cmd("attach last truck");
    EXPECT_TRUE(has(out, "[props] attach: kept in place; round trip error 0.000 m")) << text(out);
    double after[3];
    world(k, after);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(after[i], before[i], 1e-3);
    // the part gone: hidden and not drawn; back: drawn again
    tick();
    uint8_t *ctx = sim::object_new(0x40);
    props_draw(u(ctx));
    uint64_t drawn = sim::model_draws(p8(k->model)).draws;
    EXPECT_EQ(drawn, 1u);
    sim::part_models_remove(pl.truck);
    tick();
    EXPECT_EQ(k->attach_missing, 1);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(k->model)).draws, drawn);
    EXPECT_NE(text(cmd("list")).find("attached to our truck: right 3.00 up 0.00 ahead 6.00 (part missing: hidden)"),
              std::string::npos)
        << text(cmd("list"));
    sim::part_models_add(pl.truck, true);
    tick();
    EXPECT_EQ(k->attach_missing, 0);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(k->model)).draws, drawn + 1);
    // no trailer hitched; no player 9 shown
    EXPECT_EQ(first("attach 1 trailer"), "[props] attach: no trailer model on our vehicle (no trailer? not spawned here?)");
    EXPECT_EQ(first("attach 1 cabin@9"),
              "[props] attach: no cabin model on that player's vehicle (no trailer? not spawned here?)");
    out = cmd("detach last");
    EXPECT_TRUE(has(out, fmt("[props] #%u detached at (%.1f, %.1f, %.1f)", k->local_id, before[0], before[1], before[2])))
        << text(out);
    EXPECT_EQ(first("detach last"), fmt("[props] #%u isn't attached", k->local_id));
}

// Props on several parts and players in the same ticks: each follows its
// own part (player 7's trailer its trailer, not its truck), two on one part
// both follow it, and every tick reads the parts again (nothing of one
// tick's reads holds in the next).
TEST_F(props_core, PropsOnDifferentPartsAndPlayersFollowTheirOwnPartEveryTick)
{
    uint8_t *trailer = sim::player_trailer_new(pl, sim::def_new(sim::def_kind::trailer));
    sim::part_models_add(trailer, false);
    uint8_t *v = shown_for(7);
    ASSERT_TRUE(v);
    uint8_t *vt = shown_as(spawn_state.trailer_actor, spawn_state.trailer_state);
    ASSERT_TRUE(vt);
    struct {
        const char *args;
        uint8_t *vehicle;
        bool cabin;
        prop_record *r;
    } cases[] = {
        { "truck 2", pl.truck, false, nullptr },       { "truck 4 1 0", pl.truck, false, nullptr },
        { "cabin 0 0 1", pl.truck, true, nullptr },    { "trailer 1 0 2", trailer, false, nullptr },
        { "cabin@7 0 0 1", v, true, nullptr },         { "truck@7 3 0 0", v, false, nullptr },
        { "trailer@7 1 0 2", vt, false, nullptr },
    };
    for (auto &c : cases) {
        c.r = spawn(cone, "10 0");
        ASSERT_TRUE(c.r);
        auto out = cmd(fmt("attach last %s", c.args));
        ASSERT_NE(c.r->attach_part, 0) << c.args << "\n" << text(out);
    }
    for (int step = 0; step < 3; step++) {
        float x = 100 + 7.5f * (float)step, yaw = 20.0f * (float)step, h = yaw * 3.1415927f / 360;
        truck_at(x, 10, 50, yaw);
        sim::placement32 tp = { x, 10, 62, 0, 0, cosf(h), 0, sinf(h), 0 };
        sim::vehicle_set_placement(trailer, tp);
        sim::placement32 vp = { 300 - 5.0f * (float)step, 10, 80, 0, 0, cosf(-h), 0, sinf(-h), 0 };
        sim::vehicle_set_placement(v, vp);
        sim::placement32 vtp = { 300 - 5.0f * (float)step, 10, 92, 0, 0, cosf(h), 0, sinf(h), 0 };
        sim::vehicle_set_placement(vt, vtp);
        tick();
        for (auto &c : cases) {
            SCOPED_TRACE(fmt("%s, step %d", c.args, step));
            placement frame, want;
            ASSERT_TRUE(props_game_world_placement(u(sim::part_model(c.vehicle, c.cabin)), &frame));
            props_compose(&want, &frame, &c.r->rel);
            double a[3], b[3];
            placement_world(&want, a);
            world(c.r, b);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(a[i], b[i], 0.001) << i;
            EXPECT_EQ(c.r->attach_missing, 0);
        }
    }
    // the remote vehicle and its trailer gone: their props hidden in the
    // next tick, ours not
    spawn_state.state = SPAWN_NONE;
    spawn_state.trailer_state = SPAWN_NONE;
    tick();
    for (auto &c : cases)
        EXPECT_EQ(c.r->attach_missing, c.vehicle == v || c.vehicle == vt ? 1 : 0) << c.args;
}

// Kept in place 150 m ahead of the truck: the offset would pass the 100 m
// every receiver refuses, so the command refuses it before anything, for a
// local prop and for a server prop's request alike (nothing is sent).
TEST_F(props_core, AttachKeptInPlaceBeyondTheBoundIsRefusedBeforeSending)
{
    prop_record *r = spawn(cone, "150 0");
    ASSERT_TRUE(r);
    auto out = cmd("attach last truck");
    EXPECT_EQ(out.back(), "[props] attach: offsets must be finite metres within 100") << text(out);
    EXPECT_EQ(r->attach_part, 0);
    // the same as a server prop while joined: no request goes out
    r->server_id = 9;
    net_client.our_id = 5;
    out = cmd("attach 9 truck");
    net_client.our_id = 0;
    EXPECT_EQ(out.back(), "[props] attach: offsets must be finite metres within 100") << text(out);
    EXPECT_EQ(text(out).find("request"), std::string::npos) << text(out);
    // within the bound it is kept in place as before
    prop_record *k = spawn(cone, "90 0");
    out = cmd(fmt("attach %u truck", k->local_id));
    EXPECT_EQ(k->attach_part, PROP_PART_TRUCK) << text(out);
}

TEST_F(props_core, OnTheRemotePlayersSpawnedVehicleAndGoneWithIt)
{
    // the spawned vehicle shows player 7: a vehicle from the factory, with its part models
    uint8_t *v = shown_for(7);
    ASSERT_TRUE(v);
    ASSERT_TRUE(sim::part_model(v, true));
    sim::placement32 vp = { 300, 10, 80, 0, 0, 1, 0, 0, 0 };
    sim::vehicle_set_placement(v, vp);
    prop_record *r = spawn(cone, "10 0");
    auto out = cmd("attach last cabin@7 0 0 1");
    EXPECT_EQ(r->attach_player, 7) << text(out);
    EXPECT_NE(text(out).find("[props] #1 attached to the cabin (model "), std::string::npos) << text(out);
    tick();
    double w[3];
    world(r, w);
    // the cabin sits 1.5 m up and 1 m ahead of the vehicle; the prop 1 m above it
    EXPECT_NEAR(w[0], 300, 1e-3);
    EXPECT_NEAR(w[1], 12.5, 1e-3);
    EXPECT_NEAR(w[2], 79, 1e-3);
    auto list = text(cmd("list"));
    EXPECT_NE(list.find("[props]     attached to a remote cabin: right 0.00 up 1.00 ahead 0.00\n[props]     (player 7)"),
              std::string::npos)
        << list;
    // a trailer of that player: none, so hidden
    cmd("attach last trailer@7 0 0 0");
    spawn_state.state = SPAWN_NONE;
    tick();
    EXPECT_EQ(r->attach_missing, 1);
}

// Player 9 shown as a convoy vehicle (slot 2 of `remote mode rv`): the prop
// follows the vehicle's pose, is hidden while the slot is empty and drawn
// again once the player's vehicle is back.
TEST_F(props_core, OnAPlayerShownAsAConvoyVehicleFollowsItWithinAMillimetre)
{
    sim::convoy_install(pl);
    rv_forget_all();
    rv_config = rv_settings {};
    rv_config.restore_done = 1;
    uint8_t *source = sim::def_new(sim::def_kind::vehicle, "AB 123");
    auto convoy_vehicle = [&](double x, double z) -> uint8_t * {
        uint64_t def = def_clone(u(source), &def_class_vehicle);
        placement at;
        placement_from_world(&at, x, 10, z, 1, 0, 0, 0);
        if (!def || !rv_spawn(2, &at, def, def + DEF_ACCESSORY_ARRAY, RV_STAGE_C))
            return nullptr;
        rv_slots[2].player = 9;
        return p8(sim::get<uint64_t>(p8(rv_slots[2].netobj), sim::no_f::vehicle));
    };
    uint8_t *v = convoy_vehicle(300, 80);
    ASSERT_TRUE(v) << text(fx::captured());
    prop_record *r = spawn(cone, "10 0");
    ASSERT_TRUE(r);
    // attached as a server echo would attach it: 2 m ahead, 1 m up, turned 90 degrees
    r->attach_part = PROP_PART_TRUCK;
    r->attach_player = 9;
    r->rel = props_relative { 0, 1, -2, 0, 0.70710678f, 0, 0.70710678f, 0 };
    // one on that player's trailer: a convoy vehicle has none, so it hides
    prop_record *t = spawn(cone, "12 0");
    ASSERT_TRUE(t);
    t->attach_part = PROP_PART_TRAILER;
    t->attach_player = 9;
    t->rel = r->rel;
    uint8_t *ctx = sim::object_new(0x40);
    for (int step = 0; step < 4; step++) {
        SCOPED_TRACE(step);
        float yaw = 35.0f * (float)step, h = yaw * 3.1415927f / 360;
        placement pose;
        placement_from_world(&pose, 300 + 6.25 * step, 10 + 0.5 * step, 80 - 3.0 * step, cosf(h), 0, sinf(h), 0);
        sim::put<placement>(v, sim::rv_f::pose, pose);
        tick();
        EXPECT_EQ(r->attach_missing, 0);
        EXPECT_EQ(t->attach_missing, 1);
        placement want;
        props_compose(&want, &pose, &r->rel);
        double a[3], b[3];
        placement_world(&want, a);
        world(r, b);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(a[i], b[i], 0.001) << i;
        // and where the simulated game draws the model
        placement drawn;
        ASSERT_TRUE(props_game_world_placement(r->model, &drawn));
        placement_world(&drawn, b);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(a[i], b[i], 0.001) << i;
    }
    props_draw(u(ctx));
    uint64_t drawn = sim::model_draws(p8(r->model)).draws;
    EXPECT_EQ(drawn, 1u);
    EXPECT_EQ(sim::model_draws(p8(t->model)).draws, 0u);
    // the convoy vehicle goes: hidden, not drawn, kept in the table
    rv_despawn(2, "test");
    ASSERT_EQ(rv_slots[2].netobj, 0u);
    tick();
    EXPECT_EQ(r->attach_missing, 1);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(r->model)).draws, drawn);
    EXPECT_NE(text(cmd("list")).find("(part missing: hidden)"), std::string::npos) << text(cmd("list"));
    // back (a new netobj for the same player): drawn on it again
    v = convoy_vehicle(400, 90);
    ASSERT_TRUE(v) << text(fx::captured());
    placement pose, want;
    placement_from_world(&pose, 400, 10, 90, 1, 0, 0, 0);
    sim::put<placement>(v, sim::rv_f::pose, pose);
    tick();
    EXPECT_EQ(r->attach_missing, 0);
    double w[3];
    world(r, w);
    props_compose(&want, &pose, &r->rel);
    double a[3];
    placement_world(&want, a);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(a[i], w[i], 0.001) << i;
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(r->model)).draws, drawn + 1);
    rv_despawn(2, "test");
    rv_forget_all();
    rv_config = rv_settings {};
}

// A cabin target without cabin models is the chassis: of our truck and of
// the player the spawned vehicle shows.
TEST_F(props_core, ACabinTargetWithoutACabinModelIsTheChassis)
{
    uint8_t *v = shown_for(7);
    ASSERT_TRUE(v);
    struct {
        const char *args;
        uint8_t *vehicle;
    } cases[] = { { "cabin 0 0 1", pl.truck }, { "cabin@7 0 0 1", v } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args);
        sim::part_models_remove(c.vehicle);
        sim::part_models_add(c.vehicle, false);
        uint8_t *chassis = sim::part_model(c.vehicle, false);
        ASSERT_TRUE(chassis);
        prop_record *r = spawn(cone, "10 0");
        ASSERT_TRUE(r);
        auto out = cmd(fmt("attach last %s", c.args));
        EXPECT_NE(text(out).find(fmt("attached to the cabin (model %p)", (void *)chassis)), std::string::npos)
            << text(out);
        EXPECT_EQ(props_attach_target_model(r), u(chassis));
        tick();
        EXPECT_EQ(r->attach_missing, 0);
    }
}

// The roof's fit meets nothing (every cast faults): the offset stays at
// the top centre of the cabin's box.
TEST_F(props_core, ARoofFitThatMeetsNothingKeepsTheBoxTop)
{
    prop_record *r = spawn(cone, "10 0");
    ASSERT_TRUE(r);
    sim::physics_fault(sim::physics_step::cast);
    auto out = cmd("attach last roof");
    EXPECT_TRUE(has(out, "[props] attach: no ray hit the part (box top 1.20 kept)")) << text(out);
    EXPECT_EQ(r->attach_part, PROP_PART_CABIN);
    EXPECT_FLOAT_EQ(r->rel.x, 0);
    EXPECT_FLOAT_EQ(r->rel.y, 1.2f);
    EXPECT_FLOAT_EQ(r->rel.z, 0);
}

// A cabin whose box is not one (its top below its bottom): "roof" without
// numbers is refused and leaves the prop where it was, and "level" of a
// prop on that cabin leaves its offsets as they were.
TEST_F(props_core, ACabinWithoutAValidBoxIsNeitherToppedNorFitted)
{
    const float mn[3] = { -1.2f, 1.2f, -1.0f }, mx[3] = { 1.2f, -1.0f, 1.0f };
    sim::part_box_set(sim::part_model(pl.truck, true), mn, mx);
    prop_record *r = spawn(cone, "10 0");
    ASSERT_TRUE(r);
    EXPECT_EQ(cmd("attach last roof"), std::vector<std::string>{ "[props] attach: cabin box unknown; give offsets" });
    EXPECT_EQ(r->attach_part, 0);
    cmd("attach last cabin 0 0 1");
    ASSERT_EQ(r->attach_part, PROP_PART_CABIN);
    const props_relative kept = r->rel;
    EXPECT_EQ(cmd("level last"), std::vector<std::string>{ "[props] level: part box unknown; not fitted" });
    EXPECT_EQ(memcmp(&r->rel, &kept, sizeof kept), 0);
}

// The server's echoes of a server prop, with collision on and off; each row
// is one echo and the line it logs (none: nothing changes). Attached, the
// prop's actor is removed (the removal calls get the physics server, the
// actor's own shape list and the actor). An echo that changes the player,
// the part, an offset or the rotation alone moves the prop there; the same
// again changes nothing. Detached, the actor is built again with collision
// on, and none is built with collision off.
TEST_F(props_core, AttachAndDetachEchoesRemoveAndRebuildTheActor)
{
    const float h = 0.70710678f;
    struct {
        const char *what;
        uint8_t part;
        uint16_t player;
        float offset[3];
        float rot[4];
        const char *line; /* null: no line, no change */
    } echoes[] = {
        { "attached", PROP_PART_TRUCK, 7, { 1, 2, -3 }, { 1, 0, 0, 0 },
          "[props] server prop 9 attached to player 7's truck: right 1.00 up 2.00 ahead 3.00" },
        { "another player", PROP_PART_TRUCK, 8, { 1, 2, -3 }, { 1, 0, 0, 0 },
          "[props] server prop 9 moved on player 8's truck: right 1.00 up 2.00 ahead 3.00" },
        { "the same again", PROP_PART_TRUCK, 8, { 1, 2, -3 }, { 1, 0, 0, 0 }, nullptr },
        { "another part", PROP_PART_CABIN, 8, { 1, 2, -3 }, { 1, 0, 0, 0 },
          "[props] server prop 9 moved on player 8's cabin: right 1.00 up 2.00 ahead 3.00" },
        { "another offset", PROP_PART_CABIN, 8, { 1, 2.5f, -3 }, { 1, 0, 0, 0 },
          "[props] server prop 9 moved on player 8's cabin: right 1.00 up 2.50 ahead 3.00" },
        { "another rotation", PROP_PART_CABIN, 8, { 1, 2.5f, -3 }, { h, 0, h, 0 },
          "[props] server prop 9 moved on player 8's cabin: right 1.00 up 2.50 ahead 3.00" },
        { "the same again", PROP_PART_CABIN, 8, { 1, 2.5f, -3 }, { h, 0, h, 0 }, nullptr },
        { "detached", 0, 0, { 0, 0, 0 }, { 1, 0, 0, 0 }, "[props] server prop 9 detached" },
    };
    for (bool collision : { true, false }) {
        SCOPED_TRACE(collision ? "collision on" : "collision off");
        cmd(collision ? "collide on" : "collide off");
        prop_record *r = spawn(cone, "10 0");
        ASSERT_TRUE(r);
        ASSERT_EQ(r->actor != 0, collision);
        r->server_id = 9;
        r->owner = 7;
        uint8_t *first_actor = p8(r->actor);
        ASSERT_EQ(sim::actors_live().size(), collision ? 1u : 0u);
        sim::calls_clear();
        prop_state s;
        props_to_state(r, &s);
        s.owner = 7;
        for (auto &e : echoes) {
            SCOPED_TRACE(e.what);
            s.attach_part = e.part;
            s.attach_player = e.player;
            memcpy(s.attach_offset, e.offset, sizeof e.offset);
            memcpy(s.attach_rot, e.rot, sizeof e.rot);
            size_t mark = fx::captured().size();
            props_net_handlers.on_prop(&s);
            auto all = fx::captured();
            std::vector<std::string> lines(all.begin() + (long)mark, all.end());
            std::vector<std::string> want_lines;
            if (e.line)
                want_lines.push_back(e.line);
            if (!e.part && collision) // the actor built again
                want_lines.push_back(fmt("[props] #%u collision: /model/cone.pmc, 2 shape(s), actor %p", r->local_id,
                                         (void *)(uintptr_t)r->actor));
            EXPECT_EQ(lines, want_lines);
            EXPECT_EQ(r->attach_part, e.part);
            EXPECT_EQ(r->attach_player, e.player);
            if (e.part) {
                const props_relative want = { e.offset[0], e.offset[1], e.offset[2], 0,
                                              e.rot[0],    e.rot[1],    e.rot[2],    e.rot[3] };
                EXPECT_EQ(memcmp(&r->rel, &want, sizeof want), 0);
            }
        }
        // the attach echo removed the actor once, with the right arguments
        EXPECT_EQ(sim::calls_named("shapes_remove").size(), collision ? 1u : 0u);
        EXPECT_EQ(sim::calls_named("actor_remove").size(), collision ? 1u : 0u);
        EXPECT_EQ(sim::physics_problems(), std::vector<std::string>{});
        // the detach echo built it again, only with collision on
        EXPECT_EQ(r->actor != 0, collision);
        if (collision) {
            EXPECT_NE(p8(r->actor), first_actor);
        }
        EXPECT_EQ(sim::actors_live().size(), collision ? 1u : 0u);
        cmd("despawn last");
        tick(3);
    }
}

// The scan for the physics scene reads the server's words 8..1016 and the
// first eight words behind each; a scene anywhere else is not found.
TEST_F(props_core, ThePhysicsSceneIsFoundWithinTheServersWordsOnly)
{
    struct {
        uint32_t offset;
        int index; /* < 0: the server's word itself */
        bool found;
        const char *line;
    } cases[] = {
        { 8, -1, true, "[props] physics scene %p at server+0x8" },
        { 1016, -1, true, "[props] physics scene %p at server+0x3f8" },
        { 0x48, 0, true, "[props] physics scene %p at *(server+0x48)[0]" },
        { 1016, 7, true, "[props] physics scene %p at *(server+0x3f8)[7]" },
        { 0x48, 8, false, nullptr },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(fmt("+0x%x [%d]", c.offset, c.index));
        sim::scene_at(c.offset, c.index);
        size_t mark = fx::captured().size();
        uint64_t scene = props_physics_scene();
        EXPECT_EQ(scene, c.found ? u(sim::physics_scene()) : 0u);
        auto all = fx::captured();
        if (c.found) {
            ASSERT_EQ(all.size(), mark + 1);
            EXPECT_EQ(all.back(), fmt(c.line, (void *)sim::physics_scene()));
        }
    }
}

/* ---- requests ---- */

// Every request whose sender returns false says so with one "not sent" line
// and changes nothing here. The network client names us joined (our id 5)
// while its socket is closed, so every sender refuses.
TEST_F(props_core, RequestsTheSenderRefusesSayNotSent)
{
    prop_record *r = spawn(cone, "10 0");
    prop_record *a = spawn(cone, "20 0");
    ASSERT_TRUE(r && a);
    cmd("attach 2 truck 2");
    ASSERT_EQ(a->attach_part, PROP_PART_TRUCK);
    r->server_id = 9;
    a->server_id = 10;
    placement kept = r->place;
    props_relative kept_rel = a->rel;
    net_client.our_id = 5;
    struct {
        const char *command;
        const char *line;
    } cases[] = {
        { "nudge 9 1 0 0", "[props] nudge request for server prop 9 not sent" },
        { "move 9 1", "[props] move request for server prop 9 not sent" },
        { "rot 9 90", "[props] rotate request for server prop 9 not sent" },
        { "here 9", "[props] here request for server prop 9 not sent" },
        { "level 9", "[props] level request for server prop 9 not sent" },
        { "light 9 on", "[props] light request for server prop 9 not sent (on)" },
        { "attach 9 truck 2", "[props] attach request for server prop 9 not sent (truck, right 0.00 up 0.00 ahead 2.00)" },
        { "despawn 9", "[props] remove request for server prop 9 not sent" },
        { "move 10 1", "[props] move request for server prop 10 not sent" },
        { "rot 10 90", "[props] rotate request for server prop 10 not sent" },
        { "level 10", "[props] level request for server prop 10 not sent" },
        { "detach 10", "[props] detach request for server prop 10 not sent" },
        { "despawn all", "[props] despawn all (server props: request not sent)" },
        { "spawn /model/cone.pmd 30 0", "[props] create request not sent to the server: /model/cone.pmd at (100.0, 10.0, "
                                        "20.0)" },
    };
    for (auto &c : cases) {
        auto out = cmd(c.command);
        EXPECT_EQ(out.empty() ? "(nothing)" : out.back(), c.line) << c.command << "\n" << text(out);
        int sent = 0;
        for (auto &l : out)
            sent += l.find(" sent") != std::string::npos && l.find(" not sent") == std::string::npos;
        EXPECT_EQ(sent, 0) << c.command << "\n" << text(out);
    }
    net_client.our_id = 0;
    EXPECT_EQ(memcmp(&r->place, &kept, sizeof kept), 0);
    EXPECT_EQ(memcmp(&a->rel, &kept_rel, sizeof kept_rel), 0);
    EXPECT_EQ(a->attach_part, PROP_PART_TRUCK);
    EXPECT_EQ(r->light_mode, 0);
    EXPECT_EQ(count_state(PROP_LIVE), 2);
    EXPECT_EQ(props_pending_creates, 0u) << "a create request not sent is not awaited";
}

/* ---- levelling ---- */

TEST_F(props_core, LevellingOnTheHeightField)
{
    struct {
        sim::ground_kind kind;
        float h, k;
        double x; /* truck x: the prop spawns 10 m ahead */
        std::string line;
        double y;
    } cases[] = {
        { sim::ground_kind::flat, 12, 0, 100, "[props] spawn: leveled on 4 corners (1.00x1.00 m): height 12.00, tilt 0.0 deg, "
                                              "worst corner gap 0.00 m",
          12 },
        { sim::ground_kind::slope, 0, 0.1f, 100, "[props] spawn: leveled on 4 corners (1.00x1.00 m): height 10.00, tilt 5.7 "
                                                 "deg, worst corner gap 0.00 m",
          10 },
        { sim::ground_kind::step, 10, 0.4f, 0, "[props] spawn: leveled on 4 corners (1.00x1.00 m): height 10.20, tilt 21.8 "
                                               "deg, worst corner gap 0.00 m",
          10.2 },
        { sim::ground_kind::hole, 10, 0.25f, 100, "(no corner line)", 10 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        sim::ground_set(c.kind, c.h, c.k);
        truck_at((float)c.x, 10, 50);
        auto out = cmd(fmt("spawn %s 10 0", cone));
        prop_record *r = rec(props_block->last_local_id);
        ASSERT_TRUE(r) << text(out);
        if (c.kind != sim::ground_kind::hole) {
            EXPECT_TRUE(has(out, c.line)) << text(out);
        }
        double w[3];
        world(r, w);
        EXPECT_NEAR(w[1], c.y, 1e-3) << text(out);
        cmd("despawn last");
        tick(3);
    }
    // a corner over a hole, the centre beside it: "level" of a raised prop
    // snaps its centre to the ground
    sim::ground_set(sim::ground_kind::hole, 10, 0.25f);
    truck_at(0.6f, 10, 10.6f);
    prop_record *r = spawn(cone, "10 0");
    ASSERT_TRUE(r);
    cmd("nudge last 0 3 0");
    auto out = cmd("level last");
    EXPECT_EQ(out, (std::vector<std::string>{ "[props] level: corner (-0.5, -0.5) missed the ground; centre snap only",
                                              fmt("[props] #%u level: (0.60, 10.00, 0.60)", r->local_id) }));
    double w[3];
    world(r, w);
    EXPECT_NEAR(w[1], 10, 1e-4);
    cmd("despawn last");
    tick(3);
    // a hole under the whole box: every corner misses; the centre too
    sim::ground_set(sim::ground_kind::hole, 10, 2);
    truck_at(0, 10, 10);
    out = cmd(fmt("spawn %s 10 0", cone));
    EXPECT_TRUE(has(out, "[props] spawn: no ground hit below; using the truck's road plane")) << text(out);
    out = cmd("level last");
    EXPECT_EQ(out, (std::vector<std::string>{ "[props] level: corner (-0.5, -0.5) missed the ground; no hit",
                                              "[props] level: no ground hit below prop 'last'" }));
}

TEST_F(props_core, LevellingIgnoresTheOwnActorAndPartFitUsesCentreRay)
{
    cmd("collide on");
    prop_record *r = spawn(cone, "10 0");
    ASSERT_TRUE(r && r->actor);
    // the prop's own box top is 1 m above the ground: a level of the prop
    // must find the ground below, not itself. Each corner's ray meets that
    // top first and goes on from just below it for what is left of its 50 m.
    size_t before = sim::rays().size();
    auto out = cmd("level last");
    EXPECT_TRUE(has(out, "[props] level: leveled on 4 corners (1.00x1.00 m): height 10.00, tilt 0.0 deg, worst corner "
                         "gap 0.00 m"))
        << text(out);
    double w[3];
    world(r, w);
    EXPECT_NEAR(w[1], 10, 1e-3);
    auto rays = sim::rays();
    ASSERT_EQ(rays.size(), before + 8);
    for (size_t i = before; i < rays.size(); i += 2) {
        EXPECT_NEAR(rays[i].y, 15, 1e-4) << i;
        EXPECT_FLOAT_EQ(rays[i].length, 50) << i;
        EXPECT_NEAR(rays[i + 1].x, rays[i].x, 1e-4) << i;
        EXPECT_NEAR(rays[i + 1].z, rays[i].z, 1e-4) << i;
        EXPECT_NEAR(rays[i + 1].y, 10.99, 1e-4) << i;
        EXPECT_NEAR(rays[i + 1].length, 45.99, 1e-4) << i;
    }
    // a zero-width box: no slope along x, no division by zero
    sim::model_entry thin;
    thin.path = "/model/thin.pmd";
    thin.box_min[0] = thin.box_max[0] = 0;
    sim::model_add(thin);
    sim::ground_set(sim::ground_kind::slope, 0, 0.1f);
    out = cmd("spawn /model/thin.pmd 20 0"); // clear of the cone's actor
    EXPECT_TRUE(has(out, "[props] spawn: leveled on 4 corners (0.00x1.00 m): height 10.00, tilt 0.0 deg, worst corner "
                         "gap 0.00 m"))
        << text(out);
    // a prop wider than the chassis, on it: its corners miss the chassis
    // (the ground beside it lies at the chassis box's bottom), and "level"
    // rests it on the centre ray's height, the chassis top
    sim::ground_set(sim::ground_kind::flat, 10);
    model_with_box("/model/wide.pmd", -3, 3, -0.5f, 0.5f);
    prop_record *wide = spawn("/model/wide.pmd", "30 0");
    ASSERT_TRUE(wide);
    cmd("attach last truck 0 0 0");
    ASSERT_EQ(wide->attach_part, PROP_PART_TRUCK);
    out = cmd("level last");
    EXPECT_EQ(out, std::vector<std::string>{ "[props] level: corners missed the part; centre ray: up 1.20" });
    EXPECT_NEAR(wide->rel.y, 1.2, 1e-4);
}

// The fitted rotation turns the prop's up axis onto the surface's normal,
// on the ground and on a part alike: slopes along x and along z, both ways,
// under a box that is not centred on the prop's origin, at several headings.
// The height is the surface's at the prop's origin. On the ground the prop
// spawns with the truck's heading. On the part (our cabin, its frame the
// truck's moved 1.5 m up and 1 m ahead) it is attached 5 m to the cabin's
// right, turned by the attach yaw, and fitted by "level"; the sloped ground
// there, within the cabin box's height, stands for a sloped part, and the
// offsets and rotation are the cabin frame's.
TEST_F(props_core, LevellingAndThePartFitTurnTheUpAxisOntoTheSurfaceNormal)
{
    model_with_box("/model/crate.pmd", -1, 2, -0.5f, 1.5f);
    const double pi = 3.14159265358979;
    struct {
        sim::ground_kind kind;
        float k;
    } slopes[] = { { sim::ground_kind::slope, 0.2f },
                   { sim::ground_kind::slope, -0.3f },
                   { sim::ground_kind::slope_z, 0.25f },
                   { sim::ground_kind::slope_z, -0.15f } };
    const float headings[] = { 0, 35, 90, 160, -120 };
    for (bool on_part : { false, true })
        for (auto &sl : slopes)
            for (float yaw : headings) {
                bool along_x = sl.kind == sim::ground_kind::slope;
                SCOPED_TRACE(fmt("%s, slope %.2f along %s, heading %.0f", on_part ? "on the cabin" : "on the ground",
                                 sl.k, along_x ? "x" : "z", yaw));
                double a = yaw * pi / 180, px, pz, base;
                if (on_part) {
                    // the prop's origin 5 m right of the cabin's (100, 11.5, 49); the surface 0.1 m above it there
                    px = 105, pz = 49, base = 11.6;
                } else {
                    // the prop goes 10 m ahead: the back axis is (sin yaw, cos yaw)
                    px = 100 - 10 * sin(a), pz = 50 - 10 * cos(a), base = 5;
                }
                float h0 = (float)(base - sl.k * (along_x ? px : pz));
                sim::ground_set(sl.kind, h0, sl.k);
                auto ground = [&](double x, double z) { return h0 + sl.k * (along_x ? x : z); };
                prop_record *r = nullptr;
                float q[4];
                if (on_part) {
                    truck_at(100, 10, 50);
                    r = spawn("/model/crate.pmd", "10 0");
                    ASSERT_TRUE(r);
                    auto out = cmd(fmt("attach last cabin 0 5 0 %.0f", yaw));
                    ASSERT_EQ(r->attach_part, PROP_PART_CABIN) << text(out);
                    out = cmd("level last");
                    ASSERT_NE(text(out).find("[props] level: rests on the cabin on 4 corners (3.00x2.00 m)"),
                              std::string::npos)
                        << text(out);
                    EXPECT_NEAR(r->rel.x, 5, 1e-6);
                    EXPECT_NEAR(r->rel.z, 0, 1e-6);
                    EXPECT_NEAR(r->rel.y, ground(px, pz) - 11.5, 2e-3);
                    quat_read(&r->rel, q);
                } else {
                    truck_at(100, (float)ground(px, pz) + 0.5f, 50, yaw);
                    auto out = cmd("spawn /model/crate.pmd 10 0");
                    r = rec(props_block->last_local_id);
                    ASSERT_TRUE(r) << text(out);
                    ASSERT_NE(text(out).find("[props] spawn: leveled on 4 corners (3.00x2.00 m)"), std::string::npos)
                        << text(out);
                    double w[3];
                    world(r, w);
                    EXPECT_NEAR(w[0], px, 1e-3);
                    EXPECT_NEAR(w[2], pz, 1e-3);
                    EXPECT_NEAR(w[1], ground(w[0], w[2]), 2e-3);
                    quat_read(&r->place, q);
                }
                const double upv[3] = { 0, 1, 0 };
                double up[3];
                quat_rotate(q, upv, up);
                double n = sqrt(1.0 + (double)sl.k * sl.k);
                const double normal[3] = { along_x ? -sl.k / n : 0, 1 / n, along_x ? 0 : -sl.k / n };
                for (int i = 0; i < 3; i++)
                    EXPECT_NEAR(up[i], normal[i], 1e-4) << i;
                cmd("despawn last");
                tick(3);
            }
}

// Where the rays start and how far they go: the point ahead of a pitched
// and turned truck (up along the world's vertical), the ground probe from 3
// m above for 40 m, the corners from 5 m above for 50 m, all with the ray
// filter ("raymask", 0 included), and the part rays with the filter 0.
TEST_F(props_core, RaysStartWhereTheyShouldWithTheFilterInEffect)
{
    // the truck at (100, 10, 50), nose 20 degrees up, then turned 90 degrees
    const float sp = 0.17364818f, cp = 0.98480775f, sy = 0.70710678f, cy = 0.70710678f; // sin, cos of 10 and 45
    struct {
        const char *what;
        float q[4];
        double want[3]; /* 10 m ahead, 2 m right, 1 m up */
    } trucks[] = {
        { "pitched", { cp, sp, 0, 0 }, { 102, 14.420201, 40.603074 } },
        { "pitched and turned", { cy * cp, cy * sp, sy * cp, -sy * sp }, { 90.603074, 14.420201, 48 } },
    };
    for (auto &t : trucks) {
        SCOPED_TRACE(t.what);
        sim::placement32 at = { 100, 10, 50, 0, 0, t.q[0], t.q[1], t.q[2], t.q[3] };
        sim::player_set_placement(&at);
        double p[3];
        float q[4];
        ASSERT_TRUE(props_truck_offset(10, 2, 1, p, q));
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(p[i], t.want[i], 1e-4) << i;
        for (int i = 0; i < 4; i++)
            EXPECT_FLOAT_EQ(q[i], t.q[i]) << i;
    }
    truck_at(100, 10, 50);
    sim::ground_set(sim::ground_kind::flat, 8);
    const uint32_t filters[] = { 0xFFFFFFFFu, 0, 0x1F };
    for (uint32_t filter : filters) {
        SCOPED_TRACE(fmt("filter %08x", filter));
        EXPECT_EQ(first(fmt("raymask %x", filter)), fmt("[props] ray filter %08x", filter));
        size_t before = sim::rays().size();
        spawn(cone, "10 0");
        auto rays = sim::rays();
        ASSERT_EQ(rays.size(), before + 5) << "the probe, then four corners";
        const sim::ray_cast &probe = rays[before];
        EXPECT_EQ(probe.filter, filter);
        EXPECT_NEAR(probe.x, 100, 1e-4);
        EXPECT_NEAR(probe.y, 13, 1e-4) << "3 m above the truck's height";
        EXPECT_NEAR(probe.z, 40, 1e-4);
        EXPECT_FLOAT_EQ(probe.length, 40);
        // the corners of the cone's box (-0.5..0.5) in the corner order, from 5 m above the probed ground
        const double cx[4] = { 99.5, 99.5, 100.5, 100.5 }, cz[4] = { 39.5, 40.5, 39.5, 40.5 };
        for (int i = 0; i < 4; i++) {
            const sim::ray_cast &c = rays[before + 1 + i];
            EXPECT_EQ(c.filter, filter) << i;
            EXPECT_NEAR(c.x, cx[i], 1e-4) << i;
            EXPECT_NEAR(c.y, 13, 1e-4) << i;
            EXPECT_NEAR(c.z, cz[i], 1e-4) << i;
            EXPECT_FLOAT_EQ(c.length, 50) << i;
        }
        // a fit on the roof: every ray onto the cabin with the filter 0
        before = sim::rays().size();
        auto out = cmd("attach last roof");
        rays = sim::rays();
        ASSERT_EQ(rays.size(), before + 4) << text(out);
        for (size_t i = before; i < rays.size(); i++)
            EXPECT_EQ(rays[i].filter, 0u) << i;
        cmd("despawn last");
        tick(3);
    }
}

// One part ray onto our truck's chassis (box (-1.25, 0, -3)..(1.25, 1.2, 3),
// its frame at the truck, 10 m up): from 1 m above the box top, as long as
// the box is high plus 1.5 m, filter 0; a height is taken above the box's
// bottom and up to 0.01 m above its top. Off the chassis the ground is
// what the ray meets.
TEST_F(props_core, APartRayStartsAboveTheBoxAndTakesHeightsWithinIt)
{
    uint8_t *chassis = sim::part_model(pl.truck, false);
    placement frame;
    ASSERT_TRUE(props_game_world_placement(u(chassis), &frame));
    float mn[3], mx[3];
    ASSERT_TRUE(props_part_bounds(u(chassis), mn, mx));
    struct {
        double x;     /* in the chassis frame; 5 is off the chassis */
        float ground; /* world height */
        bool ok;
        double height;
    } cases[] = {
        { 0, 8, true, 1.2 },       { 5, 10.005f, true, 0.005 }, { 5, 10, false, 0 },
        { 5, 9.995f, false, -0.005 }, { 5, 11.205f, true, 1.205 }, { 5, 11.215f, false, 1.215 },
        { 5, 12.5f, false, 0 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(fmt("x %.0f, ground %.3f", c.x, c.ground));
        sim::ground_set(sim::ground_kind::flat, c.ground);
        size_t before = sim::rays().size();
        double h = -99;
        EXPECT_EQ(props_corner_ray(mx, &frame, mn, c.x, 0, &h), c.ok);
        if (c.ground < 12.2f) {
            EXPECT_NEAR(h, c.height, 1e-4);
        }
        auto rays = sim::rays();
        ASSERT_EQ(rays.size(), before + 1);
        EXPECT_EQ(rays.back().filter, 0u);
        EXPECT_NEAR(rays.back().x, 100 + c.x, 1e-4);
        EXPECT_NEAR(rays.back().y, 12.2, 1e-4);
        EXPECT_NEAR(rays.back().z, 50, 1e-4);
        EXPECT_FLOAT_EQ(rays.back().length, 2.7f);
    }
    // a prop as wide and long as the chassis rests on its four edges
    model_with_box("/model/plate.pmd", -1.25f, 1.25f, -3, 3);
    sim::ground_set(sim::ground_kind::flat, 10);
    prop_record *r = spawn("/model/plate.pmd", "20 0");
    ASSERT_TRUE(r);
    r->attach_part = PROP_PART_TRUCK;
    props_relative rel = { 0, 0, 0, 0, 1, 0, 0, 0 };
    size_t mark = fx::captured().size();
    EXPECT_TRUE(props_fit_on_part(r, u(chassis), &frame, &rel, "fit"));
    EXPECT_NEAR(rel.y, 1.2, 1e-4);
    auto all = fx::captured();
    ASSERT_GT(all.size(), mark);
    EXPECT_EQ(all.back(), "[props] fit: rests on the truck on 4 corners (2.50x6.00 m): up 1.20, tilt 0.0 deg, worst "
                          "corner gap 0.00 m");
}

/* ---- collision ---- */

TEST_F(props_core, CollisionOnOffAttachedBuilderFalse)
{
    prop_record *a = spawn(cone, "10 0");
    prop_record *b = spawn(cone, "20 0");
    cmd("attach 2 truck 5");
    auto out = cmd("collide on");
    EXPECT_TRUE(a->actor);
    EXPECT_FALSE(b->actor);
    EXPECT_TRUE(has(out, fmt("[props] #1 collision: /model/cone.pmc, 2 shape(s), actor %p", (void *)(uintptr_t)a->actor)))
        << text(out);
    EXPECT_EQ(out.back(), "[props] collision on");
    EXPECT_EQ(sim::actors_live().size(), 1u);
    // building twice builds once
    EXPECT_TRUE(props_create_collision(a));
    EXPECT_EQ(sim::actors_made(), 1u);
    cmd("collide off");
    EXPECT_EQ(sim::actors_live().size(), 0u);
    EXPECT_FALSE(a->actor);
    sim::shape_builder_result(false);
    out = cmd("collide on");
    EXPECT_TRUE(has(out, fmt("[props] #1 collision: /model/cone.pmc, 2 shape(s), actor %p (builder returned false)",
                             (void *)(uintptr_t)a->actor)))
        << text(out);
    // attaching removes the actor; releasing too
    cmd("attach 1 truck 3");
    EXPECT_EQ(sim::actors_live().size(), 0u);
    cmd("detach 1");
    EXPECT_EQ(sim::actors_live().size(), 1u);
    cmd("despawn 1");
    tick(3);
    EXPECT_EQ(sim::actors_live().size(), 0u);
}

TEST_F(props_core, AFaultInEachCollisionStepLeaksNoActor)
{
    struct {
        sim::physics_step step;
        const char *name;
    } cases[] = {
        { sim::physics_step::resource, "load pmc" },     { sim::physics_step::new_actor, "new static actor" },
        { sim::physics_step::build, "build shapes" },    { sim::physics_step::set_placement, "set placement" },
        { sim::physics_step::add, "to scene" },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        prop_record *a = spawn(cone, "10 0");
        spawn(cone, "20 0");
        sim::physics_fault(c.step);
        auto out = cmd("collide on");
        EXPECT_NE(text(out).find(fmt("[props] #1 collision: fault in '%s' at ", c.name)), std::string::npos) << text(out);
        // the build stopped after the fault; the switch logged as it ended
        EXPECT_EQ(out.back(), "[props] collision off");
        EXPECT_FALSE(has(out, "[props] #2 collision: no physics server/scene"));
        EXPECT_FALSE(a->actor);
        EXPECT_EQ(sim::actors_live().size(), 0u);
        TearDown();
    }
}

// A model whose ".pmc" loads nothing gets no actor and one line; the
// others still get theirs and the switch stays on.
TEST_F(props_core, AModelWithoutCollisionDataIsALineAndNoActor)
{
    sim::model_entry bare;
    bare.path = "/model/bare.pmd";
    bare.collision = false;
    sim::model_add(bare);
    prop_record *a = spawn(bare.path.c_str(), "10 0");
    prop_record *b = spawn(cone, "20 0");
    auto out = cmd("collide on");
    EXPECT_TRUE(has(out, "[props] #1 collision: no /model/bare.pmc (model has no collision)")) << text(out);
    EXPECT_FALSE(a->actor);
    EXPECT_TRUE(b->actor);
    EXPECT_EQ(out.back(), "[props] collision on");
    EXPECT_EQ(props_collision_on, 1);
    EXPECT_EQ(sim::actors_live().size(), 1u);
}

// The resource manager the collision file is loaded through: missing,
// freed, or too small to hold its list at +0xD8. Each is one line for each
// prop and no collision for it; the switch stays on and nothing faults.
TEST_F(props_core, CollisionWithoutAReadableResourceManagerIsALinePerProp)
{
    spawn(cone, "10 0");
    spawn(cone, "20 0");
    uint64_t good = sim::game_get<uint64_t>(sim::prop_off::resource_manager);
    uint8_t *freed = sim::object_new(0x200);
    sim::object_release(freed);
    struct {
        const char *what;
        uint64_t manager;
    } cases[] = { { "none", 0 }, { "freed", u(freed) }, { "too small", u(sim::object_new(0x40)) } };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        sim::game_put<uint64_t>(sim::prop_off::resource_manager, c.manager);
        auto out = cmd("collide on");
        EXPECT_EQ(out, (std::vector<std::string>{ "[props] #1 collision: no readable resource manager",
                                                   "[props] #2 collision: no readable resource manager",
                                                   "[props] collision on" }))
            << text(out);
        EXPECT_EQ(props_collision_on, 1);
        EXPECT_EQ(sim::actors_live().size(), 0u);
        cmd("collide off");
    }
    sim::game_put<uint64_t>(sim::prop_off::resource_manager, good);
    cmd("collide on");
    EXPECT_EQ(sim::actors_live().size(), 2u);
}

/* ---- lights ---- */

TEST_F(props_core, LightModesFollowTheCarryingVehicle)
{
    uint8_t *trailer = sim::player_trailer_new(pl, sim::def_new(sim::def_kind::trailer));
    sim::part_models_add(trailer, false);
    uint8_t *v = sim::object_new(sim::phys::vehicle_size, sim::vehicle_vtable());
    sim::part_models_add(v, true);
    spawn_state.net_player = 7;
    spawn_state.vehicle = u(v);
    spawn_state.state = SPAWN_SPAWNED;
    struct {
        const char *attach; /* "" unattached */
        uint8_t *vehicle;   /* whose light word counts */
    } where[] = { { "", nullptr }, { "truck 0 0 2", pl.truck }, { "trailer 0 0 2", pl.truck }, { "cabin@7 0 0 2", v } };
    const uint32_t words[] = { 0, 0x2, 0x200, 0x202 };
    for (auto &w : where) {
        SCOPED_TRACE(w.attach);
        prop_record *r = spawn(lamp, "10 0");
        if (*w.attach)
            cmd(fmt("attach last %s", w.attach));
        tick(); // hookups
        ASSERT_EQ(r->hookup_state, PROP_HOOKUPS_CREATED);
        auto hookups = sim::model_hookups(p8(r->model));
        ASSERT_EQ(hookups.size(), 3u);
        for (int mode = 0; mode < 7; mode++) {
            for (uint32_t word : words) {
                if (w.vehicle)
                    sim::put<uint32_t>(w.vehicle, 0x2A0, word);
                cmd(fmt("light last %s", props_light_mode_names[mode]));
                tick();
                bool head = word & 2, beacons = word & 0x200, att = w.vehicle != nullptr;
                bool on = mode <= 1 ? true
                          : mode == 2 ? false
                          : !att ? false
                          : mode == 3 ? head
                          : mode == 4 ? !head
                          : mode == 5 ? beacons
                                      : !beacons;
                SCOPED_TRACE(fmt("mode %d word %x", mode, word));
                EXPECT_EQ(r->light_applied, on ? 1 : 0);
                for (auto *h : hookups) {
                    if (sim::hookup_is_flare(h)) {
                        if (mode != 0) {
                            EXPECT_EQ(sim::get<uint8_t>(h, 0x240), on ? 0 : 1);
                        }
                    } else {
                        EXPECT_EQ(sim::get<uint8_t>(h, 0x198), on ? 1 : 0);
                    }
                }
            }
        }
        // default leaves flares as they are
        sim::put<uint8_t>(hookups[2], 0x240, 1);
        cmd("light last default");
        tick();
        EXPECT_EQ(sim::get<uint8_t>(hookups[2], 0x240), 1);
        EXPECT_EQ(sim::get<uint8_t>(hookups[0], 0x198), 1);
        // 0xFF re-applies the same state: the byte written once more
        sim::put<uint8_t>(hookups[0], 0x198, 0);
        cmd("light last on");
        tick();
        EXPECT_EQ(sim::get<uint8_t>(hookups[0], 0x198), 1);
        cmd("despawn last");
        tick(3);
    }
}

TEST_F(props_core, HookupFaultsStopThatPropOnlyAndTheDumpLists)
{
    prop_record *r = spawn(lamp, "10 0");
    auto out = cmd("hookups last");
    EXPECT_EQ(out[0], fmt("[props] #1: 0 hookup(s) at %p", (void *)nullptr));
    size_t before = fx::captured().size();
    tick();
    auto lines = fx::captured();
    EXPECT_EQ(lines[before], "[props] #1: 3 hookup(s), 1 blinking flare(s)");
    out = cmd("hookups last");
    ASSERT_GE(out.size(), 4u) << text(out);
    EXPECT_EQ(out[0].rfind("[props] #1: 3 hookup(s) at ", 0), 0u);
    EXPECT_NE(text(out).find(" light_omni\n"), std::string::npos) << text(out);
    EXPECT_NE(text(out).find(" flare_blink_lamp (flare_blink, on)"), std::string::npos) << text(out);
    EXPECT_NE(text(out).find("[props]     record static[0]: flag 0 "), std::string::npos) << text(out);
    // a fault in the light pass stops that prop's hookups; it stays live and drawn
    sim::physics_fault(sim::physics_step::hookups);
    prop_record *s = spawn(lamp, "20 0");
    tick();
    EXPECT_EQ(s->hookup_state, PROP_HOOKUPS_STOPPED);
    EXPECT_EQ(s->state, PROP_LIVE);
    EXPECT_EQ(r->hookup_state, PROP_HOOKUPS_CREATED);
    uint8_t *ctx = sim::object_new(0x40);
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(s->model)).draws, 1u);
}

// The models of the records a reload keeps are checked again by the new
// core: a model object goes on with its hookups, one that is not a model
// object (here a foreign table with the loaded flag and a hookup count set)
// is never called, in the hookup creation, the hookup tick or the lights.
TEST_F(props_core, KeptModelsAreCheckedAgainAndAForeignOneIsNeverCalled)
{
    prop_record *r = spawn(lamp, "10 0");
    prop_record *s = spawn(lamp, "20 0");
    ASSERT_TRUE(r && s);
    tick();
    ASSERT_EQ(r->hookup_state, PROP_HOOKUPS_CREATED);
    uint8_t *model = p8(r->model);
    uint64_t ticks = sim::model_draws(model).hookup_ticks;
    uint64_t kept_model = s->model;
    uint8_t *foreign = sim::object_new(MODEL_SIZE, sim::vtable_new(64));
    sim::put<uint32_t>(foreign, MODEL_FLAGS, MODEL_LOADED);
    sim::put<uint64_t>(foreign, MODEL_HOOKUP_COUNT, 1);
    size_t slot = (size_t)(s - props_block->table);
    props_shutdown();
    section()->table[slot].model = u(foreign);
    section()->table[slot].hookup_state = PROP_HOOKUPS_NONE;
    props_init(&api);
    sim::calls_clear();
    tick(2);
    EXPECT_EQ(sim::model_draws(model).hookup_ticks, ticks + 2);
    EXPECT_EQ(props_block->table[slot].hookup_state, PROP_HOOKUPS_NONE);
    EXPECT_EQ(sim::calls_named("vslot40").size() + sim::calls_named("vslot30").size() +
                  sim::calls_named("vslot17").size(),
              0u);
    // created hookups on a foreign model: ticked and lit never
    props_block->table[slot].hookup_state = PROP_HOOKUPS_CREATED;
    tick();
    EXPECT_EQ(sim::calls_named("vslot17").size(), 0u);
    EXPECT_EQ(props_block->table[slot].hookup_state, PROP_HOOKUPS_CREATED);
    props_block->table[slot].model = kept_model; // the reference goes back to its release
    cmd("despawn all");
    tick(3);
}

/* ---- drawing ---- */

TEST_F(props_core, DrawRestoresTheRenderWordOnEveryPathAndReportsAFaultOnce)
{
    uint8_t *camera = sim::object_new(0x80);
    sim::put<uint64_t>(pl.ctrl, 0x960, u(camera));
    sim::put<uint32_t>(camera, 0x10, 5);
    prop_record *r = spawn(cone, "10 0");
    tick();
    uint8_t *ctx = sim::object_new(0x40);
    props_draw(u(ctx));
    auto seen = sim::model_draws(p8(r->model));
    EXPECT_EQ(seen.draws, 1u);
    EXPECT_EQ(seen.render_word, 1u);
    EXPECT_EQ(seen.context, u(ctx));
    EXPECT_EQ(sim::get<uint32_t>(camera, 0x10), 5u);
    sim::model_draw_faults(true);
    props_draw(u(ctx));
    EXPECT_EQ(sim::get<uint32_t>(camera, 0x10), 5u);
    EXPECT_EQ(props_draw_faulted, 1);
    size_t before = fx::captured().size();
    tick(3);
    auto lines = fx::captured();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + (long)before, lines.end()),
              std::vector<std::string>{ "[props] draw faulted; prop drawing disabled (model draw on to retry)" });
    EXPECT_NE(first("list").find(", DRAW FAULTED"), std::string::npos);
    sim::model_draw_faults(false);
    cmd("draw on");
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(p8(r->model)).draws, 2u);
    // a new fault is reported again
    sim::model_draw_faults(true);
    props_draw(u(ctx));
    tick(2);
    int faults = 0;
    for (auto &l : fx::captured())
        faults += l.rfind("[props] draw faulted", 0) == 0;
    EXPECT_EQ(faults, 2);
    sim::model_draw_faults(false);
}

// The release waits for every draw pass that may have read the record live.
// Row 1: a pass inside the prop's own draw when the game thread queues it:
// the model is released only after that draw has returned.
// Row 2: a pass still inside an earlier prop's draw when the next prop is
// queued reads that prop afterwards: its release waits until the pass ends.
TEST_F(props_core, AReleaseWaitsForEveryPassThatMayHaveReadTheProp)
{
    uint8_t *ctx = sim::object_new(0x40);
    struct row {
        bool held_in_queued; /* the pass is held inside the queued prop's draw */
        const char *what;
    } rows[] = { { true, "a pass inside the prop's draw" }, { false, "a pass held in the prop before" } };
    for (const row &w : rows) {
        SCOPED_TRACE(w.what);
        prop_record *a = spawn(cone, "10 0");
        prop_record *b = spawn(cone, "14 0");
        tick(); // hookups: both are drawn from now on
        uint8_t *held = p8(w.held_in_queued ? b->model : a->model), *queued = p8(b->model);
        uint32_t queued_id = b->local_id;
        sim::unit_draw_hold(held);
        std::thread pass([&] { props_draw(u(ctx)); });
        EXPECT_TRUE(sim::unit_draw_held(2000)); // else the pass has ended and nothing waits
        cmd(fmt("despawn %u", queued_id));
        tick(6);
        EXPECT_EQ(count_state(PROP_QUEUED), 1) << "released while a pass that read it still runs";
        sim::unit_draw_let_go();
        pass.join();
        for (int t = 0; t < 500 && count_state(PROP_QUEUED); t++) {
            tick();
            Sleep(1);
        }
        EXPECT_EQ(count_state(PROP_QUEUED), 0);
        EXPECT_EQ(sim::destroyed(queued), 1);
        EXPECT_EQ(sim::model_draws(queued).unreferenced_draws, 0u);
        EXPECT_EQ(sim::unit_problems(), std::vector<std::string>{});
        cmd("despawn all");
        tick(3);
    }
}

// Only live props are drawn: a prop queued for release is not drawn again,
// though it holds its model until the batch.
TEST_F(props_core, AQueuedPropIsNotDrawnAgain)
{
    prop_record *a = spawn(cone, "10 0");
    prop_record *b = spawn(cone, "14 0");
    tick();
    uint8_t *ctx = sim::object_new(0x40), *queued = p8(a->model), *live = p8(b->model);
    props_draw(u(ctx));
    cmd(fmt("despawn %u", a->local_id));
    props_draw(u(ctx));
    EXPECT_EQ(sim::model_draws(queued).draws, 1u);
    EXPECT_EQ(sim::model_draws(live).draws, 2u);
    cmd("despawn all");
    tick(3);
}

// A prop is drawn only once its hookups exist: not while the game creates
// them (slots 40 and 30), however long that takes.
TEST_F(props_core, NotDrawnWhileItsHookupsAreBeingCreated)
{
    uint8_t *ctx = sim::object_new(0x40);
    prop_record *r = spawn(lamp, "10 0");
    uint8_t *model = p8(r->model);
    sim::model_hookups_delay(300);
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> passes { 0 };
    std::thread render([&] {
        while (!stop) {
            props_draw(u(ctx));
            passes++;
            Sleep(1);
        }
    });
    tick(); // creates the hookups, slowly
    stop = true;
    render.join();
    sim::model_hookups_delay(0);
    EXPECT_GT(passes.load(), 10u);
    EXPECT_EQ(sim::model_draws(model).creating_draws, 0u) << "drawn while its hookups were being created";
    EXPECT_EQ(r->hookup_state, PROP_HOOKUPS_CREATED);
    props_draw(u(ctx));
    EXPECT_GE(sim::model_draws(model).draws, 1u) << "drawn once they exist";
}

TEST_F(props_core, DrawingOnAThreadOfItsOwnWhileTheGameThreadSpawnsAndReleases)
{
    uint8_t *ctx = sim::object_new(0x40);
    std::atomic<bool> stop { false };
    std::atomic<uint64_t> passes { 0 };
    for (int i = 0; i < 32; i++)
        spawn(cone, fmt("%d 0", i + 5).c_str());
    tick();
    sim::model_draw_delay(1); // a draw pass outlasts many ticks
    std::thread render([&] {
        while (!stop) {
            props_draw(u(ctx));
            passes++;
        }
    });
    // half attached and moving, the rest spawned and despawned round after round
    for (int i = 1; i <= 16; i++)
        cmd(fmt("attach %d truck %d", i, i));
    for (int round = 0; round < 20; round++) {
        truck_at(100 + (float)round, 10, 50, (float)round * 3);
        std::vector<uint32_t> ids;
        for (int k = 0; k < 8; k++)
            ids.push_back(spawn(cone, "12 1")->local_id);
        tick();
        Sleep(70); // a pass or so draws them
        for (uint32_t id : ids)
            cmd(fmt("despawn %u", id));
        for (int t = 0; t < 3 || count_state(PROP_QUEUED); t++) {
            tick();
            if (t >= 3)
                Sleep(1);
            ASSERT_LT(t, 5000) << "a queued prop never released";
        }
    }
    stop = true;
    render.join();
    EXPECT_GT(passes.load(), 0u);
    EXPECT_EQ(props_draw_faulted, 0);
    // every released model was destroyed once and never drawn after its release
    EXPECT_EQ(sim::unit_problems(), std::vector<std::string>{});
    for (auto *m : sim::models_made())
        EXPECT_EQ(sim::model_draws(m).unreferenced_draws, 0u);
    uint64_t thread_seen = sim::model_draws(sim::models_made()[0]).draw_thread;
    EXPECT_NE(thread_seen, (uint64_t)GetCurrentThreadId());
}

} // namespace
