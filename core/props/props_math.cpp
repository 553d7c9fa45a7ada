// The pure part of props (props_math.h): names, placements absolute and
// relative, rotations, the plane fit, the truck offset, the checks of
// positions and quaternions, and model path rules.
//
// Index of this file:
//   names        part and light mode names
//   placements   floor rule, world position, relative placement, composition
//   rotations    quaternion and position checks, the typed attach offset
//   levelling    plane fit, box check, truck offset
//   paths        path text rules, collision path, token text
#include "props/props_math.h"
#include "props/props_text.h"
#include <math.h>
#include <string.h>

/* ---- names ---- */

const char *const props_part_names[4] = { "none", "truck", "cabin", "trailer" };
// The index is the prop's light_mode value, 0 to 6, the same numbering effective_on switches on.
const char *const props_light_mode_names[7] = { "default", "on", "off", "headlights", "!headlights", "beacons",
                                                "!beacons" };

// An out-of-range mode shows as "default", matching how the light code treats it.
const char *props_light_mode_name(uint8_t mode) { return props_light_mode_names[mode > 6 ? 0 : mode]; }
const char *props_part_name(uint8_t part) { return part < 4 ? props_part_names[part] : "?"; }
const char *props_sent_word(bool sent) { return sent ? "sent" : "not sent"; }

/* ---- placements ---- */

placement *props_placement_from_world(placement *out, const double pos[3], const float q[4])
{
    // The same floor rule as the ray origin: with sector size S, x = -0.5 lands in sector -1 at
    // local S - 0.5.
    double sx = floor(pos[0] / DM_SECTOR_SIZE), sz = floor(pos[2] / DM_SECTOR_SIZE);
    out->sector_x = (int16_t)sx;
    out->sector_z = (int16_t)sz;
    out->x = (float)(pos[0] - out->sector_x * DM_SECTOR_SIZE);
    out->y = (float)pos[1];
    out->z = (float)(pos[2] - out->sector_z * DM_SECTOR_SIZE);
    quat_write(out, q);
    return out;
}

static void cross(const float a[3], const float b[3], float out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

props_relative *placement_relative(props_relative *out, const placement *frame, const placement *target)
{
    // The difference by sectors first, so world metres far from the origin
    // keep their centimetres in f32. The rotation stays in f32 too (not
    // quat_rotate's f64), as the game computes a relative placement.
    float d[3] = { (float)((target->sector_x - frame->sector_x) * DM_SECTOR_SIZE) + (target->x - frame->x),
                   target->y - frame->y,
                   (float)((target->sector_z - frame->sector_z) * DM_SECTOR_SIZE) + (target->z - frame->z) };
    float c[4], q[4], r[4];
    quat_read(frame, c);
    quat_conj(c, c);
    // The offset is turned by the frame's conjugate with t = 2(u × d) and v' = d + w·t + u × t.
    // The conjugate stands for the inverse only when the frame's rotation is a unit quaternion.
    const float w = c[0], *u = c + 1;
    float t[3], ut[3];
    cross(u, d, t);
    for (float &v : t)
        v *= 2.0f;
    cross(u, t, ut);
    out->x = d[0] + w * t[0] + ut[0];
    out->y = d[1] + w * t[1] + ut[1];
    out->z = d[2] + w * t[2] + ut[2];
    out->zero = 0.0f;
    quat_read(target, q);
    // The relative rotation is conj(frame) · target, so composing frame · rel gives target back.
    quat_mul(c, q, r);
    quat_write(out, r);
    return out;
}

placement *props_compose(placement *out, const placement *frame, const props_relative *rel)
{
    // The reverse of placement_relative, worked in doubles: frame position plus rel turned by the
    // frame's rotation, with rotation frame · rel, then split into sectors again.
    double v[3] = { rel->x, rel->y, rel->z }, r[3], base[3];
    float f[4], q[4], rot[4];
    quat_read(frame, f);
    quat_rotate(f, v, r);
    placement_world(frame, base);
    double pos[3] = { base[0] + r[0], base[1] + r[1], base[2] + r[2] };
    quat_read(rel, q);
    quat_mul(f, q, rot);
    return props_placement_from_world(out, pos, rot);
}

/* ---- rotations ---- */

bool props_quat_take(float q[4])
{
    // q is left unchanged on false: for any non-finite entry, or a norm more than
    // PROPS_QUAT_TOLERANCE from 1. Otherwise it is divided by its norm in place.
    double n = 0;
    for (int i = 0; i < 4; i++) {
        if (!isfinite(q[i]))
            return false;
        n += (double)q[i] * q[i];
    }
    n = sqrt(n);
    if (fabs(n - 1.0) > PROPS_QUAT_TOLERANCE)
        return false;
    for (int i = 0; i < 4; i++)
        q[i] = (float)(q[i] / n);
    return true;
}

bool props_position_ok(const double pos[3])
{
    for (int i = 0; i < 3; i++)
        if (!isfinite(pos[i]))
            return false;
    // Each axis must be finite and strictly under the limit. Limits on the offset are inclusive.
    return fabs(pos[0]) < PROPS_WORLD_LIMIT && fabs(pos[1]) < PROPS_WORLD_LIMIT && fabs(pos[2]) < PROPS_WORLD_LIMIT;
}

bool props_attach_offset_ok(const float offset[3])
{
    for (int i = 0; i < 3; i++)
        if (!isfinite(offset[i]) || fabsf(offset[i]) > PROPS_ATTACH_OFFSET_MAX)
            return false;
    return true;
}

bool props_typed_relative(float ahead, float right, float up, float yaw, props_relative *out)
{
    if (!isfinite(yaw))
        return false;
    float q[4] = { 1, 0, 0, 0 };
    if (yaw != 0)
        quat_rotate_yaw(q, yaw);
    *out = { right, up, -ahead, 0, q[0], q[1], q[2], q[3] };
    return true;
}

/* ---- levelling ---- */

double props_plane_fit(const double X[2], const double Z[2], const double h[4], double yaw, float out_rot[4],
                       double *out_tilt_deg, double *out_gap)
{
    double wx = X[1] - X[0], wz = Z[1] - Z[0];
    double mean = (h[0] + h[1] + h[2] + h[3]) / 4;
    // Slopes come from the edge means: x from the X1 corners against the X0 ones, z from Z1
    // against Z0. A width under 1 mm gives slope 0 instead of a huge one. Example: X {-1, 1}, Z
    // {-2, 2}, h {0, 0, 1, 1} gives mean 0.5, sx 0.5, sz 0, gap 0 and height 0.5.
    double sx = wx < 0.001 ? 0 : ((h[2] + h[3]) - (h[0] + h[1])) / (2 * wx);
    double sz = wz < 0.001 ? 0 : ((h[1] + h[3]) - (h[0] + h[2])) / (2 * wz);
    double cx = (X[0] + X[1]) / 2, cz = (Z[0] + Z[1]) / 2;
    auto plane = [&](double x, double z) { return mean + (x - cx) * sx + (z - cz) * sz; };
    const double px[4] = { X[0], X[0], X[1], X[1] }, pz[4] = { Z[0], Z[1], Z[0], Z[1] };
    double gap = 0;
    for (int i = 0; i < 4; i++)
        gap = fmax(gap, fabs(h[i] - plane(px[i], pz[i])));
    double c = cos(yaw), s = sin(yaw);
    // The box-frame slopes are turned by the yaw into world x and z. The normal is (-gx, 1,
    // -gz)/n, and the axis (-gz, 0, gx) is up × normal, which tilts up onto the normal by
    // acos(1/n). For sx 0.5 at yaw 0, n = 1.118 and the tilt is 26.6°.
    double gx = sx * c + sz * s, gz = sz * c - sx * s;
    double n = sqrt(gx * gx + 1 + gz * gz);
    double ax = -gz / n, az = gx / n, a = sqrt(ax * ax + az * az);
    double angle = acos(fmin(1.0, 1 / n));
    float t[4] = { 1, 0, 0, 0 };
    if (a > 1e-9) {
        t[0] = (float)cos(angle / 2);
        t[1] = (float)(ax / a * sin(angle / 2));
        t[3] = (float)(az / a * sin(angle / 2));
    }
    float y[4] = { (float)cos(yaw / 2), 0, (float)sin(yaw / 2), 0 };
    // tilt · yaw: the yaw turns the prop first, then the tilt lays it on the plane.
    quat_mul(t, y, out_rot);
    *out_tilt_deg = angle * 57.2958;
    *out_gap = gap;
    return plane(0, 0);
}

bool props_box_valid(const float min[3], const float max[3])
{
    // Written as negated comparisons so a NaN on any axis fails.
    for (int i = 0; i < 3; i++)
        if (!(max[i] >= min[i]) || !(max[i] - min[i] <= 500.0f))
            return false;
    return true;
}

void props_offset_point(const placement *truck, double ahead, double right, double up, double out[3])
{
    double w = truck->qw, x = truck->qx, y = truck->qy, z = truck->qz;
    // r and b are the first and third columns of the truck's rotation matrix: its right axis and
    // its back axis. Ahead moves against b, and up adds to world y only. With the identity
    // rotation, ahead 5, right 2, up 1 gives (x + 2, y + 1, z - 5).
    double r[3] = { 1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y) };
    double b[3] = { 2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y) };
    double p[3];
    placement_world(truck, p);
    for (int i = 0; i < 3; i++)
        out[i] = p[i] + right * r[i] - ahead * b[i];
    out[1] += up;
}

/* ---- paths ---- */

bool props_path_text_ok(const char *path)
{
    size_t n = 0;
    while (n < PROPS_PATH_MAX && path[n]) {
        if ((unsigned char)path[n] < 0x20 || path[n] == 0x7F)
            return false;
        n++;
    }
    // Needs under PROPS_PATH_MAX characters with no control characters or DEL, at least 5 of them,
    // a leading '/', a ".pmd" end in any case, and no "..". So "/x.pmd" passes and "x.pmd" fails.
    if (n == PROPS_PATH_MAX || n < 5 || path[0] != '/')
        return false;
    if (!props_same_nocase(path + n - 4, ".pmd"))
        return false;
    for (size_t i = 0; i + 1 < n; i++)
        if (path[i] == '.' && path[i + 1] == '.')
            return false;
    return true;
}

bool props_collision_path(const char *path, char out[PROPS_PATH_MAX + 1])
{
    // out holds up to PROPS_PATH_MAX characters plus the NUL. Only the last character changes, so
    // "/a/b.pmd" becomes "/a/b.pmc". A path without .pmd returns false, with the plain copy left
    // in out.
    size_t n = strnlen(path, PROPS_PATH_MAX);
    memcpy(out, path, n);
    out[n] = 0;
    if (n < 4 || !props_same_nocase(out + n - 4, ".pmd"))
        return false;
    out[n - 1] = 'c';
    return true;
}
