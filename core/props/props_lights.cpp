// Prop hookups and lights: the model's hookups created once it has loaded,
// light hookups and blinking flares counted, the light mode applied
// (fixed, or following the carrying vehicle's headlights or beacons), and
// the "hookups" dump. Game thread (the props tick and the dispatcher).
//
// Index of this file:
//   classes       a hookup's class chain
//   creation      props_create_hookups, props_count_flares
//   modes         the effective state, props_apply_lights
//   dump          cmd_model_hookups, the light records
#include <stdio.h>
#include <string.h>
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "props/props_internal.h"

namespace {

/* ---- classes ---- */

bool hookup_is(uint64_t hookup, uint32_t class_offset)
{
    // True when the object's class, or any class it derives from in the game's chain, is the class
    // found at that game offset.
    return game_class_reaches(game_object_class(hookup), game_addr(class_offset));
}

bool hookup_list(uint64_t model, uint64_t *list, uint64_t *count)
{
    *list = game_u64_guarded(model + MODEL_HOOKUPS);
    *count = game_u64_guarded(model + MODEL_HOOKUP_COUNT);
    // The count is checked against HOOKUPS_MAX before count × 8 bytes of the list are probed.
    return *list && *count <= HOOKUPS_MAX && probe_read(*list, *count * 8);
}

/* The game's inline list: its table, a pointer to its own slot, size 0,
 * capacity 1, the slot. */
struct inline_list {
    uint64_t table, data, size, capacity, slot;
};
// Passed by address to the model's create call. It lives on this stack only for the span of the
// guarded calls, and each inline list starts empty with room for one entry.
struct creation_context {
    uint64_t table;
    inline_list lists[2];
};

} // namespace

/* ---- creation ---- */

int32_t props_count_flares(uint64_t model, uint32_t *hookups)
{
    // *hookups takes the count even when the list pointer is null or unreadable, and 0 when the
    // count exceeds HOOKUPS_MAX. Flares are counted only from a list that passed the checks.
    // Example: count 3 with a null list gives hookups 3 and a return of 0.
    uint64_t list, count;
    bool ok = hookup_list(model, &list, &count);
    *hookups = (uint32_t)(count > HOOKUPS_MAX ? 0 : count);
    if (!ok)
        return 0;
    int32_t flares = 0;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t h = game_u64_guarded(list + 8 * i);
        if (h && hookup_is(h, GAME_OFF_FLARE_BLINK_CLASS))
            flares++;
    }
    return flares;
}

// The state turns to CREATING before the game builds the hookups, so the draw skips the prop while
// the list is half made. Prepare is called before create.
void props_create_hookups(prop_record *r)
{
    // Not drawn while the game builds them: created once the calls are done.
    __atomic_store_n(&r->hookup_state, (uint8_t)PROP_HOOKUPS_CREATING, __ATOMIC_SEQ_CST);
    uint64_t model = r->model;
    creation_context ctx;
    ctx.table = game_addr(GAME_OFF_HOOKUP_CONTEXT);
    for (auto &l : ctx.lists) {
        l.table = game_addr(GAME_OFF_INLINE_LIST);
        l.data = (uint64_t)(uintptr_t)&l.slot;
        l.size = 0;
        l.capacity = 1;
        l.slot = 0;
    }
    bool ok = dm_guarded([&] {
        game_vslot<uint64_t (*)(uint64_t)>(model, MODEL_SLOT_HOOKUPS_PREPARE)(model);
        game_vslot<uint64_t (*)(uint64_t, uint64_t, uint64_t)>(model, MODEL_SLOT_HOOKUPS_CREATE)(
            model, (uint64_t)(uintptr_t)&ctx, 1);
    });
    if (!ok) {
        // No hookups are made after a fault in their creation.
        r->hookup_state = PROP_HOOKUPS_STOPPED;
        props_log("[props] #%u: creating hookups faulted", r->local_id);
        return;
    }
    __atomic_store_n(&r->hookup_state, (uint8_t)PROP_HOOKUPS_CREATED, __ATOMIC_RELEASE);
    uint32_t hookups = 0;
    int32_t flares = props_count_flares(model, &hookups);
    if (hookups)
        props_log("[props] #%u: %d hookup(s), %d blinking flare(s)", r->local_id, (int)hookups, flares);
    // 0xFF never equals the 0 or 1 that props_apply_lights computes, so the next call writes the
    // hookups.
    r->light_applied = 0xFF;
}

/* ---- modes ---- */

static bool effective_on(const prop_record *r)
{
    // A mode over 6 counts as mode 0. Modes 0 and 1 give on, and mode 2 gives off. Modes 3 to 6
    // follow the carrying vehicle: 3 headlights, 4 not headlights, 5 beacons, 6 not beacons. They
    // give off for an unattached prop, or when the carrier's light word can't be read.
    uint8_t mode = r->light_mode > 6 ? 0 : r->light_mode;
    if (mode <= 1)
        return true;
    if (mode == 2 || !r->attach_part)
        return false;
    uint32_t word = 0;
    if (!props_carrier_light_word(r, &word))
        return false;
    bool head = word & LIGHT_HEADLIGHTS, beacons = word & LIGHT_BEACONS;
    switch (mode) {
    case 3: return head;
    case 4: return !head;
    case 5: return beacons;
    default: return !beacons;
    }
}

void props_apply_lights(prop_record *r)
{
    // The state is compared first: the model is touched only on a change.
    uint8_t on = effective_on(r) ? 1 : 0;
    // light_applied changes only after a complete write, so an unloaded model or an unreadable
    // list is simply tried again on the next call.
    if (on == r->light_applied)
        return;
    uint64_t model = r->model;
    if (!props_model_loaded(model))
        return;
    uint64_t list, count;
    if (!hookup_list(model, &list, &count))
        return;
    uint8_t mode = r->light_mode > 6 ? 0 : r->light_mode;
    for (uint64_t i = 0; i < count; i++) {
        uint64_t h = game_field<uint64_t>(list, 8 * i);
        if (!h)
            continue;
        if (hookup_is(h, GAME_OFF_FLARE_BLINK_CLASS)) {
            // In mode 0, flares keep the state the game gives them. In every other mode a flare is
            // disabled exactly when the effective state is off.
            if (mode != 0)
                game_field<volatile uint8_t>(h, FLARE_DISABLED) = on ? 0 : 1;
        } else if (hookup_is(h, GAME_OFF_LIGHT_CLASS)) {
            // Lights take the always-on flag. Mode 0 counts as on, so default lights are forced
            // on.
            game_field<volatile uint8_t>(h, LIGHT_ALWAYS_ON) = on;
        }
    }
    r->light_applied = on;
}

/* ---- dump ---- */

static void dump_light(uint64_t light)
{
    uint64_t ctrl = game_ctrl_guarded();
    uint64_t lights = game_u64_guarded(ctrl + CTRL_LIGHTS), light_count = game_u64_guarded(ctrl + CTRL_LIGHTS + GAME_LIST_COUNT);
    int index = -1;
    // Position of this light in the controller's list, or -1. Both the scan here and the record
    // scans below stop after 100000 entries.
    for (uint64_t i = 0; lights && i < light_count && i < 100000; i++)
        if (game_u64_guarded(lights + 8 * i) == light) {
            index = (int)i;
            break;
        }
    const uint32_t at[2] = { CTRL_STATIC_LIGHTS, CTRL_MOVING_LIGHTS };
    uint64_t counts[2];
    int record = -1;
    for (int k = 0; k < 2; k++) {
        uint64_t recs = game_u64_guarded(ctrl + at[k]);
        counts[k] = game_u64_guarded(ctrl + at[k] + GAME_LIST_COUNT);
        // The record < 0 test stops both scans at the first 32-byte record that names the light,
        // so at most one record is logged across static and moving.
        for (uint64_t i = 0; record < 0 && recs && i < counts[k] && i < 100000; i++) {
            struct {
                uint8_t flag, pad[3];
                float x, y, z;
                int16_t sx, sz;
                float radius;
                uint64_t light;
            } rec;
            static_assert(sizeof rec == 32, "a light record is 32 bytes");
            if (!game_copy_guarded(&rec, recs + 32 * i, sizeof rec) || rec.light != light)
                continue;
            record = (int)i;
            props_log("[props]     record %s[%d]: flag %u pos (%.1f, %.1f, %.1f) sector (%d, %d) radius %.1f",
                      k ? "moving" : "static", record, rec.flag, rec.x, rec.y, rec.z, rec.sx, rec.sz, rec.radius);
        }
    }
    uint64_t lamp = game_u64_guarded(light + LIGHT_LAMP);
    props_log("[props]     light: always %u lampword %p(%u) range %.2f/%.2f type %d intensity %.2f fade %.2f registered "
              "%u parent %p +1a0 %p; manager %p: %llu lights (ours %d), %llu static, %llu moving records (ours %d)",
              game_read_guarded_or_zero<uint8_t>(light + LIGHT_ALWAYS_ON), (void *)(uintptr_t)lamp,
              lamp ? game_read_guarded_or_zero<uint8_t>(lamp) : 0, game_read_guarded_or_zero<float>(light + LIGHT_RANGE_A),
              game_read_guarded_or_zero<float>(light + LIGHT_RANGE_B), game_read_guarded_or_zero<int32_t>(light + LIGHT_TYPE),
              game_read_guarded_or_zero<float>(light + LIGHT_INTENSITY), game_read_guarded_or_zero<float>(light + LIGHT_FADE),
              game_read_guarded_or_zero<uint8_t>(light + LIGHT_REGISTERED), (void *)(uintptr_t)game_u64_guarded(light + LIGHT_PARENT),
              (void *)(uintptr_t)game_u64_guarded(light + LIGHT_1A0), (void *)(uintptr_t)ctrl,
              (unsigned long long)light_count, index, (unsigned long long)counts[0], (unsigned long long)counts[1],
              record);
    // Both w and local start zeroed, so a failed read logs zeros rather than stack bytes.
    placement w = {};
    props_game_world_placement(light + LIGHT_FRAME - MODEL_TRANSFORM, &w);
    float local[3] = {};
    game_copy_guarded(local, light + LIGHT_HOOKUP_LOCAL, sizeof local);
    props_log("[props]     hookup local (%.2f, %.2f, %.2f); light world (%.1f, %.1f, %.1f) sector (%d, %d)",
              local[0], local[1], local[2], w.x, w.y, w.z, w.sector_x, w.sector_z);
}

void cmd_model_hookups(const cmd_call &call)
{
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    uint64_t list = game_u64_guarded(r->model + MODEL_HOOKUPS), count = game_u64_guarded(r->model + MODEL_HOOKUP_COUNT);
    props_log("[props] #%u: %llu hookup(s) at %p", r->local_id, (unsigned long long)count, (void *)(uintptr_t)list);
    bool ok = dm_guarded([&] {
        // Capped at 64 entries. A fault ends the walk, and the entries already logged stay in the
        // log.
        for (uint64_t i = 0; list && i < count && i < 64; i++) {
            uint64_t h = game_u64_guarded(list + 8 * i);
            if (!h)
                continue;
            bool flare = hookup_is(h, GAME_OFF_FLARE_BLINK_CLASS);
            const char *suffix =
                flare ? (game_read_guarded_or_zero<uint8_t>(h + FLARE_DISABLED) ? " (flare_blink, disabled)"
                                                                                 : " (flare_blink, on)")
                      : "";
            char name[64];
            game_class_name(game_object_class(h), name, sizeof name);
            props_log("[props]   [%llu] %p %s%s", (unsigned long long)i, (void *)(uintptr_t)h, name, suffix);
            // Flares are not dumped as lights even when their class chain also reaches the light
            // class.
            if (!flare && hookup_is(h, GAME_OFF_LIGHT_CLASS))
                dump_light(h);
        }
    });
    if (!ok)
        props_log("[props]     light dump faulted");
}
