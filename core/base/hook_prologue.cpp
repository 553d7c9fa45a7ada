// What a hook may copy of a prologue, and the trampoline's unwind data (see
// hook_prologue.h).
//
// Index of this file:
//   the opcode tables    how the bytes after each opcode run
//   hook_prologue_check  one instruction after the other
//   hook_unwind_copy     the routine's codes cut to the copied bytes
#include "base/hook_prologue.h"
#include <string.h>

namespace {

/* ---- the opcode tables ---- */

/* How an instruction runs on after its opcode. "z" is 2 bytes with the
 * operand-size prefix (0x66), else 4. */
enum operands : uint8_t {
    UNKNOWN,
    PLAIN,       /* nothing more */
    MODRM,       /* ModRM, then SIB and displacement as it says */
    MODRM_IMM8,  /* ModRM..., then 1 byte */
    MODRM_IMMZ,  /* ModRM..., then z bytes */
    MODRM_TEST,  /* F6 / F7: ModRM..., then 1 / z bytes for /0 and /1 only */
    IMM8,
    IMMZ,
    IMMV,        /* mov r, imm: 8 bytes with REX.W, else z */
    REL8,        /* a branch relative to the next instruction */
    REL32,
};

operands one_byte(uint8_t op)
{
    if (op < 0x40) {
        // The eight arithmetic groups: r/m forms, then AL, imm8 and eAX, immz;
        // 0x?6, 0x?7 and the segment prefixes are not valid or not expected.
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return MODRM;
        case 4: return IMM8;
        case 5: return IMMZ;
        default: return UNKNOWN;
        }
    }
    if (op >= 0x50 && op <= 0x5F) // push, pop
        return PLAIN;
    if (op >= 0x70 && op <= 0x7F) // jcc rel8
        return REL8;
    if (op >= 0x84 && op <= 0x8B) // test, xchg, mov
        return MODRM;
    if (op >= 0x90 && op <= 0x99) // nop, xchg with eAX, cbw, cwd
        return PLAIN;
    if (op >= 0xB0 && op <= 0xB7)
        return IMM8;
    if (op >= 0xB8 && op <= 0xBF)
        return IMMV;
    if (op >= 0xD0 && op <= 0xD3) // shifts
        return MODRM;
    if (op >= 0xE0 && op <= 0xE3) // loop, jrcxz
        return REL8;
    switch (op) {
    case 0x63: return MODRM;      // movsxd
    case 0x68: return IMMZ;       // push imm
    case 0x69: return MODRM_IMMZ; // imul
    case 0x6A: return IMM8;
    case 0x6B: return MODRM_IMM8;
    case 0x80: return MODRM_IMM8;
    case 0x81: return MODRM_IMMZ;
    case 0x83: return MODRM_IMM8;
    case 0x8D: return MODRM;      // lea
    case 0x8F: return MODRM;      // pop r/m
    case 0xA8: return IMM8;
    case 0xA9: return IMMZ;
    case 0xC0: case 0xC1: return MODRM_IMM8;
    case 0xC3: return PLAIN;      // ret
    case 0xC6: return MODRM_IMM8;
    case 0xC7: return MODRM_IMMZ;
    case 0xCC: return PLAIN;      // int3
    case 0xE8: case 0xE9: return REL32;
    case 0xEB: return REL8;
    case 0xF6: case 0xF7: return MODRM_TEST;
    case 0xFE: case 0xFF: return MODRM; // inc, dec, call and jmp through r/m, push r/m
    default: return UNKNOWN;
    }
}

/* After 0x0F: the moves and arithmetic a prologue may hold (SSE saves,
 * cmov, movzx, movsx, the long nop) and the long conditional jumps. */
operands two_byte(uint8_t op)
{
    if (op >= 0x80 && op <= 0x8F)
        return REL32;
    if ((op >= 0x10 && op <= 0x17) || op == 0x1F || op == 0x28 || op == 0x29 || op == 0x2E || op == 0x2F ||
        (op >= 0x40 && op <= 0x4F) || (op >= 0x51 && op <= 0x5F) || op == 0x6E || op == 0x6F || op == 0x7E ||
        op == 0x7F || op == 0xAF || op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF || op == 0xD6 ||
        op == 0xEF)
        return MODRM;
    return UNKNOWN;
}

/* The bytes of ModRM, SIB and displacement at p (left bytes there); 0 when
 * they run past it. */
size_t modrm_size(const uint8_t *p, size_t left, bool *rip_relative)
{
    if (left < 1)
        return 0;
    uint8_t mod = p[0] >> 6, rm = p[0] & 7;
    size_t n = 1;
    if (mod != 3) {
        if (rm == 4) {
            if (left < 2)
                return 0;
            n++;
            if (mod == 0 && (p[1] & 7) == 5)
                n += 4; // SIB without a base: an absolute disp32
        } else if (mod == 0 && rm == 5) {
            *rip_relative = true;
            n += 4;
        }
        n += mod == 1 ? 1 : mod == 2 ? 4 : 0;
    }
    return n <= left ? n : 0;
}

} // namespace

/* ---- hook_prologue_check ---- */

hook_prologue_verdict hook_prologue_check(const uint8_t *bytes, size_t length)
{
    size_t at = 0;
    while (at < length) {
        hook_prologue_verdict v = { HOOK_PROLOGUE_UNKNOWN, (unsigned)at };
        size_t i = at;
        bool size16 = false, wide = false;
        // Legacy prefixes (operand size, lock, rep, fs and gs), then REX.
        while (i < length && (bytes[i] == 0x66 || bytes[i] == 0xF0 || bytes[i] == 0xF2 || bytes[i] == 0xF3 ||
                              bytes[i] == 0x64 || bytes[i] == 0x65)) {
            size16 |= bytes[i] == 0x66;
            i++;
        }
        if (i < length && (bytes[i] & 0xF0) == 0x40) {
            wide = (bytes[i] & 0x08) != 0;
            i++;
        }
        if (i >= length) {
            v.problem = HOOK_PROLOGUE_CUT;
            return v;
        }
        operands kind;
        uint8_t op = bytes[i++];
        bool two_bytes = op == 0x0F;
        if (two_bytes) {
            if (i >= length) {
                v.problem = HOOK_PROLOGUE_CUT;
                return v;
            }
            kind = two_byte(bytes[i++]);
        } else {
            kind = one_byte(op);
        }
        size_t z = size16 ? 2 : 4, rest = 0;
        bool rip = false;
        uint8_t reg = 0;
        switch (kind) {
        case UNKNOWN:
            return v;
        case REL8:
        case REL32:
            v.problem = HOOK_PROLOGUE_BRANCH;
            return v;
        case PLAIN: rest = 0; break;
        case IMM8: rest = 1; break;
        case IMMZ: rest = z; break;
        case IMMV: rest = wide ? 8 : z; break;
        case MODRM:
        case MODRM_IMM8:
        case MODRM_IMMZ:
        case MODRM_TEST: {
            size_t m = modrm_size(bytes + i, length - i, &rip);
            if (rip) {
                v.problem = HOOK_PROLOGUE_RIP_RELATIVE;
                return v;
            }
            if (!m) {
                v.problem = HOOK_PROLOGUE_CUT;
                return v;
            }
            reg = (bytes[i] >> 3) & 7;
            rest = m;
            if (kind == MODRM_IMM8)
                rest += 1;
            else if (kind == MODRM_IMMZ)
                rest += z;
            else if (kind == MODRM_TEST && reg <= 1)
                rest += op == 0xF6 ? 1 : z;
            break;
        }
        }
        if (rest > length - i) {
            v.problem = HOOK_PROLOGUE_CUT;
            return v;
        }
        // A call returns to the byte after it, which the jump may cover; an
        // instruction after which the routine does not go on (ret, int3, a
        // jump through r/m) ends it, and bytes after it are not its own.
        bool through_rm = !two_bytes && op == 0xFF;
        if (through_rm && (reg == 2 || reg == 3)) {
            v.problem = HOOK_PROLOGUE_CALL;
            return v;
        }
        bool ends = !two_bytes && (op == 0xC3 || op == 0xCC || (through_rm && (reg == 4 || reg == 5)));
        if (ends && i + rest < length) {
            v.problem = HOOK_PROLOGUE_END;
            return v;
        }
        at = i + rest;
    }
    return hook_prologue_verdict{ HOOK_PROLOGUE_OK, (unsigned)length };
}

const char *hook_prologue_problem_text(int problem)
{
    switch (problem) {
    case HOOK_PROLOGUE_OK: return "nothing";
    case HOOK_PROLOGUE_RIP_RELATIVE: return "a RIP-relative operand";
    case HOOK_PROLOGUE_BRANCH: return "a relative branch";
    case HOOK_PROLOGUE_CUT: return "an instruction cut by the hook's length";
    case HOOK_PROLOGUE_CALL: return "a call";
    case HOOK_PROLOGUE_END: return "the routine's end";
    default: return "an instruction the check does not know";
    }
}

/* ---- hook_unwind_copy ---- */

namespace {

/* The slots an operation takes; 0 for one that is not copied. */
unsigned slots_of(unsigned op, unsigned info, unsigned version)
{
    switch (op) {
    case 0: case 2: case 3: return 1;
    case 1: return info == 0 ? 2 : 3;
    case 4: case 8: return 2;
    case 5: case 9: return 3;
    case 6: return version == 2 ? 2 : 0;
    default: return 0;
    }
}

} // namespace

size_t hook_unwind_copy(const uint8_t *info, size_t size, size_t length, uint8_t *out, size_t out_size)
{
    if (size < 4 || out_size < 4)
        return 0;
    unsigned version = info[0] & 7, flags = info[0] >> 3, count = info[2];
    if ((version != 1 && version != 2) || (flags & 4) || hook_unwind_size(info) > size)
        return 0;
    size_t n = 4;
    unsigned kept = 0;
    bool frame_set = false;
    for (unsigned i = 0; i < count;) {
        const uint8_t *slot = info + 4 + 2 * i;
        unsigned op = slot[1] & 15, slots = slots_of(op, slot[1] >> 4, version);
        if (!slots || i + slots > count)
            return 0;
        bool epilogue = version == 2 && op == 6;
        if (!epilogue && slot[0] <= length) {
            if (n + 2 * slots > out_size)
                return 0;
            memcpy(out + n, slot, 2 * slots);
            n += 2 * slots;
            kept += slots;
            frame_set |= op == 3;
        }
        i += slots;
    }
    if (kept % 2) {
        if (n + 2 > out_size)
            return 0;
        out[n++] = 0;
        out[n++] = 0;
    }
    out[0] = 1;
    out[1] = info[1] < length ? info[1] : (uint8_t)length;
    out[2] = (uint8_t)kept;
    out[3] = frame_set ? info[3] : 0;
    return n;
}

size_t hook_unwind_leaf(uint8_t *out, size_t out_size)
{
    if (out_size < 4)
        return 0;
    memset(out, 0, 4);
    out[0] = 1;
    return 4;
}
