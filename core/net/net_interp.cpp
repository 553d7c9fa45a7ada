// Snapshot interpolation: a remote player's pose for this frame, rendered a
// little in the past from the state ring. Mode 1: fixed 0.15 s delay, linear
// interpolation, capped linear extrapolation. Mode 2: adaptive delay, cubic
// Hermite interpolation, curved extrapolation and error smoothing.
//
// Index
//   mode and stats  the mode, its change, the counters
//   rotation        a vector turned by an angular velocity
//   the ring        its entries, the pair around a time, their interpolation
//   mode 1          fixed delay, linear, capped extrapolation
//   mode 2          adaptive delay, Hermite, curved extrapolation, smoothing
//   sampling        a player's pose for this frame
#include <math.h>
#include <string.h>
#include "net/net_internal.h"

/* ---- mode and stats ---- */

static int interp_mode = 1;
// Counters kept across all players and both modes, zeroed by net_interp_reset and copied out whole
// by net_get_interp_stats. samples grows only on a call whose time has moved on, so delay_sum /
// samples is the mean delay used per sampled frame.
static net_interp_stats stats;

// Restores mode 1 and zeroes the counters; the players' own mode 2 fields are not touched here,
// since net_roster_reset zeroes every slot before calling this.
void net_interp_reset()
{
    interp_mode = 1;
    memset(&stats, 0, sizeof stats);
}

/* A change of mode forgets every player's mode 2 history (delay, last output,
 * smoothing): after a spell of mode 1 the last mode 2 output predicts nothing,
 * and smoothing towards it would pull the truck back to where it was. */
void net_set_interp_mode(int mode)
{
    // Any value other than 2 selects mode 1, so 0 or 3 both give mode 1.
    mode = mode == 2 ? 2 : 1;
    // Setting the mode already in use keeps every player's history.
    if (mode == interp_mode)
        return;
    interp_mode = mode;
    for (net_player &p : net_roster) {
        // A delay of 0 makes the next mode 2 sample jump straight to its target, and a last_sample
        // of 0 makes that sample count as a first one, with no time step and no smoothing added.
        p.delay = 0;
        p.last_sample = 0;
        memset(p.out_pos, 0, sizeof p.out_pos);
        memset(p.out_vel, 0, sizeof p.out_vel);
        memset(p.smooth, 0, sizeof p.smooth);
    }
}
int net_interp_mode() { return interp_mode; }
void net_get_interp_stats(net_interp_stats *out) { *out = stats; }

/* ---- rotation ---- */

void rotate_by_angular_velocity(const double w[3], double tau, const double v[3], double out[3])
{
    // Rodrigues' rotation: v is turned about the axis w/|w| by the angle |w|·tau. Example: w =
    // (0,0,1), tau = π/2, v = (1,0,0) gives c = 0, s = 1, k×v = (0,1,0), k·v = 0, so out =
    // (0,1,0).
    double mag = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // Below 1e-6 rad/s the turn is taken as none, which also avoids dividing by a near-zero
    // magnitude.
    if (mag < 1e-6) {
        for (int i = 0; i < 3; i++)
            out[i] = v[i];
        return;
    }
    double k[3] = {w[0] / mag, w[1] / mag, w[2] / mag};
    double th = mag * tau, c = cos(th), s = sin(th);
    double kxv[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    double kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    // The result is built in r and copied afterwards so that out may be the same array as v
    // without corrupting the inputs mid-loop.
    double r[3];
    for (int i = 0; i < 3; i++)
        r[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1 - c);
    for (int i = 0; i < 3; i++)
        out[i] = r[i];
}

/* ---- the ring ---- */

static const net_ring_entry *ring_at(const net_player *p, int back) /* 0 = newest */
{
    // head is the next slot to write, so back 0 is head − 1; adding 2·NET_RING keeps the left
    // operand of % non-negative. Example: head 0, back 0 gives slot NET_RING − 1.
    return &p->ring[(p->head - 1 - back + 2 * NET_RING) % NET_RING];
}

/* Finds the pair around t (t below the newest time); false when no entry is <= t. */
static bool find_pair(const net_player *p, double t, const net_ring_entry **older, const net_ring_entry **newer)
{
    // Walks from the newest pair towards the oldest and stops at the first pair whose older entry
    // is at or before t. With one entry the loop never runs and the result is false.
    for (int i = 0; i + 1 < p->count; i++) {
        const net_ring_entry *n = ring_at(p, i), *o = ring_at(p, i + 1);
        if (o->t <= t) {
            *older = o;
            *newer = n;
            return true;
        }
    }
    return false;
}

/* Common part of interpolating a pair; the position is left to the caller. */
static double lerp_pair(const net_ring_entry *o, const net_ring_entry *n, double t, net_pose *out)
{
    // s is t's fraction of the way from the older to the newer entry: o at 1.0 s, n at 1.1 s, t =
    // 1.05 s gives s = 0.5. Equal or reversed times give s = 1, the newer entry. Fields not
    // blended below keep the newer pose's values, and a trailer is blended only when both poses
    // have one.
    double s = n->t > o->t ? (t - o->t) / (n->t - o->t) : 1.0;
    float fs = (float)s;
    *out = n->pose;
    for (int i = 0; i < 3; i++)
        out->vel[i] = o->pose.vel[i] + (n->pose.vel[i] - o->pose.vel[i]) * fs;
    out->steering = o->pose.steering + (n->pose.steering - o->pose.steering) * fs;
    out->speed = o->pose.speed + (n->pose.speed - o->pose.speed) * fs;
    quat_nlerp(o->pose.rot, n->pose.rot, fs, out->rot);
    if (o->pose.has_trailer && n->pose.has_trailer) {
        for (int i = 0; i < 3; i++)
            out->trailer_pos[i] = o->pose.trailer_pos[i] + (n->pose.trailer_pos[i] - o->pose.trailer_pos[i]) * s;
        quat_nlerp(o->pose.trailer_rot, n->pose.trailer_rot, fs, out->trailer_rot);
    }
    return s;
}

/* ---- mode 1 ---- */

static void sample_mode1(net_player *p, double now, net_pose *out)
{
    // t is in the sender's clock: offset maps local time to sender time, and the fixed delay keeps
    // t mostly inside the ring.
    const double delay = 0.15;
    double t = now - p->offset - delay;
    const net_ring_entry *newest = ring_at(p, 0);
    // Counters move once per distinct now, so several samples in one frame count once.
    if (now > p->last_sample) {
        p->last_sample = now;
        stats.samples++;
        stats.delay_sum += delay;
        // t at or past the newest entry is an extrapolation; more than 0.5 s past it is counted as
        // a long one.
        if (t >= newest->t) {
            if (t - newest->t > 0.5)
                stats.long_extrapolations++;
            else
                stats.extrapolations++;
        }
    }
    if (t < newest->t) {
        const net_ring_entry *o, *n;
        // t older than every entry returns the oldest pose unchanged.
        if (!find_pair(p, t, &o, &n)) {
            *out = ring_at(p, p->count - 1)->pose;
            return;
        }
        double s = lerp_pair(o, n, t, out);
        for (int i = 0; i < 3; i++)
            out->pos[i] = o->pose.pos[i] + (n->pose.pos[i] - o->pose.pos[i]) * s;
        return;
    }
    *out = newest->pose;
    // The forward move is capped at 0.5 s: t 0.8 s past the newest moves the pose by vel · 0.5.
    // The trailer gets the same move, and the rotation is not carried forward in this mode.
    double d = fmin(t - newest->t, 0.5);
    for (int i = 0; i < 3; i++) {
        double move = out->vel[i] * d;
        out->pos[i] += move;
        if (out->has_trailer)
            out->trailer_pos[i] += move;
    }
}

/* ---- mode 2 ---- */

static int sample_ring_mode2(const net_player *p, double t, net_pose *out)
{
    // Returns 0 for an interpolation, 1 for an extrapolation of up to 0.5 s, 2 for a longer one,
    // and 3 when t is older than the ring.
    const net_ring_entry *newest = ring_at(p, 0);
    if (t < newest->t) {
        const net_ring_entry *o, *n;
        if (p->count < 2 || !find_pair(p, t, &o, &n)) {
            *out = ring_at(p, p->count - 1)->pose;
            return 3;
        }
        double s = lerp_pair(o, n, t, out);
        // Cubic Hermite with the endpoint velocities scaled by the gap h as tangents, so s = 0
        // gives p0 and s = 1 gives p1. Each axis falls back to linear when h is not positive, when
        // the gap is 0.5 s or more, or when the curve strays more than 2.0 from the straight line.
        double h = n->t - o->t;
        double s2 = s * s, s3 = s2 * s;
        for (int i = 0; i < 3; i++) {
            double p0 = o->pose.pos[i], p1 = n->pose.pos[i];
            double lin = p0 + (p1 - p0) * s;
            double herm = (2 * s3 - 3 * s2 + 1) * p0 + (s3 - 2 * s2 + s) * h * o->pose.vel[i] +
                          (3 * s2 - 2 * s3) * p1 + (s3 - s2) * h * n->pose.vel[i];
            out->pos[i] = (h > 0 && h < 0.5 && fabs(herm - lin) <= 2.0) ? herm : lin;
        }
        return 0;
    }
    *out = newest->pose;
    // d is the full time past the newest entry and chooses the kind; e caps the motion at 0.5 s.
    double d = t - newest->t, e = fmin(d, 0.5);
    int kind = d > 0.5 ? 2 : 1;
    double w[3] = {0, 0, 0};
    // The turn rate comes from the rotations of the two newest entries; with one entry w stays
    // zero and the path is straight.
    if (p->count >= 2) {
        const net_ring_entry *prev = ring_at(p, 1);
        quat_angular_velocity(prev->pose.rot, newest->pose.rot, newest->t - prev->t, w);
    }
    double v[3] = {newest->pose.vel[0], newest->pose.vel[1], newest->pose.vel[2]};
    double disp[3] = {0, 0, 0};
    // Midpoint rule over 8 equal steps of e/8 of the turning velocity. For e = 0.4 the steps are
    // 0.05 s, sampled at 0.025, 0.075, … 0.375 s.
    for (int i = 0; i < 8; i++) {
        double r[3];
        rotate_by_angular_velocity(w, (i + 0.5) * e / 8, v, r);
        for (int k = 0; k < 3; k++)
            disp[k] += r[k] * e / 8;
    }
    for (int k = 0; k < 3; k++) {
        out->pos[k] += disp[k];
        if (out->has_trailer)
            out->trailer_pos[k] += disp[k];
    }
    double vr[3];
    // The velocity is turned through the whole e so that it matches the extrapolated heading.
    rotate_by_angular_velocity(w, e, v, vr);
    for (int k = 0; k < 3; k++)
        out->vel[k] = (float)vr[k];
    double mag = sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
    // A quaternion of angle |w|·e about w's axis, cosine of the half angle first, applied in front
    // of the newest rotation; below 1e-6 rad/s the newest rotation is kept as it is.
    if (mag >= 1e-6) {
        double half = mag * e / 2, sn = sin(half) / mag;
        float dq[4] = {(float)cos(half), (float)(sn * w[0]), (float)(sn * w[1]), (float)(sn * w[2])};
        quat_mul(dq, newest->pose.rot, out->rot);
    }
    return kind;
}

static void sample_mode2(net_player *p, double now, net_pose *out)
{
    // The interval is floored at 0.1 s, and the target delay is interval + 1.5·jitter + 0.03,
    // clamped to 0.12–0.6 s. Example: interval 0.1, jitter 0.02 gives 0.16 s.
    double interval = fmax(p->interval, 0.1);
    double target = fmin(fmax(interval + 1.5 * p->jitter + 0.03, 0.12), 0.6);
    // dt is 0 on the first call after a reset, and advancing is true only when time has moved
    // forward since the last sample.
    double dt = p->last_sample != 0 ? now - p->last_sample : 0;
    bool advancing = dt > 0;
    // step is capped at 0.25 s, so after a long pause the delay moves at most 0.0125 s and the
    // prediction below uses 0.25 s.
    double step = fmin(dt, 0.25);
    if (p->delay == 0) {
        p->delay = target;
    } else if (advancing) {
        // The delay slews at 0.05 s per second rather than jumping: a 0.016 s frame moves it at
        // most 0.0008 s, so a 0.04 s change takes about 0.8 s.
        double max_move = step * 0.05, diff = target - p->delay;
        p->delay = fabs(diff) <= max_move ? target : p->delay + (diff > 0 ? max_move : -max_move);
    }
    double t = now - p->offset - p->delay;
    int kind = sample_ring_mode2(p, t, out);
    if (advancing) {
        stats.samples++;
        if (kind == 1)
            stats.extrapolations++;
        else if (kind == 2)
            stats.long_extrapolations++;
        stats.delay_sum += p->delay;
        // err is where the last raw output would be now at its velocity, minus the new raw output;
        // e is its squared length.
        double err[3], e = 0;
        for (int i = 0; i < 3; i++) {
            err[i] = p->out_pos[i] + p->out_vel[i] * step - out->pos[i];
            e += err[i] * err[i];
        }
        // Smoothing decays with a 0.2 s time constant: after 0.2 s, about 37% is left.
        double decay = exp(-dt / 0.2);
        for (double &c : p->smooth)
            c *= decay;
        // Errors up to 0.05 (squared 0.0025) are ignored. Beyond 15 (squared 225) the offset is
        // dropped and a snap is counted instead of gliding over the jump; between the two, the
        // error is added so the output continues from its predicted place and then fades.
        if (p->last_sample > 0 && e > 0.0025) {
            if (e > 225.0) {
                p->smooth[0] = p->smooth[1] = p->smooth[2] = 0;
                stats.snaps++;
            } else {
                for (int i = 0; i < 3; i++)
                    p->smooth[i] += err[i];
            }
        }
    }
    // The raw output, before smoothing, is what is stored, so the next prediction compares raw
    // output with raw output.
    if (advancing || p->last_sample == 0) {
        for (int i = 0; i < 3; i++) {
            p->out_pos[i] = out->pos[i];
            p->out_vel[i] = out->vel[i];
        }
        p->last_sample = now;
    }
    // Smoothing is applied last, to the truck and the trailer alike.
    for (int i = 0; i < 3; i++) {
        out->pos[i] += p->smooth[i];
        if (out->has_trailer)
            out->trailer_pos[i] += p->smooth[i];
    }
}

/* ---- sampling ---- */

bool net_sample_player(uint16_t id, double now, net_pose *out)
{
    // False for an unknown id or a player with no states yet; the global mode picks the sampler on
    // every call.
    net_player *p = net_roster_find(id);
    if (!p || p->count == 0)
        return false;
    if (interp_mode == 2)
        sample_mode2(p, now, out);
    else
        sample_mode1(p, now, out);
    return true;
}
