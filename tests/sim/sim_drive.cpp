// The player's truck on its route: one pose a frame, written to the truck's
// placement and fired as telemetry (sim_drive.h).
//
// Index
//   routes
//   frames
#include "sim/sim_drive.h"
#include <math.h>
#include "sim/sim_vehicles.h"

namespace sim {
namespace {

const double pi = 3.14159265358979323846;
const double sector_size = 512.0;

struct route {
    bool circle;
    double centre[3]; /* the circle's centre, or where the truck stands */
    double radius, speed, angle, heading;
} road = { false, { 0, 0, 0 }, 0, 0, 0, 0 };

drive_pose pose_of(const route &r)
{
    drive_pose p = {};
    double heading = r.heading;
    p.pos[0] = r.centre[0];
    p.pos[1] = r.centre[1];
    p.pos[2] = r.centre[2];
    if (r.circle) {
        p.pos[0] += r.radius * sin(r.angle);
        p.pos[2] += r.radius * cos(r.angle);
        heading = (r.angle - pi / 2) / (2 * pi);
        p.speed = (float)r.speed;
    }
    heading -= floor(heading);
    p.heading = heading;
    p.rot[0] = (float)cos(pi * heading);
    p.rot[2] = (float)sin(pi * heading);
    return p;
}

void split(double world, float *local, int16_t *sector)
{
    double s = floor(world / sector_size);
    *sector = (int16_t)s;
    *local = (float)(world - s * sector_size);
}

/* The pose into game memory and the telemetry channels. */
void publish(const drive_pose &p)
{
    placement32 place = {};
    split(p.pos[0], &place.x, &place.sector_x);
    place.y = (float)p.pos[1];
    split(p.pos[2], &place.z, &place.sector_z);
    place.qw = p.rot[0];
    place.qx = p.rot[1];
    place.qy = p.rot[2];
    place.qz = p.rot[3];
    player_set_placement(&place);
    channel_placement(p.pos[0], p.pos[1], p.pos[2], (float)p.heading, 0.0f, 0.0f);
    channel_speed(p.speed);
}

} // namespace

/* ---- routes ---- */

void drive_park(double x, double y, double z, double heading)
{
    road = { false, { x, y, z }, 0, 0, 0, heading };
    publish(pose_of(road));
}

void drive_circle(double centre_x, double y, double centre_z, double radius, double speed, double angle)
{
    road = { true, { centre_x, y, centre_z }, radius, speed, angle, 0 };
    publish(pose_of(road));
}

/* ---- frames ---- */

void drive_advance(double dt)
{
    if (road.circle && road.radius > 0)
        road.angle = fmod(road.angle + road.speed / road.radius * dt, 2 * pi);
    publish(pose_of(road));
}

drive_pose drive_now() { return pose_of(road); }

} // namespace sim
