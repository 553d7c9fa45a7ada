// The name tags' maths: a camera's fields through the view to the screen,
// the tag's fade, size and prefix, and the nametags and cam arguments.
// Expected screen positions are worked out by hand from the camera.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <string>
#include <vector>
#include "ui/nametags.h"

namespace {

// A turn by angle a about an axis has w = cos(a/2) and the axis component sin(a/2), so a 90 degree
// turn puts 0.7071 in both places.
const float s45 = 0.70710678f; // sin and cos of 45 degrees

// The rotation defaults to the identity (w = 1, the rest 0), and q is filled in w, x, y, z order.
// Sectors and the local position are kept apart here, just as a camera reports them.
cam_fields camera(float fov_h, float fov_v, int16_t sx, int16_t sz, float x, float y, float z, float qw = 1,
                     float qx = 0, float qy = 0, float qz = 0)
{
    cam_fields f;
    f.fov_h = fov_h;
    f.fov_v = fov_v;
    f.x = x;
    f.y = y;
    f.z = z;
    f.sector_x = sx;
    f.sector_z = sz;
    f.q[0] = qw, f.q[1] = qx, f.q[2] = qy, f.q[3] = qz;
    return f;
}

} // namespace

// Rows are projected onto a 1920 by 1080 screen. With a 90 degree field tan(45) is 1, so (5, 0,
// -10) at depth 10 lies half of the half width right of centre, 960 + 0.5 * 960 = 1440. Screen y
// grows downward, so (0, 5, -10) lands at 540 - 0.5 * 540 = 270.
TEST(nametags_math, PlacementThroughTheCamera)
{
    // t30 is the tangent of half of a 60 degree field. 5 m across at 10 m is 0.5 / t30 ≈ 0.866 of
    // the half width, which gives about 1791.
    const double t30 = 0.5773502691896257; // tan(30 degrees)
    struct {
        const char *name;
        cam_fields cam;
        double p[3];
        bool seen;
        float x, y, depth;
    } rows[] = {
        { "straight ahead", camera(90, 90, 0, 0, 0, 0, 0), { 0, 0, -10 }, true, 960, 540, 10 },
        { "right of the centre", camera(90, 90, 0, 0, 0, 0, 0), { 5, 0, -10 }, true, 1440, 540, 10 },
        { "above the centre", camera(90, 90, 0, 0, 0, 0, 0), { 0, 5, -10 }, true, 960, 270, 10 },
        { "narrower horizontal field", camera(60, 90, 0, 0, 0, 0, 0), { 5, 0, -10 }, true,
          (float)((1 + 0.5 / t30) * 960), 540, 10 },
        { "narrower vertical field", camera(90, 60, 0, 0, 0, 0, 0), { 0, -2, -10 }, true, 960,
          (float)((1 + 0.2 / t30) * 540), 10 },
        // Sector (2, -1), local (10, 3, 20): world (1034, 3, -492).
        { "sectors", camera(90, 90, 2, -1, 10, 3, 20), { 1034, 3, -502 }, true, 960, 540, 10 },
        { "sectors, left", camera(90, 90, 2, -1, 10, 3, 20), { 1029, 3, -502 }, true, 480, 540, 10 },
        // Turned 90 degrees about y: looking along -x, right is -z.
        { "turned left", camera(90, 90, 0, 0, 0, 0, 0, s45, 0, s45, 0), { -10, 0, 0 }, true, 960, 540, 10 },
        { "turned left, right of the centre", camera(90, 90, 0, 0, 0, 0, 0, s45, 0, s45, 0), { -10, 0, -5 }, true,
          1440, 540, 10 },
        // Pitched up 90 degrees about x: looking along +y, up is +z.
        { "looking up", camera(90, 90, 0, 0, 0, 0, 0, s45, s45, 0, 0), { 0, 10, 5 }, true, 960, 270, 10 },
        { "behind", camera(90, 90, 0, 0, 0, 0, 0), { 0, 0, 10 }, false, 0, 0, -10 },
        { "too close", camera(90, 90, 0, 0, 0, 0, 0), { 3, 0, -0.05 }, false, 0, 0, 0.05f },
        { "turned away", camera(90, 90, 0, 0, 0, 0, 0, s45, 0, s45, 0), { 10, 0, 0 }, false, 0, 0, -10 },
    };
    // The view is rebuilt for each row, so no row leans on another.
    for (auto &r : rows) {
        SCOPED_TRACE(r.name);
        cam_view v;
        ASSERT_TRUE(cam_view_build(&r.cam, &v));
        // Starting at -1 shows that cam_project writes x and y as 0 for a point it does not show.
        // Depth is still written with its sign: -10 behind, 0.05 too close.
        float x = -1, y = -1, depth = -1;
        EXPECT_EQ(cam_project(&v, r.p, 1920, 1080, &x, &y, &depth), r.seen);
        EXPECT_NEAR(x, r.x, 0.01f);
        EXPECT_NEAR(y, r.y, 0.01f);
        EXPECT_NEAR(depth, r.depth, 1e-4f);
    }
}

// The view's position is sector * 512 + local, in doubles: -3 * 512 + 100.5 = -1435.5. Each
// tangent is that of half its field.
TEST(nametags_math, ViewValuesAndCamerasThatGiveNoView)
{
    cam_view v;
    cam_fields f = camera(70, 45, -3, 7, 100.5f, 42, -200.25f);
    ASSERT_TRUE(cam_view_build(&f, &v));
    EXPECT_EQ(v.pos[0], -3 * 512 + 100.5);
    EXPECT_EQ(v.pos[1], 42.0);
    EXPECT_EQ(v.pos[2], 7 * 512 - 200.25);
    EXPECT_NEAR(v.tan_h, tan(35 * M_PI / 180), 1e-6);
    EXPECT_NEAR(v.tan_v, tan(22.5 * M_PI / 180), 1e-6);
    // With the identity rotation the camera looks along -z, with +x on its right and +y up.
    EXPECT_FLOAT_EQ(v.forward[2], -1);
    EXPECT_FLOAT_EQ(v.right[0], 1);
    EXPECT_FLOAT_EQ(v.up[1], 1);

    const float nan = NAN, inf = INFINITY;
    // Fields of exactly 1 or 179 degrees are refused and 1.01 or 178.99 are accepted, so only
    // fields strictly inside that range build a view. A NaN or an infinity in the field, the
    // position or the quaternion is refused as well.
    struct {
        const char *name;
        cam_fields cam;
        bool ok;
    } rows[] = {
        { "horizontal 1 degree", camera(1, 45, 0, 0, 0, 0, 0), false },
        { "horizontal 179 degrees", camera(179, 45, 0, 0, 0, 0, 0), false },
        { "vertical 1 degree", camera(70, 1, 0, 0, 0, 0, 0), false },
        { "vertical 179 degrees", camera(70, 179, 0, 0, 0, 0, 0), false },
        { "just inside", camera(1.01f, 178.99f, 0, 0, 0, 0, 0), true },
        { "field of view not a number", camera(nan, 45, 0, 0, 0, 0, 0), false },
        { "position not a number", camera(70, 45, 0, 0, 0, nan, 0), false },
        { "position infinite", camera(70, 45, 0, 0, inf, 0, 0), false },
        { "quaternion not a number", camera(70, 45, 0, 0, 0, 0, 0, nan, 0, 0, 0), false },
        { "quaternion infinite", camera(70, 45, 0, 0, 0, 0, 0, 1, 0, inf, 0), false },
    };
    for (auto &r : rows) {
        cam_view out;
        // Filling out with 0x5A first means the outcome cannot depend on zeroes that out happened
        // to hold.
        memset(&out, 0x5A, sizeof out);
        EXPECT_EQ(cam_view_build(&r.cam, &out), r.ok) << r.name;
    }

    // A player's position that is not a number (from the network) is never on screen.
    const double lost[3] = { nan, 0, -10 };
    // v here is the view built at the top of this test.
    float x, y, depth;
    EXPECT_FALSE(cam_project(&v, lost, 1920, 1080, &x, &y, &depth));
}

TEST(nametags_math, FadeSizeAndPrefix)
{
    struct {
        double t;
        int alpha;
        float size;
    } rows[] = { { 0, 255, 1.35f }, { 0.5, 255, 1.075f }, { 0.8, 255, 0.91f }, { 0.85, 191, 0.8825f },
                 { 0.9, 127, 0.855f }, { 0.95, 63, 0.8275f }, { 1.0, 0, 0.8f } };
    for (auto &r : rows) {
        EXPECT_EQ(tag_alpha(r.t), r.alpha) << r.t;
        EXPECT_NEAR(tag_size_factor(r.t), r.size, 1e-6f) << r.t;
    }
    // An empty role gives an empty prefix. A long one is cut so that "[" and 30 characters fill
    // the 31 bytes, leaving no room for the closing bracket or the space.
    char out[DM_TAG_PREFIX_MAX];
    tag_prefix("", out);
    EXPECT_STREQ(out, "");
    tag_prefix("admin", out);
    EXPECT_STREQ(out, "[admin] ");
    tag_prefix("abcdefghijklmnopqrstuvwxyz0123456789", out);
    EXPECT_STREQ(out, "[abcdefghijklmnopqrstuvwxyz0123") << "31 bytes in all";
}

