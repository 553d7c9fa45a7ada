// The spawned trailer's rig geometry: the player's rig measured in the
// truck's frame (rigid offset, articulation, kingpin and fifth wheel, the
// chained parts), and the pose the rig wants behind the spawned vehicle,
// rigid or articulated about the hitch, with its chained parts (see spawn.h).
//
// Index
//   frames           into_frame, make_placement
//   the record       trailer_rig
//   measuring        trailer_measure_parts, trailer_clone_player
//   pose             trailer_wanted_pose, trailer_wanted_pose_preview, trailer_place_parts
#include <windows.h>
#include <math.h>
#include <string.h>
#include "base/core.h"
#include "base/game_mem.h"
#include "base/quat.h"
#include "vehicles/motion_math.h"
#include "vehicles/spawn.h"
#include "vehicles/vehicle_game.h"

namespace {

using namespace trailer_game; /* vehicle_game.h */

// Degrees per radian (180/pi), used only in log lines.
const double rad_to_deg = 57.2958;

} // namespace

/* ---- frames ---- */

namespace {

/* The point in world metres brought into the frame (position, q). */
void into_frame(const double world[3], const double origin[3], const float q[4], double out[3])
{
    // q is taken as a unit quaternion, so its conjugate undoes the frame's rotation. out is the
    // offset from origin in the frame's own axes, and quat_rotate with q brings it back.
    float c[4];
    quat_conj(q, c);
    double d[3] = { world[0] - origin[0], world[1] - origin[1], world[2] - origin[2] };
    quat_rotate(c, d, out);
}
placement make_placement(const double pos[3], const float q[4])
{
    placement out;
    placement_from_world(&out, pos[0], pos[1], pos[2], q[0], q[1], q[2], q[3]);
    return out;
}

} // namespace

/* ---- the record ---- */

trailer_rig_record trailer_rig;

/* ---- measuring ---- */

void trailer_measure_parts(uint64_t trailer)
{
    // part_count is reset first, so a failed placement read leaves no parts to place.
    trailer_rig_record &r = trailer_rig;
    r.part_count = 0;
    placement pr;
    if (game_object_placement(trailer, &pr) != GAME_PLACEMENT_OK)
        return;
    double trailer_pos[3];
    float q_trailer[4];
    placement_world(&pr, trailer_pos);
    quat_read(&pr, q_trailer);
    // Each part is measured relative to the part before it, with the parent moving along the chain
    // at the end of the loop. trailer_place_parts rebuilds the parts in the same chained order.
    double parent_pos[3] = { trailer_pos[0], trailer_pos[1], trailer_pos[2] };
    float parent_q[4] = { q_trailer[0], q_trailer[1], q_trailer[2], q_trailer[3] };
    for (uint64_t part = game_u64_guarded(trailer + actor_off::next_part); part && r.part_count < TRAILER_PARTS_MAX;
         part = game_u64_guarded(part + actor_off::next_part)) {
        // The walk stops at the first part that is not a trailer actor or has no placement. Parts
        // measured before that point are kept.
        if (!game_is_trailer_actor(part)) {
            core_log("[core] trailer: chained part %p is not a game_trailer_actor; stop", game_ptr(part));
            break;
        }
        placement pp;
        if (game_object_placement(part, &pp) != GAME_PLACEMENT_OK) {
            core_log("[core] trailer: get_placement failed on chained part %p", game_ptr(part));
            break;
        }
        trailer_part_pose &stored = r.parts[r.part_count];
        double pos[3];
        float q[4], c[4];
        placement_world(&pp, pos);
        quat_read(&pp, q);
        quat_conj(parent_q, c);
        into_frame(pos, parent_pos, parent_q, stored.offset);
        // The stored rotation is conj(parent) * q, the part's orientation relative to its parent.
        // trailer_place_parts multiplies parent * rotation to get it back.
        quat_mul_norm(c, q, stored.rotation);
        core_log("[core] trailer: chained part %d %p: offset in parent frame (%.3f, %.3f, %.3f), yaw %.1f deg",
                 (int)r.part_count, game_ptr(part), stored.offset[0], stored.offset[1], stored.offset[2],
                 quat_yaw(stored.rotation) * rad_to_deg);
        r.part_count++;
        memcpy(parent_pos, pos, sizeof pos);
        memcpy(parent_q, q, sizeof q);
    }
}

bool trailer_clone_player(uint64_t truck, uint64_t trailer)
{
    trailer_rig_record &r = trailer_rig;
    placement pt, pr;
    if (game_object_placement(truck, &pt) != GAME_PLACEMENT_OK ||
        game_object_placement(trailer, &pr) != GAME_PLACEMENT_OK) {
        core_log("[core] trailer: get_placement failed on the player's rig");
        return false;
    }
    uint64_t master = game_u64_guarded(trailer + actor_off::coupled_to), joint = game_u64_guarded(trailer + tr_joint);
    core_log("[core] trailer: player's trailer %p master=%p (truck %p) joint=%p", game_ptr(trailer), game_ptr(master),
             game_ptr(truck), game_ptr(joint));
    // The rig is measured only while the player's trailer is coupled to this very truck through a
    // non-null joint.
    if (master != truck || !joint) {
        core_log("[core] trailer: the player's trailer is not coupled; couple it first");
        return false;
    }

    double truck_pos[3], trailer_pos[3];
    float q_truck[4], q_trailer[4], c_truck[4];
    placement_world(&pt, truck_pos);
    placement_world(&pr, trailer_pos);
    quat_read(&pt, q_truck);
    quat_read(&pr, q_trailer);
    quat_conj(q_truck, c_truck);
    // The offset and rotation are measured relative to the truck. Rigid mode applies them to the
    // spawned vehicle, so the trailer keeps the player's offset and angle.
    into_frame(trailer_pos, truck_pos, q_truck, r.rigid_offset);
    quat_mul_norm(c_truck, q_trailer, r.rigid_rotation);
    r.articulation_offset = quat_wrap_angle(quat_yaw(q_trailer) - quat_yaw(q_truck));
    core_log("[core] trailer: rig offset in truck frame (%.3f, %.3f, %.3f), articulation %.1f deg", r.rigid_offset[0],
             r.rigid_offset[1], r.rigid_offset[2], r.articulation_offset * rad_to_deg);

    // Rigid is the default, and only a plausible kingpin below switches the rig to articulated.
    // The chained parts are measured in both modes.
    r.mode = TRAILER_RIGID;
    trailer_measure_parts(trailer);

    uint64_t physics = game_u64_guarded(trailer + tr_physics);
    float k[3];
    // With no physics block or an unreadable kingpin, the rig stays rigid but true is still
    // returned, so the trailer is spawned.
    if (!physics || !game_copy_guarded(k, physics + physics_kingpin, sizeof k)) {
        core_log("[core] trailer: no physics data; rigid mode");
        return true;
    }
    // The kingpin must be finite and within fixed per-axis bounds in the trailer's frame. The
    // fifth wheel derived from it is bounded again in the truck's frame.
    bool plausible = isfinite(k[0]) && isfinite(k[1]) && isfinite(k[2]) && fabsf(k[0]) < 2.0f && fabsf(k[1]) < 5.0f &&
                     fabsf(k[2]) < 20.0f;
    double kingpin[3] = { k[0], k[1], k[2] }, rotated[3], hitch[3];
    // The kingpin is rotated into the world and added to the trailer's position to give the hitch
    // point. That point is then expressed in the truck's frame as the fifth wheel.
    quat_rotate(q_trailer, kingpin, rotated);
    for (int i = 0; i < 3; i++)
        hitch[i] = trailer_pos[i] + rotated[i];
    double fifth[3];
    into_frame(hitch, truck_pos, q_truck, fifth);
    core_log("[core] trailer: kingpin (trailer frame) (%.3f, %.3f, %.3f) -> fifth wheel (truck frame) (%.3f, %.3f, "
             "%.3f)",
             kingpin[0], kingpin[1], kingpin[2], fifth[0], fifth[1], fifth[2]);
    if (plausible && fabs(fifth[0]) < 1.0 && fabs(fifth[1]) < 4.0 && fabs(fifth[2]) < 8.0) {
        memcpy(r.kingpin, kingpin, sizeof kingpin);
        memcpy(r.fifth_wheel, fifth, sizeof fifth);
        // The drag length is the kingpin's horizontal distance from the trailer origin in x and z.
        // A kingpin at (0, 1, 6) gives 6 m, and anything under 3 m falls back to
        // TRAILER_DRAG_LENGTH_DEFAULT.
        r.drag_length = hypot(kingpin[0], kingpin[2]);
        if (r.drag_length < 3.0)
            r.drag_length = TRAILER_DRAG_LENGTH_DEFAULT;
        r.mode = TRAILER_ARTICULATED;
        core_log("[core] trailer: articulated mode, drag length %.2f m", r.drag_length);
    } else {
        core_log("[core] trailer: hitch values implausible; rigid mode (no articulation)");
    }
    return true;
}

/* ---- pose ---- */

namespace {

/* The wanted pose for the rig r, whose drag point and last hitch it moves. */
placement wanted_pose(trailer_rig_record &r)
{
    // The pose is built from spawn_state.place, so the vehicle's place must already be current for
    // this frame.
    const placement *v = &spawn_state.place;
    double P[3], rotated[3];
    float q[4], rot[4];
    placement_world(v, P);
    quat_read(v, q);
    // Rigid mode reverses what trailer_clone_player measured: position = vehicle position +
    // q·rigid_offset, and rotation = q * rigid_rotation.
    if (r.mode == TRAILER_RIGID) {
        double pos[3];
        quat_rotate(q, r.rigid_offset, rotated);
        for (int i = 0; i < 3; i++)
            pos[i] = P[i] + rotated[i];
        quat_mul_norm(q, r.rigid_rotation, rot);
        return make_placement(pos, rot);
    }
    double H[3];
    // H is the fifth wheel in world coordinates and psi is the vehicle's yaw. Only x and z enter
    // the drag point, stored in drag_point[0] and [1].
    quat_rotate(q, r.fifth_wheel, rotated);
    for (int i = 0; i < 3; i++)
        H[i] = P[i] + rotated[i];
    double psi = quat_yaw(q), L = r.drag_length;
    // The drag point is laid afresh at L from the hitch, along psi + articulation_offset. This
    // happens when it is unset or when the hitch moved more than TRAILER_HITCH_JUMP horizontally
    // since the last call.
    if (!r.drag_set || hypot(H[0] - r.last_hitch[0], H[2] - r.last_hitch[1]) > TRAILER_HITCH_JUMP) {
        r.drag_point[0] = H[0] + sin(psi + r.articulation_offset) * L;
        r.drag_point[1] = H[2] + cos(psi + r.articulation_offset) * L;
        r.drag_set = 1;
    }
    // Otherwise the drag point stays put and is pulled to exactly L from the hitch. With L = 6, a
    // point 6.5 m away is scaled back to 6 m. The 0.0001 guard avoids dividing by zero when the
    // point sits on the hitch.
    double dx = r.drag_point[0] - H[0], dz = r.drag_point[1] - H[2], d = hypot(dx, dz);
    if (d > 0.0001) {
        r.drag_point[0] = H[0] + dx / d * L;
        r.drag_point[1] = H[2] + dz / d * L;
    }
    // theta is the direction from the hitch to the drag point minus psi. Just after a fresh lay it
    // equals articulation_offset. Beyond TRAILER_ARTICULATION_MAX it is clamped, and the drag
    // point is moved onto the clamped direction.
    double theta = quat_wrap_angle(atan2(-(H[0] - r.drag_point[0]), -(H[2] - r.drag_point[1])) - psi);
    if (fabs(theta) > TRAILER_ARTICULATION_MAX) {
        theta = theta > 0 ? TRAILER_ARTICULATION_MAX : -TRAILER_ARTICULATION_MAX;
        r.drag_point[0] = H[0] + sin(psi + theta) * L;
        r.drag_point[1] = H[2] + cos(psi + theta) * L;
    }
    // The hitch is kept for the next call's jump test.
    r.last_hitch[0] = H[0];
    r.last_hitch[1] = H[2];
    // turn is a yaw of theta about the vertical axis (w first). The trailer's rotation is the
    // vehicle's rotation followed by this turn.
    float turn[4] = { (float)cos(theta / 2), 0, (float)sin(theta / 2), 0 };
    quat_mul_norm(q, turn, rot);
    double pos[3];
    // The position is the hitch minus the kingpin turned by the trailer's rotation, so the
    // trailer's kingpin lands on the hitch.
    quat_rotate(rot, r.kingpin, rotated);
    for (int i = 0; i < 3; i++)
        pos[i] = H[i] - rotated[i];
    return make_placement(pos, rot);
}

} // namespace

// This moves the live rig's drag point and last hitch, so it is called once per placement
// (place_now, trailer_create).
placement trailer_wanted_pose() { return wanted_pose(trailer_rig); }

placement trailer_wanted_pose_preview()
{
    // A copy is used so that drag_point, drag_set and last_hitch of trailer_rig stay untouched.
    trailer_rig_record scratch = trailer_rig;
    return wanted_pose(scratch);
}

void trailer_place_parts()
{
    trailer_rig_record &r = trailer_rig;
    double parent_pos[3];
    float parent_q[4];
    // The parent starts at the actor's r.place, so r.place must be set before this runs, as
    // place_now does.
    placement_world(&r.place, parent_pos);
    quat_read(&r.place, parent_q);
    uint64_t part = spawn_state.trailer_actor;
    for (uint32_t i = 0; i < r.part_count && i < TRAILER_PARTS_MAX; i++) {
        // The link is followed before parts[i] is used, so parts[0] pairs with the first part
        // after the actor, as trailer_measure_parts stored it.
        part = game_field<uint64_t>(part, actor_off::next_part);
        if (!part)
            break; // the game made fewer parts than the player's rig had
        double rotated[3], pos[3];
        float q[4];
        quat_rotate(parent_q, r.parts[i].offset, rotated);
        for (int k = 0; k < 3; k++)
            pos[k] = parent_pos[k] + rotated[k];
        quat_mul_norm(parent_q, r.parts[i].rotation, q);
        placement at = make_placement(pos, q);
        game_vslot<void (*)(uint64_t, const placement *)>(part, actor_slot::set_placement)(part, &at);
        memcpy(parent_pos, pos, sizeof pos);
        memcpy(parent_q, q, sizeof q);
    }
}
