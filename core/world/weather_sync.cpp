// Weather sync: the game's weather follows the kind the server announces,
// and the game's own weather roll is held off while sync is on. The clock
// step runs the tick once a second while joined; the "weather" command shows,
// switches and sets the weather by hand. Game thread only.
//
// Index of this file:
//   the environment   the object behind game_ctrl, weather_set, weather_dump
//   the sync tick     weather_sync_tick, weather_sync_idle
//   the command       cmd_weather_rows, cmd_weather
#include <stdio.h>
#include <stdint.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "world/world.h"
#include "world/world_game.h"
#include "world/world_sync_math.h"

namespace {

bool sync_on = true;
int32_t last_roll = -1;

const char no_environment[] = "[core] weather: no environment (profile not loaded?)";

/* ---- the environment ---- */

/* game_ctrl, probed when it is taken (a profile loaded) up to its
 * environment pointer, and the environment, probed when it is taken up to
 * the last field the sync tick reads (its weather timer); the tick then
 * reads under one guard. The commands read the environment's other fields
 * with probed reads. */
game_taken taken_ctrl, taken_environment;
static_assert(GAME_ENV_WEATHER_TIMER > GAME_ENV_KIND, "the weather timer is the last field the tick reads");

uint64_t environment()
{
    uint64_t ctrl = game_take(&taken_ctrl, game_ctrl_guarded(), GAME_CTRL_ENVIRONMENT + 8), env = 0;
    if (!ctrl || !game_copy_unprobed(&env, ctrl + GAME_CTRL_ENVIRONMENT, sizeof env))
        return 0;
    return env;
}

struct weather_fields {
    int32_t index;
    uint32_t kind, clock_minutes;
    float clock_seconds, mix;
    int32_t pair[2], next[2];
    float weather_timer;
    int32_t transition;
    float second_timer, rain;
    uint32_t seed;
    int32_t lock;
    uint64_t climate[2];
};

bool read_fields(uint64_t env, weather_fields *f)
{
    return game_read_guarded(env + GAME_ENV_INDEX, &f->index) && game_read_guarded(env + GAME_ENV_KIND, &f->kind) &&
           game_read_guarded(env + GAME_ENV_CLOCK_MINUTES, &f->clock_minutes) &&
           game_read_guarded(env + GAME_ENV_CLOCK_SECONDS, &f->clock_seconds) &&
           game_read_guarded(env + GAME_ENV_MIX, &f->mix) && game_copy_guarded(f->pair, env + GAME_ENV_PAIR, 8) &&
           game_copy_guarded(f->next, env + GAME_ENV_NEXT_PAIR, 8) &&
           game_read_guarded(env + GAME_ENV_WEATHER_TIMER, &f->weather_timer) &&
           game_read_guarded(env + GAME_ENV_TRANSITION, &f->transition) &&
           game_read_guarded(env + GAME_ENV_SECOND_TIMER, &f->second_timer) &&
           game_read_guarded(env + GAME_ENV_RAIN, &f->rain) && game_read_guarded(env + GAME_ENV_SEED, &f->seed) &&
           game_read_guarded(env + GAME_ENV_LOCK, &f->lock) &&
           game_copy_guarded(f->climate, env + GAME_ENV_CLIMATE, 16);
}

} // namespace

bool weather_set(uint64_t environment, uint8_t kind, uint8_t instant)
{
    typedef void (*set_weather_fn)(uint64_t environment, uint8_t kind, uint8_t instant);
    set_weather_fn set = game_fn<set_weather_fn>(GAME_OFF_SET_WEATHER);
    if (dm_guarded([&] { set(environment, kind, instant); }))
        return true;
    core_log("[core] weather: set_weather faulted");
    return false;
}

void weather_dump(const char *label)
{
    uint64_t env = environment();
    if (!env) {
        core_log("%s", no_environment);
        return;
    }
    weather_fields f;
    if (!read_fields(env, &f)) {
        core_log("[core] weather: read fault");
        return;
    }
    uint64_t economy = clock_economy();
    uint32_t econ = economy ? game_read_guarded_or_zero<uint32_t>(economy + GAME_ECONOMY_MINUTES) : 0;
    uint32_t of_day = f.clock_minutes % 1440u, econ_of_day = econ % 1440u;
    core_log("[core] weather(%s): idx %d/%d pair %d %d next %d %d mix %.3f wtimer %.2f ctimer %.2f trans %d "
             "rain %.3f seed %08x envlock %d clock %02u:%02u+%.1fs econ %u (day %u %02u:%02u) climate %p/%p",
             label, f.index, (int)f.kind, f.pair[0], f.pair[1], f.next[0], f.next[1], f.mix, f.weather_timer,
             f.second_timer, f.transition, f.rain, f.seed, f.lock, of_day / 60, of_day % 60, f.clock_seconds, econ,
             econ / 1440u, econ_of_day / 60, econ_of_day % 60, (void *)(uintptr_t)f.climate[0],
             (void *)(uintptr_t)f.climate[1]);
}

/* ---- the sync tick ---- */

void weather_sync_tick()
{
    weather_sync_input in = {};
    float until_roll = 0;
    in.sync_on = sync_on;
    in.has_server = net_server_weather(&in.server_kind, &in.server_roll, &until_roll);
    in.last_roll = last_roll;
    if (!in.sync_on || !in.has_server) {
        last_roll = -1;
        return;
    }
    uint64_t env = game_take(&taken_environment, environment(), GAME_ENV_WEATHER_TIMER + 4);
    // Both read before anything changes: an unreadable environment ends the
    // tick with nothing changed.
    if (!env || !dm_guarded([&] {
            in.game_kind = game_field<uint32_t>(env, GAME_ENV_KIND);
            in.game_timer = game_field<float>(env, GAME_ENV_WEATHER_TIMER);
        }))
        return;
    weather_sync_plan plan = weather_sync_decide(&in);
    if (plan.change) {
        core_log("[core] weather: server says %s; %s change", weather_kind_name(in.server_kind),
                 plan.instant ? "forced" : "interpolated");
        if (!weather_set(env, in.server_kind, plan.instant)) {
            sync_on = false;
            core_log("[core] weather sync off after a fault");
            return;
        }
    }
    last_roll = in.server_roll;
    if (plan.hold_timer)
        game_write_guarded(env + GAME_ENV_WEATHER_TIMER, WEATHER_HELD_TIMER);
}

void weather_sync_idle() { last_roll = -1; }

/* ---- the command ---- */

namespace {

/* The row's eight values: index, pair, next pair, mix and the two timers. */
void weather_apply(uint64_t env, const cmd_call &call)
{
    int32_t index = (int32_t)cmd_integer(call, 0, 0);
    int32_t pair[2] = { (int32_t)cmd_integer(call, 1, 0), (int32_t)cmd_integer(call, 2, 0) };
    int32_t next[2] = { (int32_t)cmd_integer(call, 3, 0), (int32_t)cmd_integer(call, 4, 0) };
    float mix = (float)cmd_number(call, 5, 0), weather_timer = (float)cmd_number(call, 6, 0),
          second_timer = (float)cmd_number(call, 7, 0);
    weather_dump("before");
    if (!weather_set(env, (uint8_t)(index & 1), 1))
        return;
    typedef void (*apply_weather_fn)(uint64_t environment);
    apply_weather_fn apply = game_fn<apply_weather_fn>(GAME_OFF_APPLY_WEATHER);
    bool ok = game_write_guarded(env + GAME_ENV_PAIR, pair, sizeof pair) &&
              game_write_guarded(env + GAME_ENV_NEXT_PAIR, next, sizeof next) &&
              game_write_guarded(env + GAME_ENV_MIX, mix) &&
              game_write_guarded(env + GAME_ENV_WEATHER_TIMER, weather_timer) &&
              game_write_guarded(env + GAME_ENV_SECOND_TIMER, second_timer) &&
              dm_guarded([&] { apply(env); });
    if (!ok) {
        core_log("[core] weather apply: fault");
        return;
    }
    weather_dump("after");
}

} // namespace

namespace {

void cmd_weather_status(const cmd_call &)
{
    if (!environment()) {
        core_log("%s", no_environment);
        return;
    }
    weather_dump("now");
    uint8_t kind, roll;
    float until_roll;
    if (net_server_weather(&kind, &roll, &until_roll))
        core_log("[core] weather: server %s (roll %u, next in %.0f s), sync %s", weather_kind_name(kind),
                 (unsigned)roll, until_roll, sync_on ? "on" : "off");
    else
        core_log("[core] weather: no server weather, sync %s", sync_on ? "on" : "off");
}

void cmd_weather_sync(bool on)
{
    if (!environment()) {
        core_log("%s", no_environment);
        return;
    }
    sync_on = on;
    core_log(sync_on ? "[core] weather sync on"
                     : "[core] weather sync off (the game rolls its own again once its timer runs out)");
}

void cmd_weather_set(const cmd_call &call)
{
    uint64_t env = environment();
    if (!env) {
        core_log("%s", no_environment);
        return;
    }
    // The row's kind, 0 or 1, and "i" (let the game blend) or "f" (at once, the default).
    uint8_t kind = (uint8_t)cmd_integer(call, 0, 0), instant = cmd_word(call, 1) == 0 ? 0 : 1;
    weather_dump("before");
    if (weather_set(env, kind, instant))
        weather_dump("after");
}

void cmd_weather_apply(const cmd_call &call)
{
    uint64_t env = environment();
    if (!env) {
        core_log("%s", no_environment);
        return;
    }
    weather_apply(env, call);
}

} // namespace

/* "" is the text without a word. apply's values are those a dump line
 * shows: whole numbers of the game's i32 fields, the mix a share, the
 * timers in seconds. */
#define WEATHER_TIMER_MAX 1e6
#define WEATHER_I32 CMD_INT(0, INT32_MIN, INT32_MAX, nullptr)
#define WEATHER_TIMER CMD_FLOAT(0, -WEATHER_TIMER_MAX, WEATHER_TIMER_MAX, " s")
const cmd_row cmd_weather_rows[] = {
    { "", CMD_EXACT, cmd_weather_status, "weather" },
    { "sync on", CMD_EXACT, [](const cmd_call &) { cmd_weather_sync(true); }, "weather sync on|off" },
    { "sync off", CMD_EXACT, [](const cmd_call &) { cmd_weather_sync(false); }, "" },
    { "set ", CMD_PREFIX, cmd_weather_set, "weather set <0|1> [i|f]",
      CMD_ARGS(CMD_INT(0, 0, 1, nullptr), CMD_CHOICE(CMD_OPTIONAL, "i|f")) },
    { "apply ", CMD_PREFIX, cmd_weather_apply, "weather apply <idx> <p0> <p1> <n0> <n1> <mix> <wt> <ct>",
      CMD_ARGS(WEATHER_I32, WEATHER_I32, WEATHER_I32, WEATHER_I32, WEATHER_I32, CMD_FLOAT(0, 0.0, 1.0, nullptr),
               WEATHER_TIMER, WEATHER_TIMER) },
};
const int cmd_weather_row_count = (int)(sizeof cmd_weather_rows / sizeof cmd_weather_rows[0]);

void cmd_weather(const cmd_call &call)
{
    cmd_run_family_answered(cmd_weather_rows, cmd_weather_row_count, call.rest, call.info,
                            "[core] weather: usage ", "[core] weather ", core_log);
}
