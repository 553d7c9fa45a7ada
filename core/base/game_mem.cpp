// The game-memory access layer. Every read of a pointer taken from game
// memory goes through a page probe or a structured-exception guard.
//
// Index
//   state and addresses   the build state, the last fault, image addresses
//   reads and writes      the page probe, guarded copies, writes and calls
//   the render word
//   faults and the build  the fault record, the build check and its report
//   objects               classes, references, units
//   the player            game_ctrl, the player block, the local truck, placements
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "base/core.h"
#include "dm_guard.h"
#include "base/game_mem.h"

/* ---- state and addresses ---- */

int game_build_state = -1;
// Written only by fault_record_filter, so these hold the last fault caught through
// game_call_guarded (a virtual-slot call such as get_placement), not faults caught by the plain
// guarded copies; local_truck_placement logs them.
uint32_t last_fault_code;
uint64_t last_fault_address;
uint64_t last_fault_data;

// Rebases between the loaded image and the preferred base: with game_base 0x7FF600000000, the
// address 0x7FF600001000 becomes game VA 0x140001000, and game_from_va maps it back.
uint64_t game_va(uint64_t address) { return address - game_base + GAME_PREFERRED_BASE; }
uint64_t game_from_va(uint64_t va) { return game_base - GAME_PREFERRED_BASE + va; }
uint64_t game_addr(uint32_t offset) { return game_base + offset; }

/* ---- reads and writes ---- */

bool probe_read(uint64_t address, size_t size)
{
    // An empty range is readable even at address 0, because it is checked before the null test.
    if (size == 0)
        return true;
    // address + size smaller than address means the range wraps past the top of the address space.
    if (address == 0 || address + size < address)
        return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // Walks region by region: VirtualQuery describes the run of pages with the same attributes
    // from the page holding at, so a range crossing two regions takes two queries, and the walk
    // ends once at reaches end.
    uint64_t at = address, end = address + size;
    while (at < end) {
        MEMORY_BASIC_INFORMATION mbi;
        if (VirtualQuery((const void *)(uintptr_t)at, &mbi, sizeof mbi) != sizeof mbi)
            return false;
        // PAGE_NOACCESS and PAGE_GUARD are tested apart from the readable set because PAGE_GUARD
        // is a modifier that combines with a readable protection; a guard page fails here without
        // ever being touched.
        if (mbi.State != MEM_COMMIT || (mbi.Protect & (PAGE_NOACCESS | PAGE_GUARD)) ||
            !(mbi.Protect & readable))
            return false;
        uint64_t region_end = (uint64_t)(uintptr_t)mbi.BaseAddress + mbi.RegionSize;
        // A region that does not end past at would stop the loop from making progress, so it is
        // refused.
        if (region_end <= at)
            return false;
        at = region_end;
    }
    return true;
}

namespace {

// Copies size bytes from a game address under the guard, byte by byte
// through a volatile source so the compiler cannot widen or hoist the reads.
bool guarded_copy(void *out, uint64_t from, size_t size)
{
    // dm_guarded is false when the copy faulted; the bytes copied before the fault stay in out.
    return dm_guarded([=] {
        volatile const uint8_t *src = (volatile const uint8_t *)(uintptr_t)from;
        uint8_t *dst = (uint8_t *)out;
        for (size_t i = 0; i < size; i++)
            dst[i] = src[i];
    });
}

template <typename T> bool safe_read(uint64_t address, T *out)
{
    // Copied into a local first so *out is only written when the whole read succeeded.
    T value;
    if (!guarded_copy(&value, address, sizeof(T)))
        return false;
    *out = value;
    return true;
}

} // namespace

bool safe_read_u8(uint64_t address, uint8_t *out) { return safe_read(address, out); }
bool safe_read_u64(uint64_t address, uint64_t *out) { return safe_read(address, out); }

bool game_copy_guarded(void *out, uint64_t address, size_t size)
{
    return probe_read(address, size) && guarded_copy(out, address, size);
}

uint64_t game_take(game_taken *taken, uint64_t pointer, size_t size)
{
    // Probes again only when the pointer changed or the last verdict was unreadable; once pointer
    // A has probed readable, later calls with A return it without VirtualQuery.
    if (pointer != taken->pointer || !taken->readable) {
        taken->pointer = pointer;
        // A null pointer is never probed and is taken as unreadable.
        taken->readable = pointer && probe_read(pointer, size);
    }
    return taken->readable ? pointer : 0;
}

bool game_copy_unprobed(void *out, uint64_t address, size_t size) { return guarded_copy(out, address, size); }

bool game_write_guarded(uint64_t address, const void *bytes, size_t size)
{
    return dm_guarded([=] {
        // No probe: the bytes go out one at a time through a volatile pointer, and a fault stops
        // the write partway.
        volatile uint8_t *dst = &game_field<volatile uint8_t>(address, 0);
        const uint8_t *src = (const uint8_t *)bytes;
        for (size_t i = 0; i < size; i++)
            dst[i] = src[i];
    });
}

void game_raise_unreadable(uint64_t address)
{
    // The two parameters follow the layout of an access violation, read access and then the
    // address, so fault_record_filter stores the address as last_fault_data.
    ULONG_PTR info[2] = { 0, (ULONG_PTR)address };
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 2, info);
    // RaiseException does not come back here once a guard's handler takes the fault, which matches
    // the noreturn declaration.
    __builtin_unreachable();
}

bool game_call_guarded(void (*thunk)(void *), void *ctx)
{
    // The filter records the fault into last_fault before the guard's handler runs.
    return dm_guarded_filter([&] { thunk(ctx); }, fault_record_filter, nullptr);
}

bool game_read_guarded_text(uint64_t address, char *out, size_t size)
{
    // A zero-size buffer has no room even for the terminating NUL.
    if (size == 0)
        return false;
    out[0] = 0;
    size_t have = 0;
    // A page at a time: the name may end in the page before one that
    // cannot be read, and nothing past the first NUL is needed.
    while (have < size - 1) {
        uint64_t at = address + have;
        // Each chunk stops at the next page boundary: for an address ending in 0xFF0 and size 64,
        // the first chunk is 16 bytes and the next at most 47.
        size_t chunk = (size_t)(0x1000 - (at & 0xFFF));
        if (chunk > size - 1 - have)
            chunk = size - 1 - have;
        if (!game_copy_guarded(out + have, at, chunk))
            break;
        // A NUL found inside the chunk ends the text there; a full chunk without one means the
        // text goes on into the next page.
        size_t len = strnlen(out + have, chunk);
        have += len;
        if (len < chunk)
            break;
    }
    out[have] = 0;
    // have is 0 both for an empty text at a readable address and for an unreadable first byte; the
    // one-byte probe tells them apart.
    return have > 0 || probe_read(address, sizeof(char));
}

/* ---- the render word ---- */

void game_render_word_set(game_render_word *w, uint64_t manager)
{
    // A null manager leaves w untouched, so restore finds manager 0 and writes nothing.
    if (!manager)
        return;
    // The old value is saved before it is overwritten, and manager is stored last, so a fault in
    // either access leaves manager 0 and restore does not write a value never read.
    w->saved = game_field<volatile uint32_t>(manager, GAME_CAMERA_RENDER_WORD);
    game_field<volatile uint32_t>(manager, GAME_CAMERA_RENDER_WORD) = 1;
    w->manager = manager; // from here on the word must be put back
}

bool game_render_word_restore(game_render_word *w)
{
    // Read into locals before the guard so the lambda writes a fixed manager and value.
    uint64_t manager = w->manager;
    uint32_t value = w->saved;
    if (!manager)
        return true;
    return dm_guarded([&] { game_field<volatile uint32_t>(manager, GAME_CAMERA_RENDER_WORD) = value; });
}

/* ---- faults and the build ---- */

long fault_record_filter(EXCEPTION_POINTERS *pointers, void *)
{
    const EXCEPTION_RECORD *rec = pointers->ExceptionRecord;
    last_fault_code = rec->ExceptionCode;
    last_fault_address = (uint64_t)(uintptr_t)rec->ExceptionAddress;
    // For an access violation the second parameter is the address accessed; exceptions with fewer
    // parameters record 0.
    last_fault_data = rec->NumberParameters >= 2 ? (uint64_t)rec->ExceptionInformation[1] : 0;
    return EXCEPTION_EXECUTE_HANDLER;
}

bool game_build_ok()
{
    // Checked once: after the first call the cached verdict is returned without reading memory
    // again.
    if (game_build_state >= 0)
        return game_build_state == 1;
    uint64_t at = game_addr(GAME_OFF_BUILD_HASH);
    uint64_t head, want_head;
    uint32_t tail, want_tail;
    // The 12 characters of the expected prefix, without its NUL, are compared as an 8-byte head
    // and a 4-byte tail; memcpy takes them from the text whatever its alignment.
    memcpy(&want_head, GAME_BUILD_HASH, sizeof head);
    memcpy(&want_tail, GAME_BUILD_HASH + sizeof head, sizeof tail);
    bool ok = game_read_guarded(at, &head) && game_read_guarded(at + sizeof head, &tail) && head == want_head &&
              tail == want_tail;
    game_build_state = ok ? 1 : 0;
    return ok;
}

void game_build_report()
{
    // Room for the 12 hash bytes and a NUL; an unreadable hash logs an empty string, and a byte
    // outside printable ASCII shows as '?', while a NUL in the bytes ends the text early.
    char text[sizeof GAME_BUILD_HASH] = {};
    uint64_t at = game_addr(GAME_OFF_BUILD_HASH);
    if (game_copy_guarded(text, at, sizeof text - 1)) {
        for (size_t i = 0; i < sizeof text - 1; i++)
            if (text[i] && ((uint8_t)text[i] < 32 || (uint8_t)text[i] > 126))
                text[i] = '?';
    } else {
        memset(text, 0, sizeof text);
    }
    bool ok = game_build_ok();
    core_log("[core] build hash at 0x%llX: '%s' (expected prefix %s for %s)%s",
             (unsigned long long)game_va(at), text, GAME_BUILD_HASH, GAME_BUILD_VERSION,
             ok ? "" : " -- WRONG GAME BUILD: game-memory features are OFF (telemetry + network only)");
}

/* ---- objects ---- */

const char *game_class_name(uint64_t class_object, char *out, size_t size)
{
    // Three guarded hops, class to name object to character pointer to text; a null or unreadable
    // hop, or text whose first byte cannot be read, gives "?".
    uint64_t name_object = 0, chars = 0;
    if (!class_object || !game_read_guarded(class_object, &name_object) || !name_object ||
        !game_read_guarded(name_object, &chars) || !chars || !game_read_guarded_text(chars, out, size))
        snprintf(out, size, "?");
    return out;
}

uint64_t game_object_class(uint64_t object)
{
    uint64_t result = 0;
    // result stays 0 when the slot could not be read or the call faulted.
    return game_vslot_guarded(object, GAME_VSLOT_GET_CLASS, &result) == GAME_CALL_OK ? result : 0;
}

bool game_class_reaches(uint64_t class_object, uint64_t target)
{
    uint64_t c = class_object;
    // The class itself is looked at when i is 0 and up to 15 parents after it, so a parent chain
    // that loops still ends; a null parent ends the walk with false.
    for (int i = 0; i < (int)GAME_CLASS_CHAIN_MAX && c; i++) {
        if (c == target)
            return true;
        if (!game_read_guarded(c + GAME_CLASS_PARENT, &c))
            return false;
    }
    return false;
}

bool game_is_trailer_actor(uint64_t object)
{
    uint64_t vtable = 0;
    // The cheap checks come first: the whole actor size is probed and the table compared with the
    // trailer actor's before the get-class virtual is called.
    if (!object || !probe_read(object, GAME_TRAILER_ACTOR_SIZE) || !game_read_guarded(object, &vtable) ||
        vtable != game_addr(GAME_OFF_TRAILER_ACTOR_VTABLE))
        return false;
    return game_object_class(object) == game_addr(GAME_OFF_TRAILER_ACTOR_CLASS);
}

void game_take_ref(uint64_t object)
{
    // Unguarded: the object must be valid. The core's flag is set on the word first, then the
    // count is raised by one.
    volatile LONG *word = (volatile LONG *)(uintptr_t)(object + GAME_REF_WORD);
    InterlockedOr(word, (LONG)GAME_REF_CORE_FLAG);
    InterlockedIncrement(word);
}

void game_add_ref(uint64_t object) { InterlockedIncrement((volatile LONG *)(uintptr_t)(object + GAME_REF_WORD)); }

void game_release(uint64_t object)
{
    // Slot 1 is called before the count drops; only the bits under GAME_REF_COUNT_MASK count, so
    // the core's flag does not keep an object alive, and a count of 0 hands it to the game's
    // destroy routine.
    game_vslot<void (*)(uint64_t)>(object, GAME_VSLOT_RELEASE)(object);
    LONG now = InterlockedDecrement((volatile LONG *)(uintptr_t)(object + GAME_REF_WORD));
    if (((uint32_t)now & GAME_REF_COUNT_MASK) == 0)
        game_fn<void (*)(uint64_t)>(GAME_OFF_DESTROY)(object);
}

uint64_t game_create_unit(uint32_t class_record)
{
    // The factory index and table are image globals read without a guard; an index of 4 or more
    // means no factory and gives 0.
    uint32_t index = *(const uint32_t *)(uintptr_t)game_addr(GAME_OFF_FACTORY_INDEX);
    // Only indices 0..3 name a factory; anything else is "none" (never past the table).
    if (index >= GAME_FACTORY_COUNT)
        return 0;
    // Table entries are 8 bytes apiece, one per factory index.
    uint64_t factory = *(const uint64_t *)(uintptr_t)(game_addr(GAME_OFF_FACTORY_TABLE) + 8ull * index);
    if (!factory)
        return 0;
    uint64_t record = game_addr(class_record);
    // The class record's create routine is called with the factory as its only argument; a null
    // create gives 0.
    uint64_t create = game_field<uint64_t>(record, GAME_CLASS_RECORD_CREATE);
    if (!create)
        return 0;
    return ((uint64_t(*)(uint64_t))(uintptr_t)create)(factory);
}

/* ---- the player ---- */

uint64_t game_ctrl_guarded() { return game_image_value<uint64_t>(GAME_OFF_CTRL); }

namespace {

/* game_ctrl and the player block, asked for in every frame by several
 * steps: each probed when it is taken (a profile loaded), up to the link
 * read from it, then read under the guard alone. */
game_taken taken_ctrl, taken_block;

// The probe covers the object up to the end of the 8-byte link field, so the unprobed copy reads
// only bytes the probe passed.
uint64_t link_of(game_taken *taken, uint64_t object, uint32_t offset)
{
    uint64_t link = 0;
    if (!game_take(taken, object, offset + 8ull) || !game_copy_unprobed(&link, object + offset, sizeof link))
        return 0;
    return link;
}

} // namespace

// taken_ctrl and taken_block keep separate verdicts, so game_ctrl and the player block are each
// probed only when they change.
uint64_t game_player_block_guarded() { return link_of(&taken_ctrl, game_ctrl_guarded(), GAME_CTRL_PLAYER_BLOCK); }

uint64_t game_local_truck() { return link_of(&taken_block, game_player_block_guarded(), GAME_PLAYER_LOCAL_TRUCK); }

int game_object_placement(uint64_t object, placement *out)
{
    uint64_t result = 0;
    placement got = {};
    // get_placement is called with the address of got, which it fills; out is written only once
    // the call reports success.
    int called = game_vslot_guarded(object, GAME_VSLOT_GET_PLACEMENT, &result, &got);
    if (called != GAME_CALL_OK)
        return called == GAME_CALL_FAULTED ? GAME_PLACEMENT_FAULTED : GAME_PLACEMENT_UNREADABLE;
    // Only the low byte of the returned word is taken as the call's true or false.
    if ((result & 0xFF) == 0)
        return GAME_PLACEMENT_FALSE;
    *out = got;
    return GAME_PLACEMENT_OK;
}

bool local_truck_placement(placement *out)
{
    uint64_t truck = game_local_truck();
    // out is zeroed here, so a caller of this function sees zeros on every failure, unlike
    // game_object_placement, which leaves out untouched then.
    memset(out, 0, sizeof *out);
    int r = truck ? game_object_placement(truck, out) : GAME_PLACEMENT_UNREADABLE;
    if (r == GAME_PLACEMENT_UNREADABLE)
        core_log("[core] no local truck (game_ctrl=%p)", (void *)(uintptr_t)game_ctrl_guarded());
    else if (r == GAME_PLACEMENT_FAULTED)
        core_log("[core] get_placement faulted (0x%08x at game VA 0x%llx, data addr %p)", last_fault_code,
                 (unsigned long long)game_va(last_fault_address), (void *)(uintptr_t)last_fault_data);
    else if (r == GAME_PLACEMENT_FALSE)
        core_log("[core] get_placement returned false");
    return r == GAME_PLACEMENT_OK;
}

void log_placement(const char *label, const placement *p)
{
    // The world x and z are computed from the local position and the sector by the placement
    // helpers; y is logged as it is.
    core_log("[core] %s: local(%.3f, %.3f, %.3f) sector(%d, %d) -> world(%.3f, %.3f, %.3f) "
             "q(w=%.4f x=%.4f y=%.4f z=%.4f)",
             label, p->x, p->y, p->z, p->sector_x, p->sector_z, placement_world_x(p), (double)p->y,
             placement_world_z(p), p->qw, p->qx, p->qy, p->qz);
}
