// The name tags' pure maths: the camera's axes, the view from a camera's
// fields, the projection onto the screen, the tag's fade, size and prefix.
#include "ui/nametags.h"
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "base/quat.h"

namespace {

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i]))
            return false;
    return true;
}

bool fov_in_range(float degrees) { return degrees > 1.0f && degrees < 179.0f; }

/* The camera's axis v in world axes. */
void camera_axis(const float q[4], const double v[3], float out[3])
{
    double r[3];
    quat_rotate(q, v, r);
    for (int i = 0; i < 3; i++)
        out[i] = (float)r[i];
}

} // namespace

bool cam_view_build(const cam_fields *f, cam_view *out)
{
    // Written as "inside" so that a field of view that is not a number fails too.
    if (!fov_in_range(f->fov_h) || !fov_in_range(f->fov_v))
        return false;
    static const double back[3] = { 0, 0, -1 }, right[3] = { 1, 0, 0 }, up[3] = { 0, 1, 0 };
    cam_view v;
    v.pos[0] = f->sector_x * DM_CAM_SECTOR_SIZE + f->x;
    v.pos[1] = f->y;
    v.pos[2] = f->sector_z * DM_CAM_SECTOR_SIZE + f->z;
    camera_axis(f->q, back, v.forward);
    camera_axis(f->q, right, v.right);
    camera_axis(f->q, up, v.up);
    const double to_radians = 3.1415927 / 180.0;
    v.tan_h = (float)tan(f->fov_h * to_radians / 2.0);
    v.tan_v = (float)tan(f->fov_v * to_radians / 2.0);
    // A camera that is being rebuilt can hold anything: a view with a value
    // that is not finite would put tags at random places, so there is none.
    if (!isfinite(v.pos[0]) || !isfinite(v.pos[1]) || !isfinite(v.pos[2]) || !all_finite(v.forward, 3) ||
        !all_finite(v.right, 3) || !all_finite(v.up, 3) || !isfinite(v.tan_h) || !isfinite(v.tan_v))
        return false;
    *out = v;
    return true;
}

bool cam_project(const cam_view *v, const double p[3], float w, float h, float *sx, float *sy,
                    float *depth)
{
    float d[3];
    for (int i = 0; i < 3; i++)
        d[i] = (float)(p[i] - v->pos[i]);
    float z = dot(d, v->forward);
    *depth = z;
    *sx = *sy = 0;
    if (!(z >= 0.1f))
        return false;
    *sx = (1.0f + dot(d, v->right) / (z * v->tan_h)) * 0.5f * w;
    *sy = (1.0f - dot(d, v->up) / (z * v->tan_v)) * 0.5f * h;
    return true;
}

double cam_distance(const cam_view *v, const double p[3])
{
    double dx = p[0] - v->pos[0], dy = p[1] - v->pos[1], dz = p[2] - v->pos[2];
    return sqrt(dx * dx + dy * dy + dz * dz);
}

int tag_alpha(double t)
{
    if (t < 0.8)
        return 255;
    int a = (int)((1.0 - (t - 0.8) / 0.2) * 255.0);
    return a < 0 ? 0 : a > 255 ? 255 : a;
}

float tag_size_factor(double t) { return (float)(1.35 - 0.55 * t); }

void tag_prefix(const char *tag, char out[DM_TAG_PREFIX_MAX])
{
    out[0] = 0;
    if (tag && tag[0])
        snprintf(out, DM_TAG_PREFIX_MAX, "[%s] ", tag);
}

