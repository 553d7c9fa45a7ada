// The convoy remote vehicles' console commands (rv.h): a test vehicle in
// slot 0 twenty metres ahead of the local truck, its motion, despawning, the
// state dump and peek, and the switches of the per-frame driving. All output
// goes to the log.
//
// Index
//   info and peek   rv_info, rv_peek
//   rvspawn         cmd_rvspawn
//   rvdespawn       cmd_rvdespawn
//   rvmove          cmd_rvmove_rows, cmd_rvmove
//   switches        cmd_rvvel, cmd_rvclock, cmd_rvstep
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "base/plain_text.h"
#include "vehicles/rv.h"
#include "vehicles/rv_game.h"
#include "vehicles/spawn.h"
#include "vehicles/vehicle_defs.h"
#include "vehicles/vehicle_game.h"

namespace {

// Indexed by move_mode (RV_MOVE_NONE prints as "hold"); rv_info prints any mode above RV_MOVE_NET
// as the first name rather than reading past the table.
const char *const move_names[] = { "hold", "circle", "net" };
// Indexed by RV_STEP_*, so the order must match the enum and the word order of the rvstep command.
const char *const step_names[] = { "auto", "on", "off" };
const double ahead_metres = 20.0;
/* "rvmove circle": its radius in metres and its speed in m/s. */
const double circle_radius_min = 2.0, circle_radius_max = 1000.0, circle_speed_max = 100.0;

// Copies a placement out of game memory under a guard; p starts zeroed and the copy's result is
// not checked, so the caller always gets a value.
placement world_placement(uint64_t object, uint32_t offset)
{
    placement p = {};
    game_copy_guarded(&p, object + offset, sizeof p);
    return p;
}

} // namespace

/* ---- info and peek ---- */

void rv_info(int index)
{
    // Every game read below is guarded and each pointer is tested before the read that depends on
    // it, so a slot whose netobj has half gone still logs, with zeros in place of the missing
    // fields.
    const rv_slot_state &s = rv_slots[index];
    if (!s.netobj) {
        core_log("[core] rv[%d]: none", index);
        return;
    }
    // The controllers are looked up again on each call rather than taken from the slot, so the
    // dump shows the current world.
    uint64_t netobj = s.netobj, ctrl = rv_truck_ctrl(), wc = rv_world_controller();
    uint64_t vehicle = game_u64_guarded(netobj + netobj_field::vehicle);
    uint64_t physics = vehicle ? game_u64_guarded(vehicle + rv_field::physics) : 0;
    uint64_t clock = game_u64_guarded(game_addr(rv_addr::clock));
    core_log("[core] rv[%d]: net=%p stage %d player %u status(+0x154)=%x rv=%p flags=%04x flags2=%08x interp=%u "
             "model=%p phys=%p state req/applied=%u/%u; ctrl trucks %llu pending %llu ticked %llu",
             index, game_ptr(netobj), (int)s.stage, (unsigned)s.player, game_u32_guarded(netobj + netobj_field::status),
             game_ptr(vehicle), vehicle ? game_read_guarded_or_zero<uint16_t>(vehicle + rv_field::flags) : 0,
             vehicle ? game_u32_guarded(vehicle + rv_field::flags2) : 0,
             vehicle ? game_read_guarded_or_zero<uint8_t>(vehicle + rv_field::interp) : 0,
             game_ptr(vehicle ? game_u64_guarded(vehicle + rv_field::model) : 0), game_ptr(physics),
             physics ? game_read_guarded_or_zero<uint8_t>(physics + rv_field::physics_requested) : 0,
             physics ? game_read_guarded_or_zero<uint8_t>(physics + rv_field::physics_state) : 0,
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::count) : 0),
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::pending) : 0),
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::ticked) : 0));
    // The mode indexes are clamped the same way as in move_names, so an unknown value prints as
    // "hold" or "auto".
    core_log("[core] rv[%d]: move %s, step %s%s, step ts(+0x230) %lld, sim clock(clk+0xb38) %lld, phys "
             "clock(wc+0x50) %lld%s, net time %lld, lights %08x (netobj +0x2dc %08x), vel %s",
             index, move_names[s.move_mode <= RV_MOVE_NET ? s.move_mode : 0],
             step_names[rv_config.step_mode <= RV_STEP_OFF ? rv_config.step_mode : 0], s.stepping_ourselves ? " (ours)" : "",
             (long long)(vehicle ? game_u64_guarded(vehicle + rv_field::stamp) : 0),
             (long long)(clock ? game_u64_guarded(clock + clock_field::sim_clock) : 0),
             (long long)(wc ? game_u64_guarded(wc + wc_field::physics_clock) : 0), rv_config.clock ? " (advancing)" : "",
             (long long)rv_net_time_us(), s.lights_present ? s.light_bits : 0,
             game_u32_guarded(netobj + netobj_field::lights), rv_config.velocity ? "on" : "off");
    // The key and pose line is only logged when the netobj has a vehicle.
    if (!vehicle)
        return;
    placement key = world_placement(netobj, netobj_field::key_current);
    placement pose = world_placement(vehicle, rv_field::pose);
    core_log("[core] rv[%d]: key (%.2f, %.2f, %.2f) ts %lld; rv pose(+0x28) (%.2f, %.2f, %.2f); snap ts(+0xe0) %lld",
             index, placement_world_x(&key), (double)key.y, placement_world_z(&key),
             (long long)game_u64_guarded(netobj + netobj_field::key_time), placement_world_x(&pose), (double)pose.y,
             placement_world_z(&pose), (long long)game_u64_guarded(vehicle + rv_field::snap));
}

// Logs three lines: the world controller, the truck controllers and the player's network object.
void rv_peek()
{
    uint64_t wc = rv_world_controller();
    uint64_t word = 0;
    // With no world controller, word stays 0 and the state prints as 0.
    if (wc)
        game_read_guarded(wc + wc_field::word, &word);
    // The state is byte 3 of the 64-bit word: a word of 0x05000000 prints state 5.
    core_log("[core] rv peek: wc=%p state(+0xb)=%u session(+0x10)=%p +0x18=%p grid(+0x2d0)=%p", game_ptr(wc),
             (unsigned)((word >> 24) & 0xFF), game_ptr(wc ? game_u64_guarded(wc + wc_field::network_game) : 0),
             game_ptr(wc ? game_u64_guarded(wc + wc_field::word2) : 0),
             game_ptr(wc ? game_u64_guarded(wc + wc_field::grid) : 0));
    // A truck controller that differs from the one the game controller holds is flagged, since the
    // vehicles live in rv_truck_ctrl's lists.
    uint64_t ctrl = rv_truck_ctrl(), game_ctrl = game_ctrl_guarded();
    uint64_t in_game_ctrl = game_ctrl ? game_u64_guarded(game_ctrl + game_ctrl_truck_ctrl) : 0;
    core_log("[core] rv peek: ctrl=%p game_ctrl+0x80=%p%s; trucks(+0x40)=%llu trailers(+0x68)=%llu "
             "pending(+0x90)=%llu ticked(+0xb8)=%llu flag(+0xd0)=%u; net time %lld us",
             game_ptr(ctrl), game_ptr(in_game_ctrl),
             in_game_ctrl == ctrl ? " (same)" : " (DIFFERENT: tick may not run)",
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::count) : 0),
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::trailers) : 0),
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::pending) : 0),
             (unsigned long long)(ctrl ? game_u64_guarded(ctrl + ctrl_field::ticked) : 0),
             (unsigned)(ctrl ? game_read_guarded_or_zero<uint8_t>(ctrl + ctrl_field::flag) : 0),
             (long long)rv_net_time_us());
    // A zero network pointer is logged as single player.
    uint64_t block = game_player_block_guarded();
    uint64_t network = block ? game_u64_guarded(block + player_block_network) : 0;
    core_log("[core] rv peek: player network object (slot+0x%x)=%p%s", player_block_network, game_ptr(network),
             network ? "" : " (none: single player)");
}

/* ---- rvspawn ---- */

void cmd_rvspawn(const cmd_call &call)
{
    // The row's words: peek, a, b, c (none: c).
    int word = cmd_word(call, 0);
    // Word 0 is "peek": it only logs and spawns nothing.
    if (word == 0) {
        rv_peek();
        return;
    }
    // Indexed by the word; a negative word (none given) maps to entry 0, stage C. "rvspawn b" is
    // word 2 and gives RV_STAGE_B.
    const int stages[] = { RV_STAGE_C, RV_STAGE_A, RV_STAGE_B, RV_STAGE_C };
    int stage = stages[word < 0 ? 0 : word];
    rv_slot_state &slot = rv_slots[0];
    // The command only uses slot 0; an occupied slot is refused rather than replaced.
    if (slot.netobj) {
        core_log("[core] rv: already spawned (%p); rvdespawn first", game_ptr(slot.netobj));
        return;
    }
    if (!rv_truck_ctrl() || !rv_unit_factory_ok()) {
        core_log("[core] rv: no remote_vehicle_ctrl / unit system (no profile loaded?)");
        return;
    }
    // The placement read says why there is none (no truck, no placement).
    placement here;
    // On failure local_truck_placement has already logged why.
    if (!local_truck_placement(&here))
        return;
    uint64_t truck = game_local_truck();
    double x = placement_world_x(&here), z = placement_world_z(&here);
    double qw = here.qw, qx = here.qx, qy = here.qy, qz = here.qz;
    // The two factors are the x and z parts of the truck's local z axis rotated by its quaternion;
    // subtracting moves the target 20 m along minus that axis. With the identity rotation (qw 1) x
    // is unchanged and z drops by 20.
    x -= 2 * (qw * qy + qx * qz) * ahead_metres;
    z -= (1 - 2 * (qx * qx + qy * qy)) * ahead_metres;
    placement target;
    // Same height and rotation as the truck; only x and z move.
    placement_from_world(&target, x, here.y, z, here.qw, here.qx, here.qy, here.qz);
    rv_peek();
    uint64_t clone = 0;
    // Only stages B and C get a definition: stage A spawns with definition 0 and no accessory
    // array.
    if (stage >= RV_STAGE_B) {
        clone = def_clone(game_u64_guarded(truck + actor_off::definition), &def_class_vehicle);
        if (!clone) {
            core_log("[core] rv: definition clone failed; not spawning");
            return;
        }
    }
    // The accessory array is read from inside the clone, at DEF_ACCESSORY_ARRAY.
    bool ok = rv_spawn(0, &target, clone, clone ? clone + DEF_ACCESSORY_ARRAY : 0, stage);
    if (clone) {
        // The clone is slot 0's while the slot holds it; otherwise it goes back.
        if (ok && slot.definition == clone) {
            slot.owns_definition = 1;
            // Saved at once so that a core reload carries owns_definition and the despawn still
            // drops the reference.
            rv_save_slots();
        } else if (rv_release_definition(clone)) {
            core_log("[core] rv: released the unused definition %p", game_ptr(clone));
        }
    }
    // Logged only when stage C was asked for and the slot actually reached it.
    if (ok && stage == RV_STAGE_C && slot.stage >= RV_STAGE_C)
        core_log("[core] rv: stage C: promoting into the tick/draw list every frame; it should appear 20 m ahead");
}

/* ---- rvdespawn ---- */

void cmd_rvdespawn(const cmd_call &call)
{
    // Word 0 is "all": each occupied slot is despawned, and empty slots are skipped.
    if (cmd_word(call, 0) == 0) { // all
        for (int i = 0; i < DM_RV_SLOTS; i++)
            if (rv_slots[i].netobj)
                rv_despawn(i, "rvdespawn all");
        return;
    }
    // The slot number comes from the first integer, 0 when none is given.
    int n = (int)cmd_integer(call, 0, 0); // a slot, 0 to DM_RV_SLOTS - 1
    if (!rv_slots[n].netobj) {
        core_log("[core] rv[%d]: nothing to despawn", n);
        return;
    }
    // A slot showing a remote player is despawned anyway; the log warns that the remote mode will
    // bring it back.
    if (rv_slots[n].player)
        core_log("[core] rv[%d]: shows player %u; respawns while `remote mode rv` is on", (int)n,
                 (unsigned)rv_slots[n].player);
    rv_despawn((int)n, "rvdespawn");
}

/* ---- rvmove ---- */

namespace {

/* The first convoy slot, once its vehicle has reached stage C; null (said)
 * before. */
rv_slot_state *moving_slot()
{
    rv_slot_state &s = rv_slots[0];
    // Only slot 0 is moved, and only once it is live (stage C or above), since rv_tick_slot skips
    // lower stages.
    if (!s.netobj || s.stage < RV_STAGE_C) {
        core_log("[core] rvmove: no rv at stage C (rvspawn first)");
        return nullptr;
    }
    return &s;
}

void cmd_rvmove_stop(const cmd_call &)
{
    rv_slot_state *s = moving_slot();
    if (!s)
        return;
    // With RV_MOVE_NONE rv_target_pose gives no target, so rv_step writes no new current key and
    // the vehicle stays at its last key.
    s->move_mode = RV_MOVE_NONE;
    core_log("[core] rv: move stop (holds its last key)");
}

void cmd_rvmove_circle(const cmd_call &call)
{
    rv_slot_state *s = moving_slot();
    if (!s)
        return;
    // Defaults are 20 m and 5 m/s; at those values the angle advances 5 / 20 = 0.25 rad a second.
    double radius = cmd_number(call, 0, 20.0);
    placement key = world_placement(s->netobj, netobj_field::key_current);
    s->radius = radius;
    s->speed = cmd_number(call, 1, 5.0);
    // The centre lies one radius along minus x from the current key, so angle 0 starts at the key:
    // key x 100, r 20 gives centre 80 and first point 80 + 20·cos 0 = 100.
    s->centre[0] = placement_world_x(&key) - radius;
    s->centre[1] = key.y;
    s->centre[2] = placement_world_z(&key);
    s->angle = 0;
    // previous_time 0 makes rv_target_pose take dt as 0 on the first frame, so the circle does not
    // jump by the time since the last move.
    s->previous_time = 0;
    s->move_mode = RV_MOVE_CIRCLE;
    core_log("[core] rv: move circle r %.1f m, %.1f m/s, centre (%.1f, %.1f, %.1f)", s->radius, s->speed,
             s->centre[0], s->centre[1], s->centre[2]);
}

void cmd_rvmove_net(const cmd_call &call)
{
    rv_slot_state *s = moving_slot();
    if (!s)
        return;
    // Pid 0 (none given) follows the first player net_list_players reports.
    uint16_t pid = (uint16_t)cmd_integer(call, 0, 0);
    if (!pid) {
        uint16_t ids[1];
        if (net_list_players(ids, 1) <= 0) {
            core_log("[core] rvmove net: no remote players");
            return;
        }
        pid = ids[0];
    }
    // Resets the frame time so the first sample has dt 0, as in the circle case.
    s->previous_time = 0;
    s->move_mode = RV_MOVE_NET;
    s->follow_player = pid;
    const char *name = net_player_name(pid);
    char clean[NET_NAME_MAX + 8];
    // The name is read at most NET_NAME_MAX + 1 bytes and cleaned into a buffer a few bytes larger
    // before it reaches the log.
    text_clean(clean, sizeof clean, name, strnlen(name, NET_NAME_MAX + 1));
    core_log("[core] rv: move net: follows player %u '%s' (over 40 m away = teleport + 2 s ghost)", (unsigned)pid,
             clean);
}

} // namespace

// The table holds the argument limits: radius 2 to 1000 m, speed up to 100 m/s, pid 1 to 65535;
// each row's handler reads its arguments by position.
const cmd_row cmd_rvmove_rows[] = {
    { "circle", CMD_PREFIX, cmd_rvmove_circle, "rvmove circle [r] [speed]",
      CMD_ARGS(CMD_FLOAT(CMD_OPTIONAL, circle_radius_min, circle_radius_max, " m"),
               CMD_FLOAT(CMD_OPTIONAL | CMD_ABOVE, 0.0, circle_speed_max, " m/s")) },
    { "net", CMD_PREFIX, cmd_rvmove_net, "rvmove net [pid]", CMD_ARGS(CMD_INT(CMD_OPTIONAL, 1, 65535, nullptr)) },
    { "stop", CMD_PREFIX, cmd_rvmove_stop, "rvmove stop" },
};
const int cmd_rvmove_row_count = (int)(sizeof cmd_rvmove_rows / sizeof cmd_rvmove_rows[0]);

// Matches the rest of the line against the rows and writes usage or answers to the log with the
// given prefixes.
void cmd_rvmove(const cmd_call &call)
{
    cmd_run_family_answered(cmd_rvmove_rows, cmd_rvmove_row_count, call.rest, call.info,
                            "[core] usage: ", "[core] rvmove ", core_log);
}

/* ---- switches ---- */

/* The switches' word is on or off (its index 0 or 1); none keeps the
 * switch's default: velocity off, clock on. */
void cmd_rvvel(const cmd_call &call)
{
    // Only word 0 ("on") enables it, so a bare rvvel turns velocity off even though rv_config
    // starts with it on.
    rv_config.velocity = cmd_word(call, 0) == 0;
    core_log("[core] rv: velocity %s", rv_config.velocity ? "on" : "off");
}

void cmd_rvclock(const cmd_call &call)
{
    // Only word 1 ("off") disables it; any other word, or none, leaves the clock advancing.
    rv_config.clock = cmd_word(call, 0) != 1;
    core_log("[core] rv: clock %s", rv_config.clock ? "on" : "off");
}

void cmd_rvstep(const cmd_call &call)
{
    // The word is stored unchecked and indexes step_names directly.
    int mode = cmd_word(call, 0); // auto, on, off: the order of step_names
    rv_config.step_mode = (uint32_t)mode;
    // Clearing both fields makes auto mode start over: a vehicle is only taken over again after
    // RV_AUTO_STEP_FRAMES (30) fresh frames with an unchanged stamp.
    for (rv_slot_state &s : rv_slots) {
        s.stepping_ourselves = 0;
        s.unchanged_frames = 0;
    }
    core_log("[core] rv: step %s", step_names[mode]);
}
