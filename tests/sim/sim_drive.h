/* The simulated game's player truck on the road: a route it drives, its
 * placement in game memory (what the truck's get_placement gives, sim_game.h)
 * and the telemetry the game fires with it (truck.world.placement,
 * truck.speed), both from one pose each frame, so game memory and telemetry
 * always tell the same story. Built on the player of sim_game.h and the
 * channels of sim.h.
 *
 *   routes     drive_park (standing), drive_circle (a circle at a steady
 *              speed)
 *   frames     drive_advance(dt): the truck moves dt seconds along the
 *              route, then its placement and the two channels are set
 *   reading    drive_now: the pose the truck stands at now
 *
 * Layout choices (this simulation's):
 * - world = sector * 512 + local for x and z, the sector rounded down, so
 *   0 <= local < 512; y is absolute;
 * - the truck only turns about y (no pitch, no roll); its own forward is
 *   -z; the heading h is in turns, counter-clockwise seen from above,
 *   0 facing -z (north) and 0.25 facing -x, as the telemetry SDK gives it,
 *   and the quaternion (w, x, y, z) is (cos(pi h), 0, sin(pi h), 0);
 * - a circle of radius r around (cx, cz) at angle a stands at
 *   (cx + r sin a, y, cz + r cos a); a grows at speed / r radians per second
 *   (counter-clockwise seen from above), so the truck faces along
 *   (cos a, 0, -sin a) and its heading is (a - pi/2) / 2 pi turns;
 * - the speed channel is the route's speed (0 while parked).
 *
 * Game thread only, like the game's own frame; game_reset leaves the route
 * as it is (drive_park again to start over).
 *
 * Index
 *   routes
 *   frames
 */
#pragma once
#include "sim/sim_game.h"

namespace sim {

struct drive_pose {
    double pos[3];   /* world metres */
    double heading;  /* turns, 0 <= heading < 1 */
    float rot[4];    /* w, x, y, z */
    float speed;     /* m/s */
};

/* ---- routes ---- */
SIM_API void drive_park(double x, double y, double z, double heading = 0);
/* Around (centre_x, centre_z) at height y, starting at angle (radians). */
SIM_API void drive_circle(double centre_x, double y, double centre_z, double radius, double speed, double angle = 0);

/* ---- frames ---- */
SIM_API void drive_advance(double dt);
SIM_API drive_pose drive_now();

} // namespace sim
