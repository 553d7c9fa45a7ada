// The spawned vehicle's motion maths (see motion_math.h).
//
// Index
//   placements   placement_advance, motion_advance_forward,
//                motion_circle_placement
//   trail        trail_reset, trail_add, trail_follow
//   steering     motion_forward, motion_speed, motion_yaw_change,
//                motion_steer_step, motion_steer_net
//   wheels       motion_wheel_radius, motion_wheel_spin, motion_wheel_angle
//   lights       motion_light_merge
#include "vehicles/motion_math.h"
#include "base/quat.h"
#include <math.h>
#include <string.h>

/* ---- placements ---- */

namespace {

/* Brings a local coordinate strictly inside -512..512, moving the sector. */
void wrap_sector(float *local, int16_t *sector)
{
    // Because the test is >=, an exact 512 also wraps to 0. With the header's 512 m sector, a
    // local value of 1030 becomes 518 and then 6, and the sector goes up by 2.
    const float size = (float)DM_SECTOR_SIZE;
    while (*local >= size) {
        *local -= size;
        (*sector)++;
    }
    while (*local <= -size) {
        *local += size;
        (*sector)--;
    }
}

} // namespace

placement placement_advance(const placement *p, float metres)
{
    placement out = *p;
    float qw = p->qw, qx = p->qx, qy = p->qy, qz = p->qz;
    // This is the rotation's local +x axis. The identity quaternion gives (1, 0, 0), so only x
    // grows by metres.
    out.x += (1.0f - 2.0f * (qy * qy + qz * qz)) * metres;
    out.y += 2.0f * (qx * qy + qw * qz) * metres;
    out.z += 2.0f * (qx * qz - qw * qy) * metres;
    wrap_sector(&out.x, &out.sector_x);
    wrap_sector(&out.z, &out.sector_z);
    return out;
}

placement motion_advance_forward(const placement *p, float metres)
{
    placement out = *p;
    float qw = p->qw, qx = p->qx, qy = p->qy, qz = p->qz;
    // The rotation's local -z axis.
    out.x -= 2.0f * (qx * qz + qw * qy) * metres;
    out.y -= 2.0f * (qy * qz - qw * qx) * metres;
    // With the identity quaternion the forward axis is (0, 0, -1), so z drops by metres.
    out.z -= (1.0f - 2.0f * (qx * qx + qy * qy)) * metres;
    wrap_sector(&out.x, &out.sector_x);
    wrap_sector(&out.z, &out.sector_z);
    return out;
}

placement motion_circle_placement(double cx, double cy, double cz, double radius, double angle)
{
    placement out;
    // The quaternion (cos h, 0, sin h, 0) turns about y by 2h = pi - angle. At angle 0 the point
    // is centre + (radius, 0, 0) with a yaw of pi.
    double half = (MOTION_PI - angle) / 2.0;
    placement_from_world(&out, cx + cos(angle) * radius, cy, cz + sin(angle) * radius, (float)cos(half), 0.0f,
                         (float)sin(half), 0.0f);
    return out;
}

/* ---- trail ---- */

namespace {

trail_sample sample_of(const placement *p)
{
    trail_sample s;
    // World coordinates are kept in doubles, so distances along the trail span sector borders.
    s.x = placement_world_x(p);
    s.y = p->y;
    s.z = placement_world_z(p);
    float q[4];
    quat_read(p, q);
    quat_write(&s, q);
    return s;
}

/* The sample back steps before the newest. */
const trail_sample *back(const trail_ring *ring, uint32_t steps)
{
    // head is the next slot, so the newest sample is head - 1. The added 2 * TRAIL_SAMPLES keeps
    // the unsigned sum from going negative: with head 0 and steps 0, the index is 8191 % 4096 =
    // 4095.
    return &ring->samples[(ring->head + 2 * TRAIL_SAMPLES - 1 - steps) % TRAIL_SAMPLES];
}

} // namespace

void trail_reset(trail_ring *ring, const placement *p)
{
    ring->head = 0;
    // Zeroing count makes the following trail_add skip its distance check, so the sample is always
    // written.
    ring->count = 0;
    trail_add(ring, p);
}

bool trail_add(trail_ring *ring, const placement *p)
{
    trail_sample s = sample_of(p);
    if (ring->count > 0) {
        const trail_sample *newest = back(ring, 0);
        double dx = s.x - newest->x, dz = s.z - newest->z;
        // Only horizontal movement counts, so a climb in place adds nothing. A 0.2 m step is
        // refused and the newest sample is kept.
        if (sqrt(dx * dx + dz * dz) < TRAIL_MIN_STEP)
            return false;
    }
    ring->samples[ring->head] = s;
    ring->head = (ring->head + 1) % TRAIL_SAMPLES;
    // Once the ring is full, count stops at TRAIL_SAMPLES and each new sample overwrites the
    // oldest.
    if (ring->count < TRAIL_SAMPLES)
        ring->count++;
    return true;
}

bool trail_follow(const trail_ring *ring, double distance, double pos[3], float q[4])
{
    if (ring->count < 2)
        return false;
    double walked = 0;
    // count samples make count - 1 segments: the slot before the oldest was
    // never written (or holds the newest after a wrap).
    for (uint32_t k = 0; k + 1 < ring->count; k++) {
        const trail_sample *a = back(ring, k), *b = back(ring, k + 1);
        double dx = b->x - a->x, dy = b->y - a->y, dz = b->z - a->z;
        double length = sqrt(dx * dx + dy * dy + dz * dz);
        if (walked + length < distance) {
            walked += length;
            continue;
        }
        // When walked is 3, the segment is 2 and distance is 4, t is 0.5. A zero-length segment is
        // reached only when distance <= walked and gives t 0.
        double t = length > 0 ? (distance - walked) / length : 0.0;
        pos[0] = a->x + dx * t;
        pos[1] = a->y + dy * t;
        pos[2] = a->z + dz * t;
        float qa[4], qb[4];
        quat_read(a, qa);
        quat_read(b, qb);
        quat_nlerp(qa, qb, (float)t, q);
        return true;
    }
    // The distance runs past the oldest sample.
    return false;
}

/* ---- steering ---- */

void motion_forward(const placement *p, float *fx, float *fz)
{
    *fx = -2.0f * (p->qw * p->qy + p->qx * p->qz);
    *fz = -(1.0f - 2.0f * (p->qx * p->qx + p->qy * p->qy));
}

double motion_speed(const placement *now, const placement *before, double dt)
{
    float fx, fz;
    motion_forward(now, &fx, &fz);
    double dx = placement_world_x(now) - placement_world_x(before);
    double dz = placement_world_z(now) - placement_world_z(before);
    // The displacement is projected on the forward axis, so reversing gives a negative speed.
    return (dx * fx + dz * fz) / dt;
}

double motion_yaw_change(const placement *now, const placement *before)
{
    // The turn toward the forward axis is the yaw's negative: a yaw grows
    // the other way round.
    float qn[4], qb[4];
    quat_read(now, qn);
    quat_read(before, qb);
    // The yaw before minus the yaw now, wrapped.
    return quat_wrap_angle(quat_yaw(qb) - quat_yaw(qn));
}

float motion_steer_step(float value, double v, double yaw_change, double dt, float sign)
{
    if (fabs(v) <= MOTION_STEER_MIN_SPEED)
        return value;
    // At a yaw rate of 0.2 rad/s and v = 9 m/s: atan(0.1) = 0.0997, divided by 0.6 gives 0.166.
    // Starting from 0, one step gives about 0.025.
    double target = atan((yaw_change / dt) * 4.5 / v) * sign / 0.6;
    if (target > 1.0)
        target = 1.0;
    if (target < -1.0)
        target = -1.0;
    return (float)(value + (target - value) * 0.15);
}

float motion_steer_net(float value, float net_steering) { return value + (net_steering - value) * 0.3f; }

/* ---- wheels ---- */

float motion_wheel_radius(const float *radii, uint64_t count, uint64_t i)
{
    // The default is used when there is no array, when i is past count, or when the radius is at
    // most 0.05.
    if (radii && i < count && radii[i] > MOTION_WHEEL_RADIUS_MIN)
        return radii[i];
    return MOTION_WHEEL_RADIUS_DEFAULT;
}

float motion_wheel_spin(double v, uint64_t frame_us, float time_scale, float radius)
{
    // At 16667 us per frame, time_scale 1, v 10 and radius 0.5, the spin is about 0.333.
    double factor = ((double)frame_us * 1e-6) / time_scale;
    return (float)(v * factor / radius);
}

// fmodf keeps the dividend's sign, so decreasing angles stay in (-2pi, 0].
float motion_wheel_angle(float angle, float k, float spin) { return fmodf(angle - k * spin, MOTION_WHEEL_TURN); }

/* ---- lights ---- */

uint32_t motion_light_merge(uint32_t game_word, uint32_t bits, uint32_t game_bits)
{
    // With game_bits 0x3, game_word 0x1 and bits 0x6, the result is 0x1 | 0x4 = 0x5.
    return (game_word & game_bits) | (bits & ~game_bits);
}
