// The "roadevents" command: the game's road events (journey events on road
// items) listed, explained, created from a replay line and removed, through
// the game's journey-events manager on the game thread. Every read is the
// probed and guarded one; the game's calls run under the fault guard.
//
// Index
//   game data  its layout in world_game.h
//   handles
//   listings
//   apply and remove
//   the command  cmd_roadevents_rows, cmd_roadevents
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "vehicles/rv_game.h"
#include "world/world.h"
#include "world/world_game.h"
#include "world/world_text.h"

namespace {

/* ---- game data ---- */

using namespace road_field;
// Caps on how many active records and how many definitions the listings walk.
constexpr int active_max = 64, defs_max = 256;
uint64_t manager() { return game_u64_guarded(game_addr(off_manager)); }
uint64_t session() { return game_u64_guarded(game_addr(rv_addr::world_controller)); }
// The session's grid field is read only when a session exists; otherwise the result is 0.
uint64_t world_controller()
{
    uint64_t s = session();
    return s ? game_u64_guarded(s + wc_field::grid) : 0;
}

struct road_item {
    uint64_t road;
    uint32_t type, loaded;
    float min[3], max[3];
};

// A null item gives all-zero fields. Only bit 0 of the loaded byte is kept, so loaded is 0 or 1.
road_item item_fields(uint64_t item)
{
    road_item r = {};
    if (!item)
        return r;
    r.road = game_u64_guarded(item + item_road);
    r.type = game_read_guarded_or_zero<uint8_t>(item + item_type);
    r.loaded = game_read_guarded_or_zero<uint8_t>(item + item_loaded) & 1;
    game_copy_guarded(r.min, item + item_min, sizeof r.min);
    game_copy_guarded(r.max, item + item_max, sizeof r.max);
    return r;
}

} // namespace

/* ---- handles ---- */

uint64_t game_handle_resolve(uint64_t object)
{
    // Reads the 32-bit handle at def_handle; a handle of 0 resolves to no object.
    uint32_t handle = game_u32_guarded(object ? object + def_handle : 0);
    if (!handle)
        return 0;
    // The handle's upper bits, shifted and masked, pick one 8-byte pointer in the game's array of
    // handle tables.
    uint64_t table =
        game_u64_guarded(game_addr(off_handle_tables) + 8ull * ((handle >> handle_table_shift) & handle_table_mask));
    if (!table)
        return 0;
    uint64_t data = game_u64_guarded(table + table_data);
    uint8_t stride = game_read_guarded_or_zero<uint8_t>(table + table_stride);
    // A stride of 0 would index before the array: no value.
    if (!data || !stride)
        return 0;
    // Takes the last word of the entry at the handle's index. With index 2 and stride 3, (2 + 1) *
    // 3 - 1 = 8, which reads data + 64.
    return game_u64_guarded(data + 8ull * (((uint64_t)(handle & handle_index_mask) + 1) * stride - 1));
}

/* ---- listings ---- */

namespace {

/* One active record as the listings show it; false when it cannot be read. */
bool record_view(uint64_t records, uint64_t i, roadevent_view *v, uint64_t *item)
{
    // The whole record is copied once, so every field comes from one snapshot. The lambda then
    // lifts each field out with memcpy, which needs no alignment.
    uint8_t rec[record_size];
    if (!game_copy_guarded(rec, records + i * record_size, sizeof rec))
        return false;
    auto field = [&](uint32_t at, auto *out) { memcpy(out, rec + at, sizeof *out); };
    uint64_t def;
    *v = {};
    v->index = i;
    field(rec_item, item);
    field(rec_block, &v->block);
    field(rec_def, &def);
    field(rec_set, &v->set);
    field(rec_seed, &v->seed);
    field(rec_uid, &v->uid);
    uint8_t flag;
    field(rec_flag, &flag);
    v->flag = flag;
    // A definition pointer of 0 gives token 0, and the name printer receives it as it is.
    v->token = def ? game_handle_resolve(def) : 0;
    road_item r = item_fields(*item);
    v->road = r.road;
    v->type = r.type;
    v->loaded = r.loaded;
    return true;
}

// Lists at most max entries, whatever count the game reports.
uint64_t listed(uint64_t count, int max) { return count < (uint64_t)max ? count : (uint64_t)max; }

} // namespace

void roadevents_dump_active()
{
    uint64_t m = manager();
    if (!m) {
        core_log("[core] roadevents: no journey events manager (profile not loaded?)");
        return;
    }
    uint64_t count = game_u64_guarded(m + mgr_count), records = game_u64_guarded(m + mgr_events);
    uint64_t s = session();
    core_log("[core] roadevents: jm %p, %llu active, next uid %llu, session %p, wc (session+0x2d0) %p",
             (void *)(uintptr_t)m, (unsigned long long)count, (unsigned long long)game_u64_guarded(m + mgr_next_uid),
             (void *)(uintptr_t)s, (void *)(uintptr_t)world_controller());
    for (uint64_t i = 0; i < listed(count, active_max); i++) {
        roadevent_view v;
        uint64_t item;
        // A null record array, or the first record that cannot be copied, is logged as unreadable
        // and ends the listing.
        if (!records || !record_view(records, i, &v, &item)) {
            core_log("[core] roadevent %llu: unreadable", (unsigned long long)i);
            break;
        }
        char line[512];
        roadevent_format_line(line, sizeof line, &v);
        core_log("%s", line);
        roadevent_format_replay(line, sizeof line, &v);
        core_log("%s", line);
    }
}

// Each definition is listed by the name its handle resolves to. They are collected on one line
// that is logged in chunks.
void roadevents_dump_defs()
{
    uint64_t m = manager();
    if (!m) {
        core_log("[core] roadevents: no journey events manager");
        return;
    }
    // Each level of the chain is read only when the level above it is non-zero; a break anywhere
    // leaves count 0.
    uint64_t holder = game_u64_guarded(m + mgr_defs_holder);
    uint64_t list = holder ? game_u64_guarded(holder + holder_list) : 0;
    uint64_t defs = list ? game_u64_guarded(list + list_data) : 0;
    uint64_t count = list ? game_u64_guarded(list + list_count) : 0;
    char line[1024] = "";
    size_t used = 0;
    bool logged = false;
    for (uint64_t i = 0; i < listed(count, defs_max); i++) {
        char name[13];
        roadevents_token_name(game_handle_resolve(game_u64_guarded(defs ? defs + 8 * i : 0)), name);
        // A negative snprintf result adds nothing to used.
        int n = snprintf(line + used, sizeof line - used, " %s", name);
        used += n > 0 ? (size_t)n : 0;
        // Flushing once used reaches 901 leaves well over 100 bytes for the next name, which is at
        // most 12 characters and a space.
        if (used >= 901) {
            core_log("[core] roadevents defs (%llu):%s", (unsigned long long)count, line);
            used = 0;
            line[0] = 0;
            logged = true;
        }
    }
    // Logs the remaining names. When nothing was flushed, it also logs once with an empty list, so
    // a count of 0 still gets a line.
    if (used || !logged)
        core_log("[core] roadevents defs (%llu):%s", (unsigned long long)count, line);
}

void roadevents_dump_near(const dm_frame_info *info)
{
    uint64_t m = manager();
    if (!m) {
        core_log("[core] roadevents: no journey events manager");
        return;
    }
    uint64_t count = game_u64_guarded(m + mgr_count), records = game_u64_guarded(m + mgr_events);
    for (uint64_t i = 0; records && i < listed(count, active_max); i++) {
        roadevent_view v;
        uint64_t item;
        if (!record_view(records, i, &v, &item))
            break;
        // Records without a road item have no box to measure, so they are skipped.
        if (!item)
            continue;
        road_item r = item_fields(item);
        // The box centre, size and distance come from the item's min and max corners and the
        // truck's x and z.
        roadevents_box b = roadevents_box_from(r.min, r.max, info->x, info->z);
        char name[13];
        roadevents_token_name(v.token, name);
        core_log("[core] roadevent %llu '%s' uid %llu road %llx: centre %.0f %.0f %.0f, %.0f m from us (box %.0f x "
                 "%.0f m)",
                 (unsigned long long)i, name, (unsigned long long)v.uid, (unsigned long long)r.road, b.centre[0],
                 b.centre[1], b.centre[2], b.distance, b.width_x, b.width_z);
    }
    core_log("[core] our truck: %.1f %.1f %.1f", info->x, info->y, info->z);
}

// Reports the last recorded fault: its code, its address also given as a game VA, and its data
// word.
void roadevents_log_fault(const char *label)
{
    core_log("[core] roadevents %s: FAULT 0x%08x at %p (game VA 0x%llx), data %p", label, last_fault_code,
             (void *)(uintptr_t)last_fault_address, (unsigned long long)game_va(last_fault_address),
             (void *)(uintptr_t)last_fault_data);
}

/* ---- apply and remove ---- */

namespace {

typedef uint64_t (*road_item_of_fn)(uint64_t ctrl, uint64_t road);
typedef uint8_t (*apply_fn)(uint64_t manager, uint64_t item, const uint64_t *token, uint32_t seed,
                            const uint32_t *block, uint64_t uid);
typedef void (*remove_fn)(uint64_t manager, uint64_t uid);

// Returns true when fn ran without a fault. On a fault, it logs the last fault under label and
// returns false.
template <typename F> bool guarded_call(const char *label, F &&fn)
{
    if (dm_guarded_filter(fn, fault_record_filter, nullptr))
        return true;
    roadevents_log_fault(label);
    return false;
}

/* The row's name token and six hexadecimal words, as `roadevents` prints them. */
void roadevents_apply(uint64_t m, const cmd_call &call)
{
    // Words 0 to 6 of the call, in the usage order: name token, seed, three block words, road and
    // uid. The token is passed by pointer and the block as an array of three.
    struct {
        uint64_t token;
        uint32_t seed, block[3];
        uint64_t road, uid;
    } a = { cmd_bits(call, 0, 0), (uint32_t)cmd_bits(call, 1, 0),
            { (uint32_t)cmd_bits(call, 2, 0), (uint32_t)cmd_bits(call, 3, 0), (uint32_t)cmd_bits(call, 4, 0) },
            cmd_bits(call, 5, 0), cmd_bits(call, 6, 0) };
    // Without a controller, the lookup is skipped and item stays 0, so the check below reports the
    // road as not found.
    uint64_t item = 0, ctrl = game_ctrl_guarded();
    if (ctrl && !guarded_call("road", [&] { item = game_fn<road_item_of_fn>(off_road_item_of)(ctrl, a.road); }))
        return;
    road_item r = item_fields(item);
    core_log("[core] roadevents apply: road %llx -> item %p (type %u, loaded %u), wc %p", (unsigned long long)a.road,
             (void *)(uintptr_t)item, r.type, r.loaded, (void *)(uintptr_t)world_controller());
    // Only an item whose type byte is item_type_road is handed to the game's apply routine.
    if (!item || r.type != item_type_road) {
        core_log("[core] roadevents apply: road item not found / not a road (not loaded here?)");
        return;
    }
    uint8_t result = 0;
    if (!guarded_call("apply", [&] {
            result = game_fn<apply_fn>(off_apply)(m, item, &a.token, a.seed, a.block, a.uid);
        }))
        return;
    // The active list is dumped after the call, so the new record can be checked right away.
    core_log("[core] roadevents apply: returned %d", (int)result);
    roadevents_dump_active();
}

void roadevents_remove(uint64_t m, const cmd_call &call)
{
    // The uid is word 0 of the call; the remove routine's return value, if any, is not read.
    uint64_t uid = cmd_bits(call, 0, 0);
    if (!guarded_call("remove", [&] { game_fn<remove_fn>(off_remove)(m, uid); }))
        return;
    core_log("[core] roadevents remove %llx: done", (unsigned long long)uid);
    roadevents_dump_active();
}

} // namespace

/* ---- the command ---- */

namespace {

/* apply and remove need the journey events manager. */
void cmd_roadevents_change(const cmd_call &call)
{
    // The manager is read once and passed down, so apply and remove use the same one. A line
    // starting with 'a' is apply, and any other line is remove.
    uint64_t m = manager();
    if (!m)
        core_log("[core] roadevents: no journey events manager");
    else if (call.line[0] == 'a')
        roadevents_apply(m, call);
    else
        roadevents_remove(m, call);
}

// Lets the row lambdas below take an unnamed parameter written as `call`.
typedef const cmd_call &call;

} // namespace

/* "" is the text without a word: the active events. */
const cmd_row cmd_roadevents_rows[] = {
    { "", CMD_EXACT, [](call) { roadevents_dump_active(); }, "roadevents" },
    { "defs", CMD_EXACT, [](call) { roadevents_dump_defs(); } },
    { "near", CMD_EXACT, [](call c) { roadevents_dump_near(c.info); } },
    { "apply ", CMD_PREFIX, cmd_roadevents_change, "apply <name> <seed> <b0> <b1> <b2> <road> <uid>",
      ROADEVENTS_APPLY_ARGS },
    { "remove ", CMD_PREFIX, cmd_roadevents_change, "remove <uid>", ROADEVENTS_REMOVE_ARGS },
};
// The count is taken from the array, so adding a row updates it.
const int cmd_roadevents_row_count = (int)(sizeof cmd_roadevents_rows / sizeof cmd_roadevents_rows[0]);

// Matches call.rest against the rows. The two prefix strings frame the usage text and the answers.
void cmd_roadevents(const cmd_call &call)
{
    cmd_run_family_answered(cmd_roadevents_rows, cmd_roadevents_row_count, call.rest, call.info,
                            "[core] roadevents: usage ", "[core] roadevents ", core_log);
}
