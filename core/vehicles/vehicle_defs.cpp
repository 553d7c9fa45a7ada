// Vehicle definitions: cloning a game definition after an exact class
// check, and building one from a look list (see vehicle_defs.h).
//
// Index
//   game addresses   descriptors, classes, calls and fields of build 1.61.3.1
//   reading          guarded reads, class names, data paths, the data call
//   cloning          def_clone_guarded, def_set_plate, def_clone
//   accessories      look_create_accessory, game_array_push_ref,
//                    look_resolve_entry
//   building         look_build_def
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"
#include "vehicles/vehicle_defs.h"
#include "vehicles/vehicle_game.h"

/* ---- game addresses ---- */

const class_descriptor def_class_vehicle = { "vehicle", vehicle_def_class, defs_game::vehicle_def_vtable,
                                             defs_game::vehicle_def_clone, defs_game::vehicle_def_size };
// Each descriptor gives the class record, virtual table and slot-2 clone routine that def_clone
// requires to match exactly, plus the byte count it probes before reading a definition; all are
// offsets that game_addr turns into game addresses.
const class_descriptor def_class_trailer = { "trailer", trailer_def_class, defs_game::trailer_def_vtable,
                                             defs_game::trailer_def_clone, defs_game::trailer_def_size };

// Nonzero makes look_build_def refuse every list. This file only reads it; as a global it starts
// at zero, so look lists are allowed until something else sets it.
uint8_t look_building_off;

namespace {

using namespace defs_game; /* vehicle_game.h */
using namespace game_array_off;

// Caps def_clone's per-accessory log lines. Accessories past this index are still part of the
// clone, just not reported.
const int report_max = 64;
// Bounds emptied_array's loop, so an erase that never lowers the count gives up after this many
// calls instead of spinning.
const int erase_max = 256;

/* ---- reading ---- */

struct class_text {
    // The buffer is wrapped in a struct so class_name_of can return it by value inside a log
    // call's argument list. The temporary lives to the end of that full expression, so .text stays
    // valid for core_log.
    char text[64];
};
class_text class_name_of(uint64_t object)
{
    class_text t;
    game_class_name(game_object_class(object), t.text, sizeof t.text);
    return t;
}

/* An accessory's data path, cut to the buffer and at unreadable memory. */
void data_path(uint64_t accessory, char *out, size_t size)
{
    // Emptied first, so an accessory whose path has no character buffer yields an empty string
    // rather than stale bytes.
    out[0] = 0;
    uint64_t chars = game_u64_guarded(accessory + acc_off::path_chars);
    if (chars)
        game_read_guarded_text(chars, out, size);
}

/* The game's data for an accessory: 0 when its path does not resolve. */
uint64_t accessory_data(uint64_t accessory)
{
    // A direct, unguarded game call. Callers treat a nonzero result as the test that the
    // accessory's path resolved.
    return game_fn<uint64_t(*)(uint64_t)>(call_accessory_data)(accessory);
}

// The null test comes first so a zero object is never read. The first qword is compared with the
// table's game address.
bool has_vtable(uint64_t object, uint32_t vtable) { return object && game_u64_guarded(object) == game_addr(vtable); }

} // namespace

/* ---- cloning ---- */

uint64_t def_clone_guarded(uint64_t definition, uint8_t *fault)
{
    // result stays 0 unless the guarded call reports GAME_CALL_OK. A zero return with *fault 0
    // therefore means the game's own clone returned null.
    uint64_t result = 0;
    bool returned = game_vslot_guarded(definition, vslot_clone, &result) == GAME_CALL_OK;
    *fault = returned ? 0 : 1;
    return returned ? result : 0;
}

void def_set_plate(uint64_t definition)
{
    // sizeof counts the terminator. The reserve asks for the text plus its NUL, and the length
    // field stores one less.
    static const char plate[] = DEF_PLATE_TEXT;
    uint64_t string = definition + DEF_PLATE;
    // The reserve goes through the string object's own slot 2, so the character buffer is big
    // enough before the bytes are copied into it.
    game_vslot<void (*)(uint64_t, uint64_t)>(string, vslot_string_reserve)(string, sizeof plate);
    // The buffer pointer is read only after the reserve, because reserving may replace it.
    game_bytes_write(game_field<uint64_t>(definition, DEF_PLATE_CHARS), plate, sizeof plate);
    game_field<volatile uint64_t>(definition, DEF_PLATE_LENGTH) = sizeof plate - 1;
}

uint64_t def_clone(uint64_t source, const class_descriptor *d)
{
    // Probes the descriptor's readable size before any field of the source is read.
    if (!source || !probe_read(source, d->readable_size)) {
        core_log("[core] clone: bad source def %p", game_ptr(source));
        return 0;
    }
    // clone_fn stays 0 when the table pointer is 0, so the refusal line then shows zero for both.
    uint64_t vtable = game_u64_guarded(source), clone_fn = 0;
    uint64_t want_vtable = game_addr(d->vtable), want_clone = game_addr(d->clone);
    if (vtable)
        game_read_guarded(game_vslot_entry(vtable, vslot_clone), &clone_fn);
    // Both the table and its slot-2 entry must equal the descriptor's exact addresses. An object
    // with another table, or with an overridden clone routine, is refused before the game clone
    // runs.
    if (vtable != want_vtable || clone_fn != want_clone) {
        core_log("[core] clone: src=%p vtable=%p (expect %p) clone fn=%p (expect %p): not the expected `%s` class; "
                 "refusing",
                 game_ptr(source), game_ptr(vtable), game_ptr(want_vtable), game_ptr(clone_fn), game_ptr(want_clone),
                 d->name);
        return 0;
    }
    uint64_t source_class = game_object_class(source);
    char name[64];
    uint64_t source_count = game_u64_guarded(source + DEF_ACCESSORY_COUNT);
    core_log("[core] clone: src=%p class=%s vtable=%p clone fn=%p refword=%08x accessories=%llu", game_ptr(source),
             game_class_name(source_class, name, sizeof name), game_ptr(vtable), game_ptr(clone_fn), game_u32_guarded(source + GAME_REF_WORD),
             (unsigned long long)source_count);
    // Third check: the class record itself. It is tested after the report line, so the log shows
    // the class name even when refused.
    if (source_class != game_addr(d->class_record)) {
        core_log("[core] clone: descriptor is not `%s`; refusing", d->name);
        return 0;
    }

    // A caught fault and a null result are told apart, so the log says which happened.
    uint8_t fault = 0;
    uint64_t def = def_clone_guarded(source, &fault);
    if (fault) {
        core_log("[core] clone: game clone FAULTED (possible leaked partial clone)");
        return 0;
    }
    if (!def) {
        core_log("[core] clone: game clone returned null (_clone_attributes_to failed)");
        return 0;
    }
    // The new definition is written to below (reference word, plate): it
    // must be a whole object of the class, not just carry its table.
    uint64_t def_class = game_object_class(def);
    // The result must be a new object (not the source), readable to the descriptor's size, and
    // carry the same table and class record as the source class.
    if (def == source || !probe_read(def, d->readable_size) || game_u64_guarded(def) != want_vtable ||
        def_class != game_addr(d->class_record)) {
        core_log("[core] clone: unexpected result %p (class %s); not using it (leaked)", game_ptr(def),
                 game_class_name(def_class, name, sizeof name));
        return 0;
    }
    core_log("[core] clone: new def=%p refword=%08x (expect count 0)", game_ptr(def), game_u32_guarded(def + GAME_REF_WORD));
    // The returned definition carries this reference; build drops it with game_release on every
    // failure path.
    game_take_ref(def);

    uint64_t count = game_u64_guarded(def + DEF_ACCESSORY_COUNT);
    if (count != source_count)
        core_log("[core] clone: WARNING accessory count %llu differs from source %llu", (unsigned long long)count,
                 (unsigned long long)source_count);
    uint64_t data = game_u64_guarded(def + DEF_ACCESSORY_DATA), source_data = game_u64_guarded(source + DEF_ACCESSORY_DATA);
    // Reporting only: each accessory is logged with its source counterpart at the same index, up
    // to report_max.
    for (uint64_t i = 0; i < count && i < (uint64_t)report_max; i++) {
        uint64_t acc = game_u64_guarded(data + 8 * i);
        if (!acc) {
            core_log("[core]   [%llu] null accessory", (unsigned long long)i);
            continue;
        }
        // Indexes past the source's count show 0 rather than reading beyond the source's element
        // data.
        uint64_t src_acc = i < source_count ? game_u64_guarded(source_data + 8 * i) : 0;
        char path[LOOK_ENTRY_SIZE];
        data_path(acc, path, sizeof path);
        // An accessory is marked SHARED?! when it is the very same object as the source's
        // accessory at that index.
        core_log("[core]   [%llu] %p (src %p) %-28s refword=%08x data_path='%s'%s", (unsigned long long)i, game_ptr(acc),
                 game_ptr(src_acc), class_name_of(acc).text, game_u32_guarded(acc + GAME_REF_WORD), path,
                 acc == src_acc ? "  SHARED?!" : "");
    }

    // The plate is written only after every check has passed, then read back for the final log
    // line.
    def_set_plate(def);
    char plate[32];
    game_read_guarded_text(game_u64_guarded(def + DEF_PLATE_CHARS), plate, sizeof plate);
    core_log("[core] clone: def=%p refword=%08x plate='%s' accessories=%llu", game_ptr(def), game_u32_guarded(def + GAME_REF_WORD), plate,
             (unsigned long long)count);
    return def;
}

/* ---- accessories ---- */

uint64_t look_create_accessory(uint32_t class_record, uint32_t vtable_off, const char *path)
{
    uint64_t acc = game_create_unit(class_record);
    if (!acc) {
        core_log("[core] look: create_unit(%llx) returned null", (unsigned long long)(GAME_PREFERRED_BASE + class_record));
        return 0;
    }
    uint64_t vtable = game_u64_guarded(acc);
    // The created unit must carry exactly the expected table, so the caller gets the accessory
    // subclass it asked for.
    if (vtable != game_addr(vtable_off)) {
        core_log("[core] look: accessory %p has vtable %p, expected %p; not using it", game_ptr(acc), game_ptr(vtable),
                 game_ptr(game_addr(vtable_off)));
        return 0;
    }
    // Takes the one reference the header promises before the path is written.
    game_add_ref(acc);
    size_t n = strlen(path);
    uint64_t string = acc + acc_off::path_string;
    // Same reserve-then-write sequence as def_set_plate. A 10-character path reserves 11, writes
    // 11 bytes with the NUL, and stores length 10.
    game_vslot<void (*)(uint64_t, uint64_t)>(string, vslot_string_reserve)(string, n + 1);
    game_bytes_write(game_field<uint64_t>(acc, acc_off::path_chars), path, n + 1);
    game_field<volatile uint64_t>(acc, acc_off::path_length) = n;
    return acc;
}

void game_array_push_ref(uint64_t array, uint64_t object)
{
    uint64_t count = game_field<uint64_t>(array, array_count);
    // The array is grown through its slot 3 to count+1 before the element data is read, since
    // growing may move that data.
    game_vslot<void (*)(uint64_t, uint64_t)>(array, vslot_array_grow)(array, count + 1);
    game_take_ref(object);
    uint64_t data = game_field<uint64_t>(array, array_data);
    // The object goes at index count, the old end. The count is raised last, so the slot is filled
    // before it is counted.
    game_field<volatile uint64_t>(data, 8 * count) = object;
    game_field<volatile uint64_t>(array, array_count) = count + 1;
}

namespace {

/* Step 1 of resolving: the first unused element of the reuse array with
 * the entry's path, cloned. found := false when none matched. */
uint64_t clone_local_accessory(const look_entry *e, uint64_t reuse, uint8_t *used, uint8_t *ours, bool *found)
{
    *found = false;
    uint64_t data = game_u64_guarded(reuse + array_data), count = game_u64_guarded(reuse + array_count);
    uint64_t base = game_addr(accessory_base_class);
    // Stops at LOOK_LIST_MAX because used has exactly that many flags, even if the reuse array is
    // longer.
    for (uint64_t k = 0; k < count && k < LOOK_LIST_MAX; k++) {
        // Used elements read as 0 and are skipped. Each reuse element is cloned at most once per
        // build, so repeated paths take successive matching elements.
        uint64_t el = used[k] ? 0 : game_u64_guarded(data + 8 * k);
        if (!el)
            continue;
        char path[LOOK_ENTRY_SIZE + 1];
        data_path(el, path, sizeof path);
        if (strcmp(path, e->path) != 0)
            continue;
        uint64_t el_class = game_object_class(el);
        // Only elements whose class reaches the accessory base class are cloned; others with a
        // matching path are passed over.
        if (!game_class_reaches(el_class, base))
            continue;
        *found = true;
        // *found is already set here. From now on a failure returns 0, and look_resolve_entry does
        // not fall back to a new accessory.
        uint64_t copy = game_vslot<uint64_t (*)(uint64_t)>(el, vslot_clone)(el);
        if (!copy || copy == el || game_object_class(copy) != el_class) {
            core_log("[core] look: clone of local accessory %p failed (%p)", game_ptr(el), game_ptr(copy));
            return 0;
        }
        game_take_ref(copy);
        // The element is marked used and *ours set even when the data check below fails and the
        // copy is released.
        used[k] = 1;
        *ours = 1;
        if (accessory_data(copy))
            return copy;
        core_log("[core] look: cloned '%s' has no data", e->path);
        game_release(copy);
        return 0;
    }
    return 0;
}

/* Step 4 of resolving: a cargo accessory for the entry's ";k=", or the
 * generic accessory when there is none or the cargo is not known here. */
uint64_t cargo_accessory(const look_entry *e, uint64_t generic)
{
    // Without a cargo, the generic accessory is returned with the reference it already carries.
    if (!e->has_cargo)
        return generic;
    const char *name = e->cargo_name;
    // The lookup takes the address of the name pointer, not the name itself.
    uint64_t cargo = game_fn<uint64_t(*)(const char **)>(call_cargo_lookup)(&name);
    if (!cargo || !game_class_reaches(game_object_class(cargo), game_addr(cargo_class))) {
        core_log("[core] look: cargo '%s' not found here (%p); the trailer comes without its load", e->cargo_name,
                 game_ptr(cargo));
        return generic;
    }
    // If the cargo accessory cannot be made, the generic one is returned, still referenced.
    uint64_t acc = look_create_accessory(cargo_accessory_class, cargo_accessory_vtable, e->path);
    if (!acc)
        return generic;
    // The generic accessory is released only once its replacement exists. The cargo definition
    // gets a reference because the accessory's fields now hold it.
    game_release(generic);
    game_take_ref(cargo);
    game_cargo_fields f;
    f.definition = cargo;
    f.seed = e->cargo_seed;
    f.load = e->cargo_load;
    f.lash = e->cargo_lash;
    f.gear = e->cargo_gear;
    memcpy(f.hook, e->cargo_hook, sizeof f.hook);
    f.units = e->cargo_units;
    f.models = e->cargo_models;
    memcpy(f.dims, e->cargo_dims, sizeof f.dims);
    // Writes GAME_CARGO_FIELDS_SIZE, not sizeof f, so the struct's tail padding never lands in the
    // game's bytes past dims.
    game_bytes_write(acc + acc_off::cargo_fields, &f, GAME_CARGO_FIELDS_SIZE);
    if (accessory_data(acc))
        return acc;
    core_log("[core] look: cargo accessory '%s' has no data", e->path);
    game_release(acc);
    return 0;
}

} // namespace

// Order tried: a reused local clone, then the generic accessory's data class checked against
// data_mappings (first match wins), then a cargo holder, else refusal. Every path returns one
// reference or 0.
uint64_t look_resolve_entry(const look_entry *e, uint64_t reuse, uint8_t *used, uint8_t *ours)
{
    *ours = 0;
    // With no reuse array, or no path match there, resolving falls through to creating a new
    // accessory. A match returns its result even when that is 0.
    if (reuse) {
        bool found = false;
        uint64_t acc = clone_local_accessory(e, reuse, used, ours, &found);
        if (found)
            return acc;
    }

    // The generic accessory is made first only to learn what class its data has. It is released,
    // or handed on to cargo_accessory, on every path.
    uint64_t generic = look_create_accessory(accessory_base_class, generic_accessory_vtable, e->path);
    if (!generic)
        return 0;
    uint64_t data = accessory_data(generic);
    if (!data) {
        core_log("[core] look: '%s' doesn't resolve (missing def/mod, or not an accessory)", e->path);
        game_release(generic);
        return 0;
    }
    uint64_t data_class = game_object_class(data);
    for (const data_mapping &m : data_mappings) {
        if (!game_class_reaches(data_class, game_addr(m.data_class)))
            continue;
        game_release(generic);
        uint64_t acc = look_create_accessory(m.accessory_class, m.accessory_vtable, e->path);
        if (!acc)
            return 0;
        if (accessory_data(acc))
            return acc;
        char name[64];
        core_log("[core] look: '%s' rejected by %s", e->path,
                 game_class_name(game_addr(m.accessory_class), name, sizeof name));
        game_release(acc);
        return 0;
    }
    // The generic accessory's reference passes to cargo_accessory, which either returns it or
    // releases it.
    if (game_class_reaches(data_class, game_addr(cargo_holder_data_class)))
        return cargo_accessory(e, generic);
    char name[64];
    core_log("[core] look: '%s' resolved to class %s; refusing", e->path,
             game_class_name(data_class, name, sizeof name));
    game_release(generic);
    return 0;
}

/* ---- building ---- */

namespace {

/* Step 2 for a truck: a clone of the local truck's definition, whose
 * accessories are the reuse source. */
uint64_t start_truck(uint64_t *reuse)
{
    uint64_t truck = game_local_truck();
    // The definition pointer is read only when a local truck exists.
    uint64_t local = truck ? game_u64_guarded(truck + actor_off::definition) : 0;
    if (!has_vtable(local, def_class_vehicle.vtable)) {
        core_log("[core] look: no local `vehicle` definition to start from");
        return 0;
    }
    uint64_t def = def_clone(local, &def_class_vehicle);
    // The reuse source is the local definition's array, not the clone's: build empties the clone's
    // array before resolving.
    if (def)
        *reuse = local + DEF_ACCESSORY_ARRAY;
    return def;
}

/* Step 2 for a trailer: a new trailer definition from the unit factory,
 * linked to game_ctrl's first trailer_def entry; the player's own trailer's
 * accessories are the reuse source when there is one. */
uint64_t start_trailer(uint64_t *reuse)
{
    uint64_t block = game_player_block_guarded();
    uint64_t actor = block ? game_u64_guarded(block + GAME_PLAYER_TRAILER) : 0;
    // The reuse array is set whenever the player's trailer has a trailer definition, even if this
    // function then returns 0; build then stops anyway.
    if (actor && game_is_trailer_actor(actor)) {
        uint64_t own = game_u64_guarded(actor + actor_off::definition);
        if (has_vtable(own, def_class_trailer.vtable))
            *reuse = own + DEF_ACCESSORY_ARRAY;
    }
    uint64_t ctrl = game_ctrl_guarded();
    uint64_t entries = ctrl ? game_u64_guarded(ctrl + ctrl_trailer_defs) : 0;
    uint64_t first = entries ? game_u64_guarded(entries) : 0;
    // Requires game_ctrl, a nonzero entry count and a nonzero first entry before any unit is
    // created.
    if (!ctrl || game_u64_guarded(ctrl + ctrl_trailer_def_count) == 0 || !first) {
        core_log("[core] look: game_ctrl has no trailer_def entries; can't build a trailer");
        return 0;
    }
    uint64_t def = game_create_unit(def_class_trailer.class_record);
    if (!has_vtable(def, def_class_trailer.vtable)) {
        core_log("[core] look: create_unit(trailer) gave %p; not using it", game_ptr(def));
        return 0;
    }
    // One reference for the definition we return, and one on the first entry since the
    // definition's field now holds it.
    game_take_ref(def);
    game_take_ref(first);
    game_field<volatile uint64_t>(def, DEF_TRAILER_DEF) = first;
    def_set_plate(def);
    return def;
}

/* Steps 3 and 4: the definition's accessory array, emptied; 0 when it is
 * missing or will not empty. */
uint64_t emptied_array(uint64_t def)
{
    uint64_t array = def + DEF_ACCESSORY_ARRAY;
    // The array must be readable and have a nonzero table word before it is touched.
    if (!probe_read(array, array_readable) || !game_u64_guarded(array)) {
        core_log("[core] look: clone has no accessory list (%p)", game_ptr(array));
        return 0;
    }
    auto erase = game_fn<void (*)(uint64_t, uint64_t)>(call_array_erase);
    for (int erased = 0;; erased++) {
        // The count is re-read after each erase. Starting from 3, the erases hit data+16, +8 and
        // +0, and the fourth pass returns the array.
        uint64_t count = game_field<uint64_t>(array, array_count);
        if (count == 0)
            return array;
        if (erased == erase_max) {
            core_log("[core] look: couldn't empty the cloned list");
            return 0;
        }
        // Erases the last element by its address.
        erase(array, game_field<uint64_t>(array, array_data) + 8 * (count - 1));
    }
}

uint64_t wheel_key(uint64_t accessory)
{
    uint64_t data = accessory_data(accessory), key = 0;
    uint32_t id = game_field<uint32_t>(data, data_key_id);
    // The key is written by the game call from the u32 at data+0xC and the data itself; it stays 0
    // if the call does not write it.
    game_fn<void (*)(uint64_t *, uint32_t, uint64_t)>(call_data_key)(&key, id, data);
    return key;
}

uint64_t build(const char *list, int32_t count, int kind)
{
    uint64_t reuse = 0;
    // reuse stays 0 when no local accessories are available, and every entry then gets a new
    // accessory.
    uint64_t def = kind == LOOK_BUILD_TRUCK ? start_truck(&reuse) : start_trailer(&reuse);
    if (!def)
        return 0;
    uint64_t array = emptied_array(def);
    if (!array) {
        game_release(def);
        return 0;
    }

    // Fresh flags per build, so one element of the reuse array is consumed at most once within
    // this list.
    uint8_t used[LOOK_LIST_MAX] = {};
    look_wheel_table wheels = {};
    int pushed = 0, wheel_count = 0, cloned = 0;
    const char *text = list;
    // The list is count NUL-terminated entries packed back to back; text steps past each
    // terminator.
    for (int i = 0; i < count; i++, text += strlen(text) + 1) {
        look_entry e;
        if (!look_parse_entry(text, &e)) {
            core_log("[core] look: bad entry %d '%.80s'", i, text);
            game_release(def);
            return 0;
        }
        uint8_t ours = 0;
        uint64_t acc = look_resolve_entry(&e, reuse, used, &ours);
        if (!acc) {
            game_release(def);
            return 0;
        }
        uint64_t vtable = game_u64_guarded(acc);
        if (vtable == game_addr(wheel_accessory_vtable)) {
            wheel_count++;
            // An explicit non-negative offset from the entry wins. Otherwise wheels of the same
            // key are numbered 0, 2, 4 in list order.
            uint16_t offset = e.wheel_offset >= 0 ? (uint16_t)e.wheel_offset : look_wheel_offset(&wheels, wheel_key(acc));
            game_field<volatile uint16_t>(acc, acc_off::wheel_offset) = offset;
        } else if (vtable == game_addr(paint_accessory_vtable) && e.has_paint) {
            game_bytes_write(acc + acc_off::paint, e.paint, sizeof e.paint);
        }

        uint64_t before = game_field<uint64_t>(array, array_count);
        game_array_push_ref(array, acc);
        // After the push, the array's own reference remains and the resolver's is dropped, so the
        // accessory holds exactly one.
        game_release(acc); // the array keeps the resolver's reference
        uint64_t after = game_field<uint64_t>(array, array_count);
        uint32_t refword = game_field<const volatile uint32_t>(acc, GAME_REF_WORD);
        core_log("[core] look:   [%d] %-28s %s refword %08x list %llu->%llu %s", i, class_name_of(acc).text,
                 ours ? "(ours)" : "(new) ", refword, (unsigned long long)before, (unsigned long long)after, text);
        // The push took when the array holds exactly the one reference the
        // push itself flagged: the flag is GAME_REF_CORE_FLAG (bit 29), the
        // one the push ORs in; bit 31 is set by nothing the core does.
        if (after != before + 1 || (refword & GAME_REF_COUNT_MASK) != 1 || !(refword & GAME_REF_CORE_FLAG) ||
            !accessory_data(acc)) {
            // Any failed push discards the whole definition; entries already pushed go with it
            // through the release.
            core_log("[core] look: push didn't take; not using this definition");
            game_release(def);
            return 0;
        }
        pushed++;
        // ours is 0 or 1, so cloned counts entries reused from the local vehicle.
        cloned += ours;
    }
    // A truck definition needs at least one wheel accessory; a trailer list may have none.
    if (kind == LOOK_BUILD_TRUCK && wheel_count == 0) {
        core_log("[core] look: no wheel accessories in the list; not using it");
        game_release(def);
        return 0;
    }
    core_log("[core] look: built %s def %p with %d accessories (%d wheels, %d cloned from ours, %d new)",
             kind == LOOK_BUILD_TRUCK ? "truck" : "trailer", game_ptr(def), pushed, wheel_count, cloned,
             pushed - cloned);
    return def;
}

} // namespace

uint64_t look_build_def(const char *list, int32_t count, int kind)
{
    // A null list or a count below one returns 0 without a log line.
    if (!list || count < 1)
        return 0;
    if (look_building_off) {
        core_log("[core] look: disabled after a load fault this session; using the plain clone");
        return 0;
    }
    // The bound keeps every entry's index within build's used flags and the reuse scan.
    if (count > LOOK_LIST_MAX) {
        core_log("[core] look: %d entries is too many", count);
        return 0;
    }
    uint64_t def = 0;
    // def is captured by reference. If the filter reports a fault, 0 is returned even when build
    // had already produced a definition.
    if (!dm_guarded_filter([&] { def = build(list, count, kind); }, fault_record_filter, nullptr)) {
        core_log("[core] look: FAULT while building the definition (partial units leaked)");
        return 0;
    }
    return def;
}
