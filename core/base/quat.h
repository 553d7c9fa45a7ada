/* Quaternions as float[4] in the game's order w, x, y, z (a placement's qw,
 * qx, qy, qz), unit length where a rotation is meant. Pure arithmetic: no
 * windows.h, no game memory. quat.cpp.
 *
 * Frame: y is up; a yaw of 0 faces -z (the backward axis is +z). */
#pragma once

/* a x b (Hamilton product); out may be a or b. */
void quat_mul(const float a[4], const float b[4], float out[4]);
/* a x b divided by its length (by 1 below 1e-6); out may be a or b. */
void quat_mul_norm(const float a[4], const float b[4], float out[4]);
/* The conjugate: the inverse rotation of a unit quaternion. */
static inline void quat_conj(const float q[4], float out[4])
{
    out[0] = q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = -q[3];
}
/* v rotated by the unit quaternion q (q v q*), in f64; out may be v. */
void quat_rotate(const float q[4], const double v[3], double out[3]);
/* Turns q about the world's vertical by the degrees: r (x) q. */
void quat_rotate_yaw(float q[4], float degrees);
/* The yaw about the vertical axis in radians: 0 facing -z; the backward
 * axis is then (sin yaw, cos yaw) in x, z. */
double quat_yaw(const float q[4]);
/* An angle in radians taken into [-pi, pi] by whole turns (a yaw, a yaw
 * difference). */
double quat_wrap_angle(double radians);
/* Normalised linear interpolation from a to b by s (the shorter way); a
 * when the blend has no length. */
void quat_nlerp(const float a[4], const float b[4], float s, float out[4]);
/* The angular velocity (rad/s, world axes) that turns prev into newest in
 * dt seconds the shorter way; 0 for no turn or dt at most 0.0001 s. */
void quat_angular_velocity(const float prev[4], const float newest[4], double dt, double out[3]);

/* The rotation fields qw, qx, qy, qz of a placement (or of any record that
 * has them, as a relative placement) as a quaternion, and back. */
template <class T> static inline void quat_read(const T *p, float q[4])
{
    q[0] = p->qw;
    q[1] = p->qx;
    q[2] = p->qy;
    q[3] = p->qz;
}
template <class T> static inline void quat_write(T *p, const float q[4])
{
    p->qw = q[0];
    p->qx = q[1];
    p->qy = q[2];
    p->qz = q[3];
}
