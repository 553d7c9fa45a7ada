// Our own truck's sample: the local truck's pose for the network (the
// "net_tick" frame step samples it every 0.1 s), from the game's truck and
// its coupled trailer on the supported build. Game thread only.
#include <math.h>
#include <string.h>
#include "base/game_mem.h"
#include "base/quat.h"
#include "net/net.h"
#include "vehicles/motion_math.h"
#include "vehicles/vehicle_game.h"
#include "vehicles/vehicles.h"

namespace {

// The game's own light bits are masked off every sampled light word, so they never reach the
// network.
const uint32_t lights_cleared = light_bit::game_own; /* never sent */

// Velocity is computed only when the gap since the last sample lies strictly between these bounds;
// outside them it stays at the zero set by the memset.
const double velocity_dt_min = 0.02, velocity_dt_max = 1.0;
const double velocity_max = 100.0; /* m/s; faster is a jump, not motion */

/* The previous truck placement, for the velocity. */
struct local_sample {
    // The placement from the previous successful sample; valid stays false until the first one, so
    // the first pose carries no velocity.
    placement last;
    double time;
    bool valid;
} local;

// A horn counts as sounding only when the sound pointer at block + offset is non-null and its
// state reads exactly 2; any failed read reports silence.
bool horn_sounding(uint64_t block, uint32_t offset)
{
    uint64_t sound = 0;
    uint32_t state = 0;
    return game_read_guarded(block + offset, &sound) && sound && game_read_guarded(sound + sound_state, &state) &&
           state == 2;
}

bool sample_game_truck(const dm_frame_info *info, net_pose *out)
{
    uint64_t block = game_player_block_guarded(), truck = block ? game_local_truck() : 0;
    if (!truck)
        return false;
    placement here;
    if (game_object_placement(truck, &here) != GAME_PLACEMENT_OK)
        return false;

    // Zeroing first means that velocity, steering, lights, horns and trailer fields stay zero
    // whenever their reads below fail.
    memset(out, 0, sizeof *out);
    out->flags = info->paused ? 5 : 4;
    placement_world(&here, out->pos);
    quat_read(&here, out->rot);

    double now = info->seconds;
    // At the 0.1 s step, a truck that moved 1.2 m in x gives vel x = 12 m/s; if any axis reaches
    // 100 m/s (10 m in 0.1 s), the whole vector is dropped as a jump.
    if (local.valid) {
        double dt = now - local.time;
        if (dt > velocity_dt_min && dt < velocity_dt_max) {
            double before[3], v[3];
            placement_world(&local.last, before);
            bool plausible = true;
            for (int i = 0; i < 3; i++) {
                v[i] = (out->pos[i] - before[i]) / dt;
                plausible = plausible && fabs(v[i]) < velocity_max;
            }
            if (plausible)
                for (int i = 0; i < 3; i++)
                    out->vel[i] = (float)v[i];
        }
    }
    // The stored placement is updated even when no velocity was kept, so the next sample measures
    // from this one.
    local.last = here;
    local.time = now;
    local.valid = true;

    game_read_guarded(truck + actor_off::steering, &out->steering);
    out->speed = info->speed;

    uint32_t lights = 0;
    // has_lights, lights and horns are set together only when the light word is readable; horn bit
    // 1 is the first sound slot and bit 2 the second.
    if (game_read_guarded(truck + actor_off::lights, &lights)) {
        out->has_lights = 1;
        out->lights = lights & ~lights_cleared;
        out->horns = (horn_sounding(block, player_block_sounds[0]) ? 1 : 0) |
                     (horn_sounding(block, player_block_sounds[1]) ? 2 : 0);
    }

    uint64_t trailer = 0, coupled = 0;
    placement hitched;
    // A trailer is sent only when it is a trailer actor coupled to this very truck and its
    // placement resolves.
    if (game_read_guarded(block + GAME_PLAYER_TRAILER, &trailer) && game_is_trailer_actor(trailer) &&
        game_read_guarded(trailer + actor_off::coupled_to, &coupled) && coupled == truck &&
        game_object_placement(trailer, &hitched) == GAME_PLACEMENT_OK) {
        out->has_trailer = 1;
        placement_world(&hitched, out->trailer_pos);
        quat_read(&hitched, out->trailer_rot);
    }
    return true;
}

} // namespace

bool net_sample_local(const dm_frame_info *info, net_pose *out)
{
    // On an unsupported build the telemetry fills the pose, and a sample is always reported.
    if (!game_build_ok()) {
        net_sample_local_telemetry(info, out);
        return true;
    }
    return sample_game_truck(info, out);
}
