/* The simulated game's vehicle world for the benchmarks that show other
 * players as vehicles: the draw routines, the vehicle world with the
 * player's truck (a chassis and a wheel) and what the test server's bots are
 * built from (a bot's cabin entry stands for its wheels), the truck parked
 * at (100, 10, 50), and the convoy machinery. As in the demo game. And
 * the props benchmarks' model (bench_cone_model). */
#pragma once
#include "server/ts_bot_truck.h"
#include "sim/game_trucks.h"
#include "sim/sim_convoy.h"
#include "sim/sim_draw.h"
#include "sim/sim_game.h"
#include "sim/sim_props.h"
#include "sim/sim_vehicles.h"

inline void bench_vehicle_world(const sim::player &pl, const char *plate)
{
    sim::draw_install();
    sim::vehicle_world_install();
    const void *part = sim::game_at(sim::veh_off::part_data_class);
    const void *wheel = sim::game_at(sim::veh_off::wheel_data_class);
    const sim::game_truck &demo = sim::game_trucks[0]; // the demo game's own truck
    sim::data_new(demo.chassis, part);
    sim::data_new(demo.wheel, wheel);
    sim::data_new(ts_bot_chassis, part);
    sim::data_new(ts_bot_cabin, wheel);
    uint8_t *def = sim::def_new(sim::def_kind::vehicle, plate);
    sim::def_push(def, sim::accessory_new(sim::accessory_kind::part, demo.chassis));
    sim::def_push(def, sim::accessory_new(sim::accessory_kind::wheel, demo.wheel));
    sim::player_truck_def(pl, def);
    sim::placement32 parked = { 100, 10, 50, 0, 0, 1, 0, 0, 0 };
    sim::player_set_placement(&parked);
    sim::convoy_install(pl);
}

/* The props benchmarks' model: a cone with two lights and a flare, on flat
 * ground at 10 m. */
inline void bench_cone_model()
{
    sim::model_entry e;
    e.path = "/model/cone.pmd";
    e.lights = 2;
    e.flares = 1;
    sim::model_add(e);
    sim::ground_set(sim::ground_kind::flat, 10);
}
