/* The game-memory access layer: the build check, page probes, guarded reads,
 * the last caught game fault, class checks, references on game objects, the
 * unit factory and the local truck. Game thread only. Offsets are those of
 * game build 1.61.3.1, from game_base.
 *
 * Index:
 *   facts       the game facts more than one floor uses
 *   unguarded   addresses, routines, slots, fields, arrays and bytes, for
 *               callers inside a guard; the render word
 *   guarded     the build check, probes, the probed and guarded reads and
 *               writes, taken pointers, a command's reads, guarded calls
 *   objects     the last fault, classes, references, units, the roots */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include "base/placement.h"

struct _EXCEPTION_POINTERS;

/* ---- facts ---- */

constexpr uint64_t GAME_PREFERRED_BASE = 0x140000000;

constexpr uint32_t GAME_OFF_BUILD_HASH = 0x2256940; /* 12 bytes of build hash text */
constexpr uint32_t GAME_OFF_CTRL = 0x36B8D70; /* u64 game_ctrl, null without a profile */
constexpr uint32_t GAME_OFF_FACTORY_INDEX = 0x273C848; /* u32 index of the unit factory, 4 = none */
constexpr uint32_t GAME_OFF_FACTORY_TABLE = 0x3688EB8; /* u64 factory pointers by index */
constexpr uint32_t GAME_OFF_TRAILER_ACTOR_VTABLE = 0x2288758;
constexpr uint32_t GAME_OFF_TRAILER_ACTOR_CLASS = 0x1E18250;
constexpr uint32_t GAME_CLASS_RECORD_CREATE = 0x08; /* class record + : u64 its create function (factory) -> unit */
constexpr uint32_t GAME_OFF_DESTROY = 0xFD290; /* destroys an object whose count reached 0 */
/* The game's getter of a setting object, (setting, arg) -> its value; the
 * shadow path calls it its light test, (light table, light) -> i32. */
constexpr uint32_t GAME_OFF_SETTING_GETTER = 0x1CD100;
constexpr uint32_t GAME_CTRL_PLAYER_BLOCK = 0x31B0; /* game_ctrl + this: u64 player block */
constexpr uint32_t GAME_PLAYER_LOCAL_TRUCK = 0x18; /* player block + this: u64 local truck */
constexpr uint32_t GAME_PLAYER_TRAILER = 0xC8; /* player block + this: u64 the player's trailer actor */
/* game_ctrl + this: u64 the camera manager, which the draw path calls its
 * render object; its u32 render word is set to 1 around the core's draws. */
constexpr uint32_t GAME_CTRL_CAMERA_MANAGER = 0x960;
constexpr uint32_t GAME_CAMERA_RENDER_WORD = 0x10; /* camera manager + this: u32 */
constexpr char GAME_BUILD_HASH[] = "da49adfbbbdb"; /* the prefix at GAME_OFF_BUILD_HASH */
constexpr char GAME_BUILD_VERSION[] = "1.61.3.1";   /* the build that hash names */
constexpr uint32_t GAME_TRAILER_ACTOR_SIZE = 4792;
constexpr uint32_t GAME_REF_WORD = 0x08; /* object + this: u32 reference word */
constexpr uint32_t GAME_REF_COUNT_MASK = 0x1FFFFFF; /* its count; GAME_REF_CORE_FLAG marks the core's */
constexpr uint32_t GAME_REF_CORE_FLAG = 0x20000000;
constexpr uint32_t GAME_FACTORY_COUNT = 4;
/* A list the game keeps as two words: u64 its data, then u64 its count at +this. */
constexpr uint32_t GAME_LIST_COUNT = 0x08;

/* ---- unguarded ---- */

/* An address as a pointer, for %p in log lines; the helpers below reach the
 * memory behind it. */
inline void *game_ptr(uint64_t address) { return (void *)(uintptr_t)address; }
/* game VA: an address as it would be at the game's preferred base. */
uint64_t game_va(uint64_t address);
/* The real address of a game VA. */
uint64_t game_from_va(uint64_t va);
/* game_base + offset. */
uint64_t game_addr(uint32_t offset);

/* Calling game code and reaching its fields, one way each: a routine at an
 * offset from game_base, a virtual slot by its index in the object's table,
 * a field of a type at an offset. Nothing is checked: a caller that may meet
 * a bad object calls them inside the guard (dm_guard.h). */
template <typename F> F game_fn(uint32_t offset) { return (F)(uintptr_t)game_addr(offset); }
/* The address of a table's entry for a slot, for a guarded read of it. */
inline uint64_t game_vslot_entry(uint64_t vtable, uint32_t index) { return vtable + 8ull * index; }
template <typename F> F game_vslot(uint64_t object, uint32_t index)
{
    uint64_t vtable = *(const volatile uint64_t *)(uintptr_t)object;
    return (F)(uintptr_t)(*(const volatile uint64_t *)(uintptr_t)game_vslot_entry(vtable, index));
}
template <typename T> T &game_field(uint64_t object, uint32_t offset) { return *(T *)(uintptr_t)(object + offset); }
/* The array of T that a pointer field of the object points to. */
template <typename T> T *game_array(uint64_t object, uint32_t offset)
{
    return (T *)(uintptr_t)game_field<uint64_t>(object, offset);
}
/* Bytes written to, read from and compared with game memory, and the text
 * at an address: unguarded like the helpers above. */
inline void game_bytes_write(uint64_t address, const void *bytes, size_t size)
{
    memcpy((void *)(uintptr_t)address, bytes, size);
}
inline void game_bytes_read(void *out, uint64_t address, size_t size)
{
    memcpy(out, (const void *)(uintptr_t)address, size);
}
inline bool game_bytes_equal(uint64_t address, const void *bytes, size_t size)
{
    return memcmp((const void *)(uintptr_t)address, bytes, size) == 0;
}
inline const char *game_chars(uint64_t address) { return (const char *)(uintptr_t)address; }

/* The camera manager's render word, set to 1 around the core's own draws:
 * game_render_word_set (inside the draw's guard) saves it and sets it, a
 * null manager sets nothing; game_render_word_restore puts the saved value
 * back under a guard of its own, on every path a fault's included, and is
 * false when that write faulted. */
struct game_render_word {
    volatile uint64_t manager; /* 0 until set */
    volatile uint32_t saved;
};
void game_render_word_set(game_render_word *w, uint64_t manager);
bool game_render_word_restore(game_render_word *w);

/* ---- guarded ---- */

/* -1 not yet known, 0 another build, 1 the supported build. */
extern int game_build_state;
bool game_build_ok();
void game_build_report();

/* True when every byte of [address, address + size) lies in committed pages
 * that are readable and neither PAGE_NOACCESS nor PAGE_GUARD. Touches nothing. */
bool probe_read(uint64_t address, size_t size);

/* Copies under a structured-exception guard; a fault returns false and leaves
 * out unwritten. No probe is made first, so a guard page is touched: the
 * probed family below is the one for game memory. */
bool safe_read_u8(uint64_t address, uint8_t *out);
bool safe_read_u64(uint64_t address, uint64_t *out);

/* The probed and guarded read family, for every read of game memory: the
 * bytes are probed first (so a guard page is never touched), then copied
 * under the guard (so a page that changes in between cannot crash the game).
 * game_copy_guarded: false when the bytes are not all readable (out
 * untouched) or the copy faults (out partly written). */
bool game_copy_guarded(void *out, uint64_t address, size_t size);
template <typename T> bool game_read_guarded(uint64_t address, T *out)
{
    T value;
    if (!game_copy_guarded(&value, address, sizeof value))
        return false;
    *out = value;
    return true;
}
/* The same read as a value: 0 when unreadable. */
template <typename T> T game_read_guarded_or_zero(uint64_t address)
{
    T value = 0;
    game_read_guarded(address, &value);
    return value;
}
/* The two words the vehicle code reads most, the same way. */
inline uint64_t game_u64_guarded(uint64_t address) { return game_read_guarded_or_zero<uint64_t>(address); }
inline uint32_t game_u32_guarded(uint64_t address) { return game_read_guarded_or_zero<uint32_t>(address); }
/* A game pointer probed when it is taken, not on every read: the first time
 * a value is seen, and again each time it changes, its first size bytes are
 * probed (and probed again each call while they were unreadable); once
 * readable and while it stays the same, the caller reads through it with
 * plain loads inside its one guard, whose fault path covers memory that
 * goes away under a pointer it still holds. */
struct game_taken {
    uint64_t pointer; /* the value last taken, 0 none */
    uint8_t readable; /* the probe's verdict on it */
};
/* The pointer when its bytes were readable when it was taken, else 0. */
uint64_t game_take(game_taken *taken, uint64_t pointer, size_t size);
/* Copies under the guard without a probe, for memory probed when its
 * pointer was taken; false when the copy faults (out partly written). */
bool game_copy_unprobed(void *out, uint64_t address, size_t size);
/* A global of the game's image (always mapped while the game runs), read
 * under the guard without a probe; 0 when it faults. */
template <typename T> T game_image_value(uint32_t offset)
{
    T value = 0;
    if (!game_copy_unprobed(&value, game_addr(offset), sizeof value))
        return 0;
    return value;
}
/* The NUL-terminated text at the address, cut to size - 1 bytes and at the
 * first byte that cannot be read; false when not even the first byte can. */
bool game_read_guarded_text(uint64_t address, char *out, size_t size);

/* Writes the bytes to a game address under the guard (no probe: a write
 * goes where the game's own objects are); false on a fault. */
bool game_write_guarded(uint64_t address, const void *bytes, size_t size);
template <typename T> bool game_write_guarded(uint64_t address, T value)
{
    return game_write_guarded(address, &value, sizeof value);
}

/* Reads and writes inside a command that runs under one fault guard (damage,
 * gps, jobs): a value that cannot be read ends the command the way a fault
 * would, without touching the page. The read is the probed and guarded one
 * above, so a guard page is never touched; the end is an access violation
 * raised with the address, caught by the command's guard. */
[[noreturn]] void game_raise_unreadable(uint64_t address);
template <typename T> T game_read_or_fault(uint64_t address)
{
    T value = 0;
    if (!game_read_guarded(address, &value))
        game_raise_unreadable(address);
    return value;
}
inline void game_copy_or_fault(void *out, uint64_t address, size_t size)
{
    if (!game_copy_guarded(out, address, size))
        game_raise_unreadable(address);
}
/* A value written where the bytes are readable (never a guard page); a page
 * that is not writable faults into the command's guard. */
template <typename T> void game_write_or_fault(uint64_t address, T value)
{
    if (!probe_read(address, sizeof(T)))
        game_raise_unreadable(address);
    game_field<volatile T>(address, 0) = value;
}

/* A virtual slot of an object that may be bad, called under the guard (the
 * fault recorded as below): the object's table and the slot are read with
 * the probed reads first. GAME_CALL_UNREADABLE when the object, its table or
 * the slot cannot be read or the slot is empty; GAME_CALL_FAULTED when the
 * call faulted; GAME_CALL_OK with *result set. */
enum game_call_result { GAME_CALL_OK, GAME_CALL_UNREADABLE, GAME_CALL_FAULTED };
/* thunk(ctx) under the guard with fault_record_filter; false when it faulted. */
bool game_call_guarded(void (*thunk)(void *), void *ctx);
template <typename R, typename... A> int game_vslot_guarded(uint64_t object, uint32_t index, R *result, A... args)
{
    uint64_t vtable = 0, fn = 0;
    if (!object || !game_read_guarded(object, &vtable) || !vtable ||
        !game_read_guarded(game_vslot_entry(vtable, index), &fn) || !fn)
        return GAME_CALL_UNREADABLE;
    auto body = [&] { *result = ((R(*)(uint64_t, A...))(uintptr_t)fn)(object, args...); };
    return game_call_guarded([](void *c) { (*(decltype(body) *)c)(); }, &body) ? GAME_CALL_OK : GAME_CALL_FAULTED;
}

/* ---- objects ---- */

/* The last caught game fault. */
extern uint32_t last_fault_code;
extern uint64_t last_fault_address;
extern uint64_t last_fault_data;
/* Records the fault in last_fault and runs the handler. */
long fault_record_filter(struct _EXCEPTION_POINTERS *pointers, void *ctx);

/* The class's name copied into out (cut to fit, and at an unreadable byte),
 * "?" when a hop is null or unreadable; returns out. */
const char *game_class_name(uint64_t class_object, char *out, size_t size);
/* The object's class through its get-class virtual (slot 5), its table read
 * guarded and the call made under the guard (a fault fills last_fault); 0
 * when unreadable or faulted. */
constexpr uint32_t GAME_VSLOT_GET_CLASS = 5;
constexpr uint32_t GAME_VSLOT_RELEASE = 1; /* the slot game_release calls before it drops the count */
constexpr uint32_t GAME_CLASS_PARENT = 0x18; /* class + this: u64 parent class */
constexpr uint32_t GAME_CLASS_CHAIN_MAX = 16; /* classes looked at: the class and 15 parents */
uint64_t game_object_class(uint64_t object);
/* True when the class or one of its parents (read guarded) is target; at
 * most GAME_CLASS_CHAIN_MAX classes are looked at. */
bool game_class_reaches(uint64_t class_object, uint64_t target);
bool game_is_trailer_actor(uint64_t object);

/* The first reference the core takes on an object it made: flag, then +1. */
void game_take_ref(uint64_t object);
/* One more reference without the flag: +1. */
void game_add_ref(uint64_t object);
/* Virtual slot 1, then -1 on the reference word; count 0 goes to the game's
 * destroy function. */
void game_release(uint64_t object);

/* A new unit of the class whose record is at the offset from game_base, or 0. */
uint64_t game_create_unit(uint32_t class_record);

/* game_ctrl, a global of the image read under the guard: 0 while no
 * profile is loaded or when unreadable. */
uint64_t game_ctrl_guarded();

/* A vehicle's or trailer's get_placement (virtual slot 29), its table read
 * guarded and the call made under the guard (a fault fills
 * last_fault). out is written only on GAME_PLACEMENT_OK. Logs nothing. */
constexpr uint32_t GAME_VSLOT_GET_PLACEMENT = 29;
enum { GAME_PLACEMENT_OK = 1, GAME_PLACEMENT_FALSE = 0, GAME_PLACEMENT_UNREADABLE = -1, GAME_PLACEMENT_FAULTED = -2 };
int game_object_placement(uint64_t object, placement *out);

/* game_ctrl -> player block (-> local truck), each object probed when it
 * is taken and read under the guard; 0 at a null or unreadable link. */
uint64_t game_player_block_guarded();
uint64_t game_local_truck();
bool local_truck_placement(placement *out);
void log_placement(const char *label, const placement *p);
