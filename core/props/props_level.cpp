// Prop levelling: rays straight down through the game's physics scene, the
// ground probe, the four-corner levelling on the ground, the fit onto a
// vehicle part, model boxes, the point ahead of the local truck, and the
// "snap" and "level" sub-commands. Game thread only.
//
// Index of this file:
//   rays        props_raycast_down, the own-actor skip, props_ground_probe
//   boxes       props_part_bounds
//   ground      props_level_on_ground
//   parts       props_corner_ray, props_fit_on_part
//   truck       props_truck_offset
//   command     cmd_model_snap_level
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "props/props_internal.h"

/* ---- rays ---- */

typedef uint64_t (*cast_fn)(uint64_t scene, uint64_t hit, uint32_t filter, uint64_t origin, uint64_t direction,
                            float length, uint64_t zero);

// Splits the world position into a sector and an offset inside it, the form the scene's cast takes
// as its origin, and casts straight down for the given length. It answers true only when the cast
// left a fraction of zero or more in the hit record. When there is no scene, it returns false
// before touching out.
bool props_raycast_down(double x, double y, double z, double length, props_hit *out, uint32_t filter)
{
    uint64_t scene = props_physics_scene();
    if (!scene)
        return false;
    struct {
        float x, y, z;
        int16_t sx, sz;
    } origin;
    static_assert(sizeof origin == 16, "a sector position");
    // floor rather than a cast to int, so a negative coordinate falls in the sector below. x =
    // -0.5 gives sector -1 and a local x of DM_SECTOR_SIZE - 0.5, never a negative offset in
    // sector 0.
    origin.sx = (int16_t)floor(x / DM_SECTOR_SIZE);
    origin.sz = (int16_t)floor(z / DM_SECTOR_SIZE);
    origin.x = (float)(x - origin.sx * DM_SECTOR_SIZE);
    origin.y = (float)y;
    origin.z = (float)(z - origin.sz * DM_SECTOR_SIZE);
    const float direction[3] = { 0.0f, -1.0f, 0.0f };
    // The record is cleared and its fraction set to -1 before the cast, so a cast that writes
    // nothing reads as a miss.
    memset(out, 0, sizeof *out);
    out->fraction = -1.0f;
    // A fault inside the game's cast is caught here, logged, and turned into a miss.
    bool ok = dm_guarded([&] {
        cast_fn cast = game_vslot<cast_fn>(scene, SCENE_SLOT_CAST);
        cast(scene, (uint64_t)(uintptr_t)out, filter, (uint64_t)(uintptr_t)&origin, (uint64_t)(uintptr_t)direction,
             (float)length, 0);
    });
    if (!ok) {
        props_log("[props] raycast faulted");
        return false;
    }
    return out->fraction >= 0.0f;
}

// Only x and z of the ray origin are made sector-relative; y goes in as the world height, and the
// hit's y is read as a world height too.
static double hit_world_y(const props_hit *h) { return h->y; }

/* A downward ray that passes through the prop's own collision actor: a hit
 * on it casts again from just below, for what is left of the length. */
static bool ray_past(double x, double y, double z, double length, props_hit *out, uint32_t filter, uint64_t own)
{
    // At most four casts. Each hit on the prop's own actor starts the next cast 0.01 below that
    // hit, with the length cut by the drop. Example: from y 10 with length 40, a hit on the own
    // actor at y 8 restarts at 7.99 with length 37.99. A fourth hit on the own actor, or a length
    // that runs out, gives false.
    for (int i = 0; i < 4; i++) {
        if (!props_raycast_down(x, y, z, length, out, filter))
            return false;
        // With own at 0, the first hit of any actor is taken.
        if (!own || out->actor != own)
            return true;
        double below = hit_world_y(out) - 0.01;
        length -= y - below;
        y = below;
        if (length <= 0)
            return false;
    }
    return false;
}

// Casts from 3 m above pos for 40 m, so the ground is found down to 37 m below pos. On a miss, pos
// and previous_y are left as they were. On a hit, only the height of pos changes.
static bool probe(double pos[3], double *previous_y, uint64_t own)
{
    props_hit h;
    if (!ray_past(pos[0], pos[1] + 3.0, pos[2], 40.0, &h, props_ray_filter, own))
        return false;
    if (previous_y)
        *previous_y = pos[1];
    pos[1] = h.y;
    return true;
}

// Passes no own actor, so every actor the filter lets through can be the ground.
bool props_ground_probe(double pos[3], double *previous_y) { return probe(pos, previous_y, 0); }

/* ---- boxes ---- */

bool props_part_bounds(uint64_t model, float min[3], float max[3])
{
    // Follows the chain from the model to its descriptor and then to its box, checking each link
    // before it is read. min and max can hold partial values when the answer is false.
    if (!model || !probe_read(model, MODEL_BOX_READ))
        return false;
    uint64_t desc = game_u64_guarded(model + MODEL_BOX_DESCRIPTOR);
    if (!desc || !probe_read(desc, BOX_DESCRIPTOR_SIZE))
        return false;
    uint64_t box = game_u64_guarded(desc + BOX_DESCRIPTOR_BOX);
    if (!box || !game_copy_guarded(min, box + BOX_MIN, 12) || !game_copy_guarded(max, box + BOX_MAX, 12))
        return false;
    // props_box_valid also rejects NaN extents and any extent over 500 m.
    return probe_read(box, BOX_SIZE) && props_box_valid(min, max);
}

/* ---- ground ---- */

bool props_level_on_ground(uint64_t model, double pos[3], float q[4], const char *label, uint64_t own_actor)
{
    // The box corners are turned by the yaw alone: box (bx, bz) goes to world offset (bx·c + bz·s,
    // -bx·s + bz·c). Without a box, only the centre is snapped and q is kept.
    double yaw = quat_yaw(q), c = cos(yaw), s = sin(yaw);
    float mn[3], mx[3];
    if (!props_part_bounds(model, mn, mx)) {
        if (!probe(pos, nullptr, own_actor))
            return false;
        props_log("[props] %s: box unknown; centre snapped to %.2f", label, pos[1]);
        return true;
    }
    const double X[2] = { mn[0], mx[0] }, Z[2] = { mn[2], mx[2] };
    double h[4];
    // i / 2 picks the x edge and i % 2 the z edge. The corners come in the order (X0,Z0), (X0,Z1),
    // (X1,Z0), (X1,Z1), the order props_plane_fit expects for h.
    for (int i = 0; i < 4; i++) {
        double bx = X[i / 2], bz = Z[i % 2];
        props_hit hit;
        // Cast from 5 m above for 50 m. A single missed corner drops the whole four-corner fit and
        // falls back to the centre probe, which changes only pos[1] and leaves q as it was.
        if (!ray_past(pos[0] + bx * c + bz * s, pos[1] + 5.0, pos[2] - bx * s + bz * c, 50.0, &hit, props_ray_filter,
                      own_actor)) {
            bool centre = probe(pos, nullptr, own_actor);
            props_log("[props] %s: corner (%.1f, %.1f) missed the ground; %s", label, bx, bz,
                      centre ? "centre snap only" : "no hit");
            return centre;
        }
        h[i] = hit.y;
    }
    double tilt, gap;
    // pos[1] becomes the plane's height at the model's own origin, box (0, 0), not at the box
    // centre. q is replaced by the tilt composed with the original yaw.
    pos[1] = props_plane_fit(X, Z, h, yaw, q, &tilt, &gap);
    props_log("[props] %s: leveled on 4 corners (%.2fx%.2f m): height %.2f, tilt %.1f deg, worst corner gap %.2f m",
              label, X[1] - X[0], Z[1] - Z[0], pos[1], tilt, gap);
    return true;
}

/* ---- parts ---- */

bool props_corner_ray(const float part_max[3], const placement *frame, const float part_min[3], double x, double z,
                      double *height)
{
    // The ray starts 1 m above the part's box top at (x, z) in the part's frame. Its length of
    // part height plus 1.5 ends 0.5 m below the box bottom. It uses filter 0, not
    // props_ray_filter.
    props_relative start = { (float)x, part_max[1] + 1.0f, (float)z, 0, 1, 0, 0, 0 };
    placement w;
    if (!props_game_compose(frame, &start, &w))
        return false;
    double p[3];
    placement_world(&w, p);
    props_hit hit;
    if (!props_raycast_down(p[0], p[1], p[2], (part_max[1] - part_min[1]) + 1.5, &hit, 0))
        return false;
    placement hp = {};
    hp.x = hit.x;
    hp.y = hit.y;
    hp.z = hit.z;
    hp.sector_x = hit.sector_x;
    hp.sector_z = hit.sector_z;
    hp.qw = 1;
    props_relative rel;
    // The hit is taken back into the part's frame, so height is measured along the part's up axis.
    // It is written even when the answer is false. Only hits above the box bottom and no more than
    // 1 cm over its top count.
    placement_relative(&rel, frame, &hp);
    *height = rel.y;
    return part_min[1] < rel.y && rel.y <= part_max[1] + 0.01;
}

bool props_fit_on_part(const prop_record *r, uint64_t part_model, const placement *frame, props_relative *rel,
                       const char *label)
{
    float pmn[3], pmx[3];
    if (!props_part_bounds(part_model, pmn, pmx)) {
        props_log("[props] %s: part box unknown; not fitted", label);
        return false;
    }
    float q[4];
    quat_read(rel, q);
    // The prop's own yaw inside the part frame turns its box corners, as on the ground, around
    // rel->x and rel->z.
    double yaw = quat_yaw(q), c = cos(yaw), s = sin(yaw);
    float mn[3], mx[3];
    if (props_part_bounds(r->model, mn, mx)) {
        const double X[2] = { mn[0], mx[0] }, Z[2] = { mn[2], mx[2] };
        double h[4];
        int i = 0;
        for (; i < 4; i++) {
            double bx = X[i / 2], bz = Z[i % 2];
            if (!props_corner_ray(pmx, frame, pmn, rel->x + bx * c + bz * s, rel->z - bx * s + bz * c, &h[i]))
                break;
        }
        // Only when all four corners hit the part does the plane fit set both rel->y and the
        // rotation. A missing prop box or any missed corner falls through to the single centre
        // ray, which sets rel->y and keeps the rotation.
        if (i == 4) {
            double tilt, gap;
            float out[4];
            rel->y = (float)props_plane_fit(X, Z, h, yaw, out, &tilt, &gap);
            quat_write(rel, out);
            props_log("[props] %s: rests on the %s on 4 corners (%.2fx%.2f m): up %.2f, tilt %.1f deg, worst corner "
                      "gap %.2f m",
                      label, r->attach_part ? props_part_name(r->attach_part) : "cabin", X[1] - X[0], Z[1] - Z[0],
                      rel->y, tilt, gap);
            return true;
        }
    }
    double up;
    if (props_corner_ray(pmx, frame, pmn, rel->x, rel->z, &up)) {
        rel->y = (float)up;
        props_log("[props] %s: corners missed the part; centre ray: up %.2f", label, up);
        return true;
    }
    // When no ray hits, rel is left unchanged.
    props_log("[props] %s: no ray hit the part (box top %.2f kept)", label, pmx[1]);
    return false;
}

/* ---- truck ---- */

bool props_truck_offset(double ahead, double right, double up, double out[3], float q[4])
{
    // The rotation handed back in q is the truck's own rotation. The point is worked out by
    // props_offset_point.
    placement t;
    if (!local_truck_placement(&t)) {
        props_log("[props] no local truck placement (load a profile first)");
        return false;
    }
    props_offset_point(&t, ahead, right, up, out);
    quat_read(&t, q);
    return true;
}

/* ---- command ---- */

void cmd_model_snap_level(const cmd_call &call)
{
    // The raw argument text is kept only for the log line; props_find has already logged when no
    // prop matches.
    const char *id = cmd_text(call, 0);
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    if (!r->attach_part) {
        double pos[3];
        placement_world(&r->place, pos);
        float q[4];
        quat_read(&r->place, q);
        // Passing the prop's own collision actor lets the rays pass through the prop itself to the
        // ground below it.
        if (!props_level_on_ground(r->model, pos, q, "level", r->actor)) {
            props_log("[props] level: no ground hit below prop '%s'", id);
            return;
        }
        props_commit_placement(r, pos, q, "level");
        return;
    }
    uint64_t part = props_attach_target_model(r);
    placement frame;
    if (!part || !props_attach_source_placement(r, &frame)) {
        props_log("[props] level: the %s isn't there", props_part_name(r->attach_part));
        return;
    }
    // The fit works on a copy of rel, so a failed fit leaves the record untouched.
    props_relative rel = r->rel;
    if (!props_fit_on_part(r, part, &frame, &rel, "level"))
        return;
    // A server prop in a joined session is not changed here. The new offset goes out as an attach
    // request, and the record keeps its old rel.
    if (r->server_id && props_joined()) {
        bool sent = props_send_attach(r, r->attach_part, r->attach_player, &rel);
        props_log("[props] level request for server prop %u %s", r->server_id, props_sent_word(sent));
        return;
    }
    r->rel = rel;
}
