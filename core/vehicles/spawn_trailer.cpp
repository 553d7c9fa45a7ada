// The spawned trailer behind the spawned vehicle: the actor's life. Copying
// the player's own coupled trailer (the "trailer" command), creating the
// actor and its loading state machine, finalize, the frame (placed where the
// rig wants it, wheels), removal and the info report (see spawn.h). The rig's
// geometry is spawn_trailer_rig.cpp.
//
// Index
//   game addresses   fields, slots and calls of build 1.61.3.1
//   the command      spawn_trailer
//   creating         trailer_create, trailer_create_remote
//   finalize         spawn_trailer_finalize, spawn_trailer_builds
//   frame            wheels, trailer_tick
//   removing         trailer_remove
//   info             trailer_info
#include <windows.h>
#include <math.h>
#include <string.h>
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "vehicles/motion_math.h"
#include "vehicles/spawn.h"
#include "vehicles/vehicle_defs.h"
#include "vehicles/vehicle_game.h"

/* ---- game addresses ---- */

namespace {

using namespace trailer_game; /* vehicle_game.h */

// The count is one more than TRAILER_PARTS_MAX because the actor itself is listed along with its
// chained parts. Arrays of this size hold the list that trailer_parts builds.
const int parts_max = TRAILER_PARTS_MAX + 1; /* the actor and its chained parts */
// This caps the walk over the clone's chained definitions in spawn_trailer, so even a chain that
// loops ends after four steps.
const int chain_defs_max = 4;

// The counter is raised once per finalize with a relaxed atomic and read through
// spawn_trailer_builds. The frame watches its value change.
uint32_t trailer_builds; /* trailers completed so far (spawn_trailer_builds) */

} // namespace

/* ---- the command ---- */

void spawn_trailer()
{
    spawn_state_record &s = spawn_state;
    // A trailer that is still loading also counts as already there, so a second `trailer` command
    // never makes a second actor.
    if (s.trailer_state != SPAWN_NONE) {
        core_log("[core] trailer: already there; `trailer off` first");
        return;
    }
    if (s.state != SPAWN_SPAWNED) {
        core_log("[core] trailer: spawn a truck first");
        return;
    }
    // With no player block both reads fall back to 0, and the null trailer is then refused below.
    uint64_t block = game_player_block_guarded();
    uint64_t truck = block ? game_u64_guarded(block + GAME_PLAYER_LOCAL_TRUCK) : 0;
    uint64_t trailer = block ? game_u64_guarded(block + GAME_PLAYER_TRAILER) : 0;
    if (!trailer) {
        core_log("[core] trailer: the player has no trailer (game_ctrl+0x31b0 -> +0xc8 is null); refusing");
        return;
    }
    // The vtable check comes before the rig is measured, because the field offsets read below
    // assume this class.
    if (!game_is_trailer_actor(trailer)) {
        core_log("[core] trailer: player's trailer %p is not the expected game_trailer_actor (vtable %p, expect %p); "
                 "refusing",
                 game_ptr(trailer), game_ptr(game_u64_guarded(trailer)), game_ptr(game_addr(GAME_OFF_TRAILER_ACTOR_VTABLE)));
        return;
    }
    // The player's rig (offsets, chained parts, mode) is measured into trailer_rig before anything
    // is cloned, so a refusal here leaves no clone to release.
    if (!trailer_clone_player(truck, trailer))
        return;
    uint64_t source = game_u64_guarded(trailer + actor_off::definition);
    // From here on the clone is ours. trailer_create releases it with game_release if the actor
    // cannot be created.
    uint64_t def = def_clone(source, &def_class_trailer);
    if (!def) {
        core_log("[core] trailer: clone failed; not spawning");
        return;
    }
    // The clone's chained definitions carry our plate too; one that cannot
    // be read ends the walk.
    uint64_t slave = game_u64_guarded(def + def_off::trailer_next), src = game_u64_guarded(source + def_off::trailer_next);
    // The clone's chain and the source chain are walked in step. src only serves the log that
    // flags a shared definition, and it stays 0 once the source chain ends.
    for (int n = 0; slave && n < chain_defs_max; n++) {
        core_log("[core] trailer: slave def %p (src %p)%s", game_ptr(slave), game_ptr(src), slave == src ? "  SHARED?!" : "");
        // The whole readable size of a trailer definition is probed before def_set_plate writes
        // into it.
        if (!probe_read(slave, def_class_trailer.readable_size))
            break;
        def_set_plate(slave);
        slave = game_u64_guarded(slave + def_off::trailer_next);
        src = src ? game_u64_guarded(src + def_off::trailer_next) : 0;
    }
    // remote = 0 marks a trailer cloned from the player's own rig. trailer_create_remote sets it
    // to 1 instead.
    s.trailer_definition = def;
    trailer_rig.remote = 0;
    trailer_create();
}

/* ---- creating ---- */

void trailer_create()
{
    spawn_state_record &s = spawn_state;
    trailer_rig_record &r = trailer_rig;
    uint64_t def = s.trailer_definition;
    core_log("[core] trailer: def=%p trailer_definition=%p (shared link, expected)", game_ptr(def),
             game_ptr(game_u64_guarded(def + DEF_TRAILER_DEF)));
    // This creates a bare unit of the trailer actor class. It stays empty until set_data here and
    // the load loop in trailer_tick.
    uint64_t actor = game_create_unit(GAME_OFF_TRAILER_ACTOR_CLASS);
    if (!actor || !game_is_trailer_actor(actor)) {
        core_log("[core] trailer: create_unit(game_trailer_actor) gave %p (not the expected class); aborting",
                 game_ptr(actor));
        // On this path the cloned definition is released here, so the callers need not do it. The
        // trailer state stays SPAWN_NONE.
        s.trailer_actor = s.trailer_definition = 0;
        game_release(def);
        return;
    }
    // This is our reference on the actor; trailer_release drops it with game_release.
    game_take_ref(actor);
    s.trailer_actor = actor;
    core_log("[core] trailer: actor=%p, set_data(def, 0x%x)", game_ptr(actor), trailer_flags);
    // set_data runs under a fault filter. A fault records its code and addresses for the log below
    // and returns false instead of propagating.
    if (!dm_guarded_filter(
            [&] { game_vslot<void (*)(uint64_t, uint64_t, uint32_t)>(actor, actor_slot::set_data)(actor, def, trailer_flags); },
            fault_record_filter, nullptr)) {
        core_log("[core] FAULT %08x in set_data of trailer %p at game VA %llx, data address %llx; dropped and leaked",
                 last_fault_code, game_ptr(actor), last_fault_va(), (unsigned long long)last_fault_data);
        // After a faulted set_data neither the actor nor the definition is released. Both are only
        // forgotten, as the log line says.
        s.trailer_actor = s.trailer_definition = 0;
        return;
    }
    core_log("[core] trailer: loading (state %u)", game_u32_guarded(actor + actor_off::load_state));
    // Clearing drag_set makes wanted_pose lay the drag point afresh from articulation_offset.
    // Clearing wheel_previous_valid makes the first spawned frame only record a pose, so the
    // wheels are not turned by the jump from an older trailer.
    r.drag_set = 0;
    r.wheel_previous_valid = 0;
    // A net-moved vehicle that carries a trailer pose uses that pose directly; otherwise the rig's
    // wanted pose behind the spawned vehicle is used. The latter call also advances the drag
    // point.
    r.place = s.move_mode == MOVE_NET && s.net_has_trailer ? s.net_trailer : trailer_wanted_pose();
    // Zero means no deadline yet. trailer_tick sets it on the first loading frame from that
    // frame's clock.
    r.load_deadline = 0;
    spawn_set_trailer_state(SPAWN_LOADING);
}

void trailer_create_remote(uint64_t definition)
{
    trailer_rig_record &r = trailer_rig;
    spawn_state.trailer_definition = definition;
    // A remote trailer has no player rig to measure. It is rigid with a zero offset, the identity
    // rotation (w first: 1, 0, 0, 0) and no chained parts placed, so without a net trailer pose
    // its origin sits on the vehicle's.
    r.mode = TRAILER_RIGID;
    r.part_count = 0;
    r.rigid_offset[0] = r.rigid_offset[1] = r.rigid_offset[2] = 0;
    r.rigid_rotation[0] = 1.0f;
    r.rigid_rotation[1] = r.rigid_rotation[2] = r.rigid_rotation[3] = 0;
    r.remote = 1;
    trailer_create();
}

namespace {

/* The actor and its chained parts, at most parts_max; returns the count. */
int trailer_parts(uint64_t out[parts_max])
{
    // The walk follows next_part from the actor and stops at a null link or at parts_max, so a
    // longer chain is cut short. out[0] is always the actor when one exists.
    int n = 0;
    for (uint64_t part = spawn_state.trailer_actor; part && n < parts_max; part = game_field<uint64_t>(part, actor_off::next_part))
        out[n++] = part;
    return n;
}

void place_now()
{
    spawn_state_record &s = spawn_state;
    trailer_rig_record &r = trailer_rig;
    uint64_t actor = s.trailer_actor;
    // The pose is recomputed on each call, so the articulated drag point moves once per call.
    // place_now runs once per spawned frame and once at finalize.
    r.place = s.move_mode == MOVE_NET && s.net_has_trailer ? s.net_trailer : trailer_wanted_pose();
    game_vslot<void (*)(uint64_t, const placement *)>(actor, actor_slot::set_placement)(actor, &r.place);
    // Chained parts are placed from r.place, which is set just above.
    trailer_place_parts();
}

} // namespace

/* ---- finalize ---- */

void spawn_trailer_finalize()
{
    spawn_state_record &s = spawn_state;
    trailer_rig_record &r = trailer_rig;
    uint64_t actor = s.trailer_actor;
    void (*pre_add)(uint64_t) = game_fn<void (*)(uint64_t)>(game_call::pre_add);
    core_log("[core] trailer finalize: vfunc +0x80");
    // trailer_tick calls this only after the actor's is_loaded slot answers true. The actor is
    // added to the game's list before its parts get pre_add and body finalize.
    game_vslot<void (*)(uint64_t, uint64_t, uint32_t)>(actor, actor_slot::finalize)(actor, s.trailer_definition, trailer_flags);
    pre_add(actor);
    game_vslot<void (*)(uint64_t, int)>(actor, ts_finalize_extra)(actor, 1);
    core_log("[core] trailer finalize: game_ctrl_add_vehicle");
    game_fn<void (*)(uint64_t, uint64_t)>(game_call::ctrl_add_vehicle)(game_ctrl_guarded(), actor);
    uint64_t parts[parts_max];
    int n = trailer_parts(parts);
    for (int i = 0; i < n; i++) {
        // parts[0] is the actor itself, so this loop covers it too. Parts without a body are
        // skipped.
        pre_add(parts[i]);
        uint64_t body = game_field<uint64_t>(parts[i], actor_off::body);
        if (body)
            spawn_finalize_body(body);
    }
    for (int i = 0; i < n; i++) {
        // Each part's dynamic-cargo pointer is cleared before the object is deleted through its
        // slot 0 with argument 1, so no part is left pointing at a deleted object.
        uint64_t cargo = game_field<uint64_t>(parts[i], tr_dynamic_cargo);
        game_field<uint64_t>(parts[i], tr_dynamic_cargo) = 0;
        if (cargo) {
            core_log("[core] trailer finalize: deleting dynamic-cargo object %p", game_ptr(cargo));
            game_vslot<void (*)(uint64_t, int)>(cargo, 0)(cargo, 1);
        }
    }
    // The actor and its parts are put at the rig's pose right away, before the next trailer_tick.
    place_now();
    spawn_set_trailer_state(SPAWN_SPAWNED);
    // The info report then runs SPAWN_INFO_FRAMES spawned frames later, through trailer_tick's
    // countdown.
    r.info_countdown = SPAWN_INFO_FRAMES;
    // A new trailer is drawn again even when an earlier one's draw faulted:
    // the frame sees the count change and clears the detours' trailer faults.
    __atomic_add_fetch(&trailer_builds, 1, __ATOMIC_RELAXED);
    // Only when collision is off does spawn_apply_collision run for the new trailer; with
    // collision on nothing is changed.
    if (!s.collision_on)
        spawn_apply_collision("new trailer");
    core_log("[core] trailer complete (%s mode)", r.mode == TRAILER_RIGID ? "rigid" : "articulated");
}

// The relaxed load pairs with the relaxed increment. Callers only compare counts, so no ordering
// with other data is implied.
uint32_t spawn_trailer_builds() { return __atomic_load_n(&trailer_builds, __ATOMIC_RELAXED); }

/* ---- frame ---- */

namespace {

/* Turns the wheels of the actor and its parts by the distance moved along
 * the trailer's forward axis since the previous frame. */
void trailer_wheels()
{
    trailer_rig_record &r = trailer_rig;
    // The first call after a reset only records the pose; the wheels turn from the next frame on.
    if (!r.wheel_previous_valid) {
        r.wheel_previous = r.place;
        r.wheel_previous_valid = 1;
        return;
    }
    float fx, fz;
    motion_forward(&r.place, &fx, &fz);
    // The x/z displacement is projected on the trailer's forward direction. Moving 0.5 m straight
    // ahead gives 0.5, moving sideways gives 0, and reversing gives a negative step.
    double step = (placement_world_x(&r.place) - placement_world_x(&r.wheel_previous)) * fx +
                  (placement_world_z(&r.place) - placement_world_z(&r.wheel_previous)) * fz;
    r.wheel_previous = r.place;
    // A step larger than TRAILER_WHEEL_STEP_MAX turns no wheel. The previous pose was already
    // updated, so the next frame measures from here.
    if (fabs(step) > TRAILER_WHEEL_STEP_MAX)
        return;
    uint64_t parts[parts_max];
    int n = trailer_parts(parts);
    for (int i = 0; i < n; i++) {
        uint64_t block = game_field<uint64_t>(parts[i], actor_off::wheels);
        if (!block)
            continue;
        float *angles = game_array<float>(block, wheel_off::angles);
        uint64_t count = game_field<uint64_t>(block, wheel_off::angle_count);
        // The count is read from game memory, so it is clamped to MOTION_WHEELS_MAX before the
        // loop indexes angles.
        if (count > MOTION_WHEELS_MAX)
            count = MOTION_WHEELS_MAX;
        uint64_t def = game_field<uint64_t>(parts[i], actor_off::definition);
        // A part without a definition passes null radii and a zero count, and motion_wheel_radius
        // alone picks the radius.
        const float *radii = def ? game_array<const float>(def, def_off::radii) : nullptr;
        uint64_t radius_count = def ? game_field<uint64_t>(def, def_off::radius_count) : 0;
        // Each angle drops by step / radius. A 0.5 m step on a 0.5 m wheel subtracts 1 rad, and
        // fmodf keeps the magnitude below MOTION_WHEEL_TURN.
        for (uint64_t w = 0; angles && w < count; w++)
            angles[w] = fmodf(angles[w] - (float)step / motion_wheel_radius(radii, radius_count, w), MOTION_WHEEL_TURN);
    }
}

/* The game's update with each part's own light bit kept out of it. */
void trailer_update()
{
    uint64_t parts[parts_max];
    uint32_t saved[parts_max];
    int n = trailer_parts(parts);
    if (n == 0)
        return;
    // Each part's word is saved before its game_own bit is cleared. After the update,
    // motion_light_merge combines the saved word with what the update left, under the game_own
    // mask.
    for (int i = 0; i < n; i++) {
        volatile uint32_t &lights = game_field<volatile uint32_t>(parts[i], actor_off::lights);
        saved[i] = lights;
        lights = saved[i] & ~light_bit::game_own;
    }
    // Only the actor's update slot is called. Every listed part's light word is still masked
    // before the call and merged after it.
    uint64_t actor = parts[0];
    game_vslot<void (*)(uint64_t)>(actor, actor_slot::update)(actor);
    for (int i = 0; i < n; i++) {
        volatile uint32_t &lights = game_field<volatile uint32_t>(parts[i], actor_off::lights);
        lights = motion_light_merge(saved[i], lights, light_bit::game_own);
    }
}

} // namespace

void trailer_tick(const dm_frame_info *info)
{
    spawn_state_record &s = spawn_state;
    trailer_rig_record &r = trailer_rig;
    uint64_t actor = s.trailer_actor;
    if (s.trailer_state == SPAWN_LOADING) {
        // The deadline is set once, on the first loading frame. At seconds 100 it becomes 100 +
        // SPAWN_LOAD_SECONDS, and it is checked after continue_loading.
        if (r.load_deadline == 0)
            r.load_deadline = info->seconds + SPAWN_LOAD_SECONDS;
        // On the frame the actor reports loaded it is finalized, and nothing else runs that frame.
        if (game_vslot<bool (*)(uint64_t)>(actor, actor_slot::is_loaded)(actor)) {
            spawn_trailer_finalize();
            return;
        }
        game_vslot<void (*)(uint64_t)>(actor, actor_slot::continue_loading)(actor);
        // A timed-out trailer goes through trailer_remove while still loading, so its release
        // passes listed = 0.
        if (info->seconds > r.load_deadline) {
            core_log("[core] trailer load timed out (state %u)", game_u32_guarded(actor + actor_off::load_state));
            trailer_remove("load timeout");
        }
        return;
    }
    if (s.trailer_state != SPAWN_SPAWNED)
        return;
    // The trailer is placed on every spawned frame, paused or not. Only the wheels wait for
    // unpaused frames, and the game's update waits for tick_on.
    place_now();
    if (!info->paused)
        trailer_wheels();
    if (s.tick_on)
        trailer_update();
    // The countdown reaches zero only once; after that it stays 0 and the report does not repeat.
    if (r.info_countdown > 0 && --r.info_countdown == 0)
        trailer_info();
}

/* ---- removing ---- */

namespace {

/* Once no draw can reach the actor: out of the game's list, released with
 * its definition. */
void trailer_release(uint64_t actor, uint64_t def, uint8_t listed)
{
    // The actor is taken out of the game's list only when a world still exists and the actor was
    // listed. Both releases run in any case: the first drops the reference from trailer_create,
    // the second drops the cloned definition.
    uint64_t ctrl = game_ctrl_guarded();
    if (ctrl && listed)
        game_fn<void (*)(uint64_t, uint64_t)>(game_call::ctrl_remove_vehicle)(ctrl, actor);
    game_release(actor);
    core_log("[core] trailer remove: release cloned def %p (refword %08x before)", game_ptr(def), game_u32_guarded(def + GAME_REF_WORD));
    game_release(def);
}

} // namespace

void trailer_remove(const char *reason)
{
    spawn_state_record &s = spawn_state;
    // The state is read before it is cleared because it decides whether the release takes the
    // actor out of the game's list.
    uint32_t state = s.trailer_state;
    if (state == SPAWN_NONE)
        return;
    uint64_t actor = s.trailer_actor, def = s.trailer_definition;
    // The draw detours stop before the actor goes.
    spawn_set_trailer_state(SPAWN_NONE);
    core_log("[core] trailer remove (%s): actor %p refword %08x", reason, game_ptr(actor), game_u32_guarded(actor + GAME_REF_WORD));
    // The fields are cleared now even if the release waits for later frames. The waiting job keeps
    // its own copies of the actor and the definition.
    s.trailer_actor = s.trailer_definition = 0;
    trailer_rig.remote = 0;
    // A loading trailer is not in the game's list yet.
    spawn_release_after_draws("trailer remove", trailer_release, actor, def, state == SPAWN_SPAWNED);
    // This is logged whether the release ran now or was left waiting.
    core_log("[core] trailer removed");
}

/* ---- info ---- */

void trailer_info()
{
    spawn_state_record &s = spawn_state;
    uint64_t actor = s.trailer_actor;
    // A loading trailer is reported too; the call does nothing only when no trailer or actor
    // exists.
    if (s.trailer_state == SPAWN_NONE || !actor)
        return;
    core_log("[core] trailer info: actor=%p state=%d load=%u refword=%08x def=%p next=%p master=%p joint=%p mode=%d",
             game_ptr(actor), (int)s.trailer_state, game_u32_guarded(actor + actor_off::load_state),
             game_u32_guarded(actor + GAME_REF_WORD), game_ptr(game_u64_guarded(actor + actor_off::definition)),
             game_ptr(game_u64_guarded(actor + actor_off::next_part)),
             game_ptr(game_u64_guarded(actor + actor_off::coupled_to)),
             game_ptr(game_u64_guarded(actor + tr_joint)), (int)trailer_rig.mode);
    placement now = {};
    if (game_object_placement(actor, &now) == GAME_PLACEMENT_OK)
        log_placement("trailer info: get_placement", &now);
    // The preview is used so that the report does not move the drag point or the last hitch that
    // the frame's pose depends on.
    placement wanted = trailer_wanted_pose_preview();
    log_placement("trailer info: wanted", &wanted);
}
