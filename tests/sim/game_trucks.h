/* The trucks drovemark_game's player can drive (--truck=NAME, demo by
 * default): each its own plate, chassis and wheel, so its accessory list is
 * its own; every game knows all three, so each can build the others'. For
 * the game and the tests that run it; no framework. */
#pragma once
#include <string.h>

namespace sim {

struct game_truck {
    const char *name, *plate, *chassis, *wheel;
};
inline constexpr game_truck game_trucks[] = {
    { "demo", "DEMO 1", "/def/truck/chassis.sii", "/def/truck/wheel.sii" },
    { "red", "RED 1", "/def/vehicle/truck/red/chassis.sii", "/def/vehicle/truck/red/wheel.sii" },
    { "blue", "BLUE 1", "/def/vehicle/truck/blue/chassis.sii", "/def/vehicle/truck/blue/wheel.sii" },
};

/* The truck of that name; null when there is none. */
inline const game_truck *game_truck_named(const char *name)
{
    for (const game_truck &t : game_trucks)
        if (strcmp(name, t.name) == 0)
            return &t;
    return nullptr;
}

} // namespace sim
