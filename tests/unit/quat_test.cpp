// Quaternion arithmetic (base/quat.h): known answers worked out by hand,
// w first. s45 is sin and cos of 45 degrees.
#include <gtest/gtest.h>
#include <math.h>
#include "base/quat.h"

namespace {

// A unit quaternion turning 90 degrees about one axis has w and that axis's component both equal
// to s45, since the half angle is 45 degrees.
const float s45 = 0.70710678f;

// Each of the four components must lie within 1e-6 of the wanted one, so a quaternion and its
// negation fail the match even though they are the same turn; what and the index label a failure.
void expect_quat(const float got[4], const float want[4], const char *what)
{
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " component " << i;
}

} // namespace

// The products are w first: in the general row w = 1*5 - 2*6 - 3*7 - 4*8 = -60, and z = 1*8 + 2*7
// - 3*6 + 4*5 = 24.
TEST(quat, HamiltonProduct)
{
    struct {
        const char *name;
        float a[4], b[4], want[4];
    } rows[] = {
        { "i j = k", { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } },
        { "j i = -k", { 0, 0, 1, 0 }, { 0, 1, 0, 0 }, { 0, 0, 0, -1 } },
        { "k i = j", { 0, 0, 0, 1 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 } },
        { "i i = -1", { 0, 1, 0, 0 }, { 0, 1, 0, 0 }, { -1, 0, 0, 0 } },
        { "identity first", { 1, 0, 0, 0 }, { 0.5f, 0.5f, 0.5f, 0.5f }, { 0.5f, 0.5f, 0.5f, 0.5f } },
        { "90 then 90 about y is 180 about y", { s45, 0, s45, 0 }, { s45, 0, s45, 0 }, { 0, 0, 1, 0 } },
        { "general", { 1, 2, 3, 4 }, { 5, 6, 7, 8 }, { -60, 12, 30, 24 } },
    };
    for (auto &r : rows) {
        float out[4];
        quat_mul(r.a, r.b, out);
        expect_quat(out, r.want, r.name);
        // The result may land on either operand.
        float a[4] = { r.a[0], r.a[1], r.a[2], r.a[3] }, b[4] = { r.b[0], r.b[1], r.b[2], r.b[3] };
        // The output here is the same array as an operand, so quat_mul must read all of both
        // inputs before it writes any of the result.
        quat_mul(a, r.b, a);
        expect_quat(a, r.want, r.name);
        quat_mul(r.a, b, b);
        expect_quat(b, r.want, r.name);
    }
}

TEST(quat, ProductDividedByItsLength)
{
    float two[4] = { 2, 0, 0, 0 }, q[4] = { 0, 0.6f, 0, 0.8f }, out[4];
    // The product with (2, 0, 0, 0) is 2q, of length 2, and dividing by that gives back q.
    quat_mul_norm(two, q, out);
    expect_quat(out, q, "a doubled identity");
    float zero[4] = { 0, 0, 0, 0 };
    // The product with zero has no length, so it stays all zero rather than being divided by zero.
    quat_mul_norm(zero, q, out);
    const float none[4] = { 0, 0, 0, 0 };
    expect_quat(out, none, "no length: divided by 1");
}

TEST(quat, RotationByAUnitQuaternion)
{
    struct {
        const char *name;
        float q[4];
        double v[3], want[3];
    } rows[] = {
        { "identity", { 1, 0, 0, 0 }, { 1, 2, 3 }, { 1, 2, 3 } },
        { "120 degrees about (1,1,1): x to y", { 0.5f, 0.5f, 0.5f, 0.5f }, { 1, 0, 0 }, { 0, 1, 0 } },
        { "120 degrees about (1,1,1): y to z", { 0.5f, 0.5f, 0.5f, 0.5f }, { 0, 1, 0 }, { 0, 0, 1 } },
        { "90 degrees about y: -z to -x", { s45, 0, s45, 0 }, { 0, 0, -1 }, { -1, 0, 0 } },
        { "90 degrees about x: -z to +y", { s45, s45, 0, 0 }, { 0, 0, -1 }, { 0, 1, 0 } },
        { "180 degrees about z", { 0, 0, 0, 1 }, { 1, 2, 3 }, { -1, -2, 3 } },
    };
    for (auto &r : rows) {
        double out[3];
        // A float quaternion turns a double vector, so the rows' wanted answers are exact to about
        // float precision.
        quat_rotate(r.q, r.v, out);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], r.want[i], 1e-6) << r.name << " axis " << i;
        // The conjugate turns it back.
        float c[4];
        quat_conj(r.q, c);
        // Turning in place, with the same array as input and output; the conjugate undoes the turn
        // only because every row's quaternion is of unit length.
        quat_rotate(c, out, out);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], r.v[i], 1e-6) << r.name << " back, axis " << i;
    }
}

TEST(quat, YawTurnsAndYawReads)
{
    float q[4] = { 1, 0, 0, 0 };
    // A 90 degree yaw has a half angle of 45 degrees, so only w and the y component change.
    quat_rotate_yaw(q, 90);
    EXPECT_NEAR(q[0], cos(M_PI / 4), 1e-6);
    EXPECT_NEAR(q[2], sin(M_PI / 4), 1e-6);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[3], 0.0f);
    struct {
        float deg;
        double yaw;
    } cases[] = { { 0, 0 }, { 90, M_PI / 2 }, { -45, -M_PI / 4 }, { 180, M_PI }, { 30, M_PI / 6 } };
    for (auto &c : cases) {
        float r[4] = { 1, 0, 0, 0 };
        quat_rotate_yaw(r, c.deg);
        // Absolute values are compared because a turn of 180 degrees may read back as either pi or
        // -pi.
        EXPECT_NEAR(fabs(quat_yaw(r)), fabs(c.yaw), 1e-5) << c.deg;
    }
}

TEST(quat, BlendTheShorterWay)
{
    const float identity[4] = { 1, 0, 0, 0 }, turned[4] = { s45, 0, s45, 0 }; // 90 degrees about y
    const float c225 = 0.92387953f, s225 = 0.38268343f;                       // of 22.5 degrees
    const float half[4] = { c225, 0, s225, 0 };
    float out[4];
    // Identity plus the 90 degree turn, normalised, lies halfway in angle: a 45 degree turn, whose
    // half angle is 22.5 degrees.
    quat_nlerp(identity, turned, 0.5f, out);
    expect_quat(out, half, "halfway: 45 degrees");
    const float negated[4] = { -s45, 0, -s45, 0 }; // the same turn
    // The negation has a negative dot product with the identity, so it is flipped before blending
    // and gives the same half turn.
    quat_nlerp(identity, negated, 0.5f, out);
    expect_quat(out, half, "the same turn negated");
    quat_nlerp(identity, turned, 1.0f, out);
    expect_quat(out, turned, "all the way");
    const float zero[4] = { 0, 0, 0, 0 };
    // A zero second quaternion leaves nothing to normalise, and the first comes back.
    quat_nlerp(identity, zero, 1.0f, out);
    expect_quat(out, identity, "no length: the first");
}

TEST(quat, AngularVelocity)
{
    const float identity[4] = { 1, 0, 0, 0 }, turned[4] = { s45, 0, s45, 0 }, negated[4] = { -s45, 0, -s45, 0 };
    struct {
        const char *name;
        const float *prev, *newest;
        double dt, want[3];
    } rows[] = {
        { "90 degrees about y in 1 s", identity, turned, 1.0, { 0, M_PI / 2, 0 } },
        { "the same in 0.5 s", identity, turned, 0.5, { 0, M_PI, 0 } },
        { "back again", turned, identity, 1.0, { 0, -M_PI / 2, 0 } },
        { "a negated quaternion is no turn", turned, negated, 1.0, { 0, 0, 0 } },
        { "the turn negated: the same, the shorter way", identity, negated, 1.0, { 0, M_PI / 2, 0 } },
        { "no time", identity, turned, 0.00005, { 0, 0, 0 } },
    };
    for (auto &r : rows) {
        double w[3];
        // The rate is axis times angle over dt: 90 degrees is pi/2 radians, so in 1 s that is pi/2
        // about y, and in 0.5 s it is pi; a dt of 0.00005 s gives zero, not a huge rate.
        quat_angular_velocity(r.prev, r.newest, r.dt, w);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(w[i], r.want[i], 1e-5) << r.name << " axis " << i;
    }
}

TEST(quat, WrapAngle)
{
    struct { double in, out; } rows[] = {
        { 0, 0 }, { M_PI, M_PI }, { -M_PI, -M_PI }, { 1.5 * M_PI, -0.5 * M_PI },
        { -1.5 * M_PI, 0.5 * M_PI }, { 7 * M_PI + 0.25, -M_PI + 0.25 }, { -20.0, -20.0 + 6 * M_PI },
    };
    // Angles are folded into the range from -pi to pi, with both ends kept as given: 7*pi + 0.25
    // minus 8*pi is -pi + 0.25.
    for (auto &r : rows)
        EXPECT_NEAR(quat_wrap_angle(r.in), r.out, 1e-9) << r.in;
}
