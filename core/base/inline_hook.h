/* Inline hooks: a game routine's first bytes replaced by an absolute jump to a
 * stub of ours outside the core's image, which counts the thread in and
 * calls the detour; a trampoline runs the replaced bytes and jumps back, so
 * the detour can call the routine unchanged. Used by the draw and shadow
 * hooks (hooks.cpp) and the freight-row hook.
 *
 * Formats written to memory:
 *   absolute jump (14 bytes)  FF 25 00 00 00 00, then the u64 destination
 *                             (jmp through the 8 bytes after the instruction;
 *                             no register is touched, so RAX set by the
 *                             replaced bytes reaches the routine's body)
 *   patched target            the absolute jump to the block's stub, then
 *                             0xCC up to length
 *   hook block                8 KB of our own, one per routine for the life
 *                             of the process (HOOK_BLOCK_*):
 *     page 0, read and execute
 *       +0x000  trampoline: the saved bytes, then the absolute jump to
 *               target + length
 *       +0x040  stub: lock inc the count; load the detour; when it is 0,
 *               lock dec and jump to the trampoline (the routine as if not
 *               hooked); otherwise sub rsp 0x28, call it, lock dec, add rsp
 *               0x28, ret
 *       +0x080  the stub's unwind handler: lock dec the count when an
 *               unwind passes the stub's frame
 *       +0x0C0  the function table (registered with RtlAddFunctionTable,
 *               so an exception unwinds through both): the trampoline's
 *               entry, then the stub's
 *       +0x0E0  the stub's unwind data, with its handler
 *       +0x100  the trampoline's unwind data: the routine's own cut to the
 *               saved bytes (hook_prologue.h), so a fault in the copied
 *               prologue unwinds to the routine's caller as it would
 *               without the hook
 *     page 1, read and write
 *       +0x1000 tag "drovemark hook 2", u64 target at +0x1010, u64 detour at
 *               +0x1018 (0 while no core has the routine hooked), i32
 *               count at +0x1020 (threads inside the stub); a block tagged
 *               "drovemark hook 1" (an earlier build's, without the
 *               trampoline's entry) is never taken again
 *   The detours take at most four integer arguments: the stub passes the
 *   registers on and no stack argument.
 *
 * Other threads may be running the routine while it is patched. Every
 * other thread of the process is stopped around each write
 * (thread_freeze.h): one stopped inside the bytes being replaced goes on at
 * the same offset in the trampoline's copy of them (install), one inside the
 * trampoline's copy goes back to the routine (removal), so no thread carries
 * on in the middle of an instruction of the other bytes. The stop is waited
 * for at most HOOK_FREEZE_MS: an install whose threads did not all stop by
 * then changes nothing and is tried again later (the record says `later`,
 * the line is said once); a removal tries again within its one deadline. The first 16 bytes
 * (which hold the whole jump) still change in one locked 16-byte
 * compare-exchange, for a thread that could not be stopped (a line says so,
 * once); the target must be 16-byte aligned (a compiler's function entries
 * are). Bytes past the first 16 are never reached through the jump and are
 * written outside it.
 *
 * The saved bytes run at the trampoline's address: an install refuses
 * bytes with an operand or a branch relative to the instruction's own
 * address (they would reach somewhere else from there), a call (a thread
 * inside the called routine would return into the jump), the routine's end
 * before the last byte (the jump would overwrite what follows), and any it
 * cannot decode (hook_prologue_check), with a line naming the instruction.
 *
 * Why the stub: a thread can be past the jump but not yet counted, or come
 * through another program's hook that chained onto ours, at any time. Such a
 * thread only ever runs the stub and the trampoline, which stay for the life
 * of the game; it reaches the core's code only after the stub counted it.
 * Removal puts the bytes back and sets the detour to 0, for every hook it
 * removes, before it waits (one bounded wait for all of them) for the
 * counts to reach 0: from then on no thread is in or can enter the core's
 * detours, and the core may be unloaded. A core whose detour is still
 * running after the wait pins itself (it stays mapped until the game exits).
 * Blocks are noted in a named section (HOOK_BLOCKS_NAME) so the next core
 * takes the same block again instead of making one more a reload. Game
 * thread only, except the detours. */
#pragma once
#include <windows.h>
#include <stddef.h>
#include <stdint.h>
#include "base/detour_gate.h"

#define HOOK_JUMP_SIZE 14
#define HOOK_LENGTH_MIN 14
#define HOOK_LENGTH_MAX 32
#define HOOK_BLOCK_SIZE 0x2000
#define HOOK_BLOCK_STUB 0x40
#define HOOK_BLOCK_DATA 0x1000
#define HOOK_BLOCKS_NAME "Localdrovemark_hook_blocks_%lu"

typedef struct inline_hook {
    uint64_t target;     /* the patched routine; 0 while not installed (empty) */
    uint64_t trampoline; /* the hook block (its trampoline first); 0 until the
                            first install; set before the jump is written,
                            kept callable after removal */
    uint8_t saved[HOOK_LENGTH_MAX];
    uint64_t length;
    uint8_t later;       /* the last install could not stop the game's
                            threads in time: nothing changed, try again
                            (a removal clears it) */
} inline_hook;

/* Installs the hook; returns the trampoline, or 0 with nothing changed (the
 * record not empty, a length outside 14..32, a target not 16-byte aligned,
 * bytes that cannot be read or differ from expected, no memory, no write
 * access; the game's threads not all stopped in time, with `later` set;
 * with a line: bytes the trampoline cannot run, a routine whose unwind data
 * cannot be copied). A kept block whose trampoline holds these bytes and the
 * jump back (the record's own, or the one noted for the routine by an
 * earlier core) is taken again; otherwise a new one is made (the old one
 * stays callable). A routine that still jumps to such a block with no
 * detour set (a removal that could not stop the threads left it) is taken
 * over without a write. */
#define HOOK_FREEZE_MS 250
uint64_t hook_install_inline(inline_hook *h, uint64_t target, const uint8_t *expected, size_t length,
                             const void *detour);

/* Undoes hooks together (empty records are passed over) and empties their
 * records (the blocks stay). One deadline, HOOK_DRAIN_MS, for all of it:
 * first every routine's bytes go back and every detour goes to 0; then one
 * wait for the detours inside the gate and the threads inside every stub.
 * A hook whose stub still counts a thread at the end pins the core; a hook
 * whose jump is no longer there (another hook chained onto ours) leaves
 * the calls through it to go straight to the routine, as does a jump that
 * could not be taken out because the game's threads did not all stop by
 * the deadline (tried again until then; the record says `later`, and the
 * next install takes the jump over). Each logs a line naming the hook. A
 * detour inside the gate that no stub of these counts (another core's,
 * through a block of its own) is waited for but never pins this core.
 * True when every jump went back and nothing was inside at the end. At
 * most HOOK_REMOVE_MAX rows. */
#define HOOK_DRAIN_MS 1000
#define HOOK_REMOVE_MAX 4
typedef struct hook_removal {
    inline_hook *hook;
    const char *name; /* in the lines: "[core] <name> hook at ..." */
} hook_removal;
bool hook_remove_together(const hook_removal *rows, int count, detour_gate *gate);
/* The lines said once a core (threads that could not be suspended, a patch
 * put off) may be said again: the core's start. */
void hook_said_reset();

/* One hook alone. */
bool hook_remove(inline_hook *h, detour_gate *gate, const char *name);
