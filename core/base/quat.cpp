// Quaternion arithmetic shared by the interpolation, the trailer's pose, the
// props' placements and the name tags' camera (quat.h).
#include "base/quat.h"
#include <math.h>
#include <string.h>

void quat_mul(const float a[4], const float b[4], float out[4])
{
    // The product goes into a temporary first, so out may be a or b without overwriting an input
    // it still reads.
    float r[4] = {
        a[0] * b[0] - a[1] * b[1] - a[2] * b[2] - a[3] * b[3],
        a[0] * b[1] + a[1] * b[0] + a[2] * b[3] - a[3] * b[2],
        a[0] * b[2] - a[1] * b[3] + a[2] * b[0] + a[3] * b[1],
        a[0] * b[3] + a[1] * b[2] - a[2] * b[1] + a[3] * b[0],
    };
    memcpy(out, r, sizeof r);
}

void quat_mul_norm(const float a[4], const float b[4], float out[4])
{
    float r[4];
    quat_mul(a, b, r);
    float length = sqrtf(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
    // A product shorter than 1e-6 is divided by 1, so it comes back unchanged instead of blowing
    // up to infinities or NaN.
    float d = length < 1e-6f ? 1.0f : length;
    for (int i = 0; i < 4; i++)
        out[i] = r[i] / d;
}

void quat_rotate(const float q[4], const double v[3], double out[3])
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    // t = 2 (u x v); out = v + w t + u x t
    double tx = 2.0 * (y * v[2] - z * v[1]), ty = 2.0 * (z * v[0] - x * v[2]), tz = 2.0 * (x * v[1] - y * v[0]);
    double r[3] = { v[0] + w * tx + (y * tz - z * ty), v[1] + w * ty + (z * tx - x * tz),
                    v[2] + w * tz + (x * ty - y * tx) };
    memcpy(out, r, sizeof r);
}

void quat_rotate_yaw(float q[4], float degrees)
{
    // This is half the angle in radians, because a turn by θ about y is (cos θ/2, 0, sin θ/2, 0).
    // For example, 180 degrees gives h = π/2 and r = (0, 0, 1, 0).
    float h = degrees * 3.1415927f / 360.0f;
    float r[4] = { cosf(h), 0.0f, sinf(h), 0.0f };
    // r goes on the left, so the turn is about the world's vertical and not the body's. q may be
    // both input and output because quat_mul writes through a temporary.
    quat_mul(r, q, q);
}

double quat_yaw(const float q[4])
{
    double w = q[0], x = q[1], y = q[2], z = q[3];
    return atan2(2 * (x * z + w * y), 1 - 2 * (x * x + y * y));
}

double quat_wrap_angle(double radians)
{
    const double two_pi = 2.0 * M_PI;
    // Whole turns are added or subtracted until the angle is in range. For example, 7 rad becomes
    // 7 − 2π ≈ 0.717.
    while (radians > M_PI)
        radians -= two_pi;
    while (radians < -M_PI)
        radians += two_pi;
    return radians;
}

void quat_nlerp(const float a[4], const float b[4], float s, float out[4])
{
    float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // q and −q are the same rotation, so b is flipped when the dot product is negative; the blend
    // then takes the shorter arc.
    float sign = dot < 0 ? -1.0f : 1.0f;
    float q[4];
    for (int i = 0; i < 4; i++)
        q[i] = a[i] + (sign * b[i] - a[i]) * s;
    float norm = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    // The negated test also catches a NaN norm. memmove is used because out may be a.
    if (!(norm >= 1e-6f)) {
        memmove(out, a, 4 * sizeof(float));
        return;
    }
    for (int i = 0; i < 4; i++)
        out[i] = q[i] / norm;
}

void quat_angular_velocity(const float prev[4], const float newest[4], double dt, double out[3])
{
    float conj[4], r[4];
    quat_conj(prev, conj);
    quat_mul(newest, conj, r);
    // Making w non-negative keeps the angle from 283 within [0, π], the shorter way.
    if (r[0] < 0)
        for (float &c : r)
            c = -c;
    double len = sqrt((double)r[1] * r[1] + (double)r[2] * r[2] + (double)r[3] * r[3]);
    if (len > 1e-6 && dt > 0.0001) {
        double angle = 2.0 * atan2(len, (double)r[0]);
        for (int i = 0; i < 3; i++)
            out[i] = r[i + 1] / len * angle / dt;
    } else {
        out[0] = out[1] = out[2] = 0;
    }
}
