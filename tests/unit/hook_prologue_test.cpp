// What a hook may copy of a routine's first bytes, and the trampoline's
// unwind data cut from the routine's own: byte patterns and unwind data
// written by hand.
#include <gtest/gtest.h>
#include <vector>
#include "base/hook_prologue.h"

namespace {

typedef std::vector<uint8_t> bytes;

TEST(hook_prologue, CopiedInstructionsAreCheckedOneByOne)
{
    struct {
        const char *name;
        bytes code;
        int problem;
        unsigned at;
    } cases[] = {
        // The game's routines as hooked, and a routine of the hook tests.
        { "draw", { 0x48, 0x89, 0x74, 0x24, 0x20, 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0x42, 0x18 },
          HOOK_PROLOGUE_OK, 14 },
        { "shadow", { 0x40, 0x55, 0x56, 0x41, 0x56, 0x48, 0x83, 0xEC, 0x30, 0x48, 0x8B, 0xE9, 0x4D, 0x8B, 0xF0 },
          HOOK_PROLOGUE_OK, 15 },
        { "freight row",
          { 0x48, 0x89, 0x54, 0x24, 0x10, 0x55, 0x41, 0x54, 0x48, 0x8D, 0xAC, 0x24, 0xA8, 0xEE, 0xFF, 0xFF },
          HOOK_PROLOGUE_OK, 16 },
        { "lea, add, add, nops", { 0x48, 0x8D, 0x04, 0x51, 0x4C, 0x01, 0xC0, 0x4C, 0x01, 0xC8, 0x90, 0x90, 0x90, 0x90 },
          HOOK_PROLOGUE_OK, 14 },
        // Immediates by prefix: mov rax, imm64; sub sp, imm16; mov eax, imm32;
        // test byte [rcx+4], imm8; a two-byte nop; mov rax, gs:[0x30].
        { "immediates", { 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7, 8, 0x66, 0x81, 0xEC, 0x20, 0x00, 0xB8, 1, 2, 3, 4,
                          0xF6, 0x41, 0x04, 0x06, 0x66, 0x90 },
          HOOK_PROLOGUE_OK, 26 },
        { "an absolute address", { 0x65, 0x48, 0x8B, 0x04, 0x25, 0x30, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90 },
          HOOK_PROLOGUE_OK, 14 },
        // A SIB without a base takes a 4-byte displacement, here holding an
        // E8 byte (a relative call if it were read as an opcode):
        // mov eax, [rcx*4+0xE8].
        { "a displacement after a SIB without a base", { 0x8B, 0x04, 0x8D, 0xE8, 0, 0, 0, 0x90, 0x90, 0x90, 0x90, 0x90,
                                                         0x90, 0x90 },
          HOOK_PROLOGUE_OK, 14 },
        // The longest hook, whole instructions to its last byte.
        { "32 bytes", { 0x48, 0x8D, 0x04, 0x51, 0x4C, 0x01, 0xC0, 0x4C, 0x01, 0xC8, 0x66, 0x90, 0x48, 0x83, 0xC0, 0x05,
                        0x90, 0x48, 0x83, 0xE8, 0x05, 0x48, 0x83, 0xC0, 0x07, 0x48, 0x83, 0xE8, 0x07, 0x0F, 0x1F, 0x00 },
          HOOK_PROLOGUE_OK, 32 },
        { "32 bytes, the last instruction cut",
          { 0x48, 0x8D, 0x04, 0x51, 0x4C, 0x01, 0xC0, 0x4C, 0x01, 0xC8, 0x66, 0x90, 0x48, 0x83, 0xC0, 0x05, 0x90, 0x48,
            0x83, 0xE8, 0x05, 0x48, 0x83, 0xC0, 0x07, 0x48, 0x83, 0xE8, 0x07, 0x90, 0x0F, 0x1F },
          HOOK_PROLOGUE_CUT, 30 },
        { "SSE save and movzx", { 0x0F, 0x29, 0x74, 0x24, 0x20, 0x0F, 0xB6, 0xC1, 0x48, 0x0F, 0x4F, 0xC1, 0x90, 0x90 },
          HOOK_PROLOGUE_OK, 14 },
        // Operands relative to the instruction's own address.
        { "mov rax, [rip+x]", { 0x48, 0x8B, 0x05, 0, 0x10, 0, 0 }, HOOK_PROLOGUE_RIP_RELATIVE, 0 },
        { "after a push: lea rcx, [rip+x]", { 0x55, 0x48, 0x8D, 0x0D, 0, 0x10, 0, 0 }, HOOK_PROLOGUE_RIP_RELATIVE, 1 },
        { "cmp byte [rip+x], 0", { 0x90, 0x90, 0x80, 0x3D, 0, 0x10, 0, 0, 0 }, HOOK_PROLOGUE_RIP_RELATIVE, 2 },
        { "jmp [rip+0] (an absolute jump)", { 0xFF, 0x25, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8 },
          HOOK_PROLOGUE_RIP_RELATIVE, 0 },
        // Branches relative to it.
        { "call rel32", { 0x57, 0xE8, 0, 0, 0, 0 }, HOOK_PROLOGUE_BRANCH, 1 },
        { "jmp rel32", { 0xE9, 0, 0, 0, 0 }, HOOK_PROLOGUE_BRANCH, 0 },
        { "jmp rel8", { 0x90, 0xEB, 0x05 }, HOOK_PROLOGUE_BRANCH, 1 },
        { "jz rel8", { 0x48, 0x85, 0xC9, 0x74, 0x05 }, HOOK_PROLOGUE_BRANCH, 3 },
        { "jz rel32", { 0x0F, 0x84, 0, 0, 0, 0 }, HOOK_PROLOGUE_BRANCH, 0 },
        { "loop", { 0xE2, 0xFE }, HOOK_PROLOGUE_BRANCH, 0 },
        { "jrcxz", { 0x90, 0xE3, 0x02 }, HOOK_PROLOGUE_BRANCH, 1 },
        // A call through r/m: a thread inside the called routine returns to
        // the byte after it, which the jump may cover.
        { "call rax", { 0x48, 0x89, 0xC8, 0xFF, 0xD0, 0x90, 0x90 }, HOOK_PROLOGUE_CALL, 3 },
        { "call r11", { 0x41, 0xFF, 0xD3 }, HOOK_PROLOGUE_CALL, 0 },
        { "call [rax+8]", { 0x90, 0xFF, 0x50, 0x08 }, HOOK_PROLOGUE_CALL, 1 },
        { "call far [rax]", { 0xFF, 0x18 }, HOOK_PROLOGUE_CALL, 0 },
        { "call [rip+x] (RIP-relative first)", { 0xFF, 0x15, 0, 0, 0, 0 }, HOOK_PROLOGUE_RIP_RELATIVE, 0 },
        // The routine's end before the last byte: what follows is not its own.
        { "ret before the end", { 0x48, 0x8D, 0x04, 0x51, 0xC3, 0x90, 0x90 }, HOOK_PROLOGUE_END, 4 },
        { "int3 before the end", { 0x90, 0xCC, 0x90 }, HOOK_PROLOGUE_END, 1 },
        { "jmp rax before the end", { 0xFF, 0xE0, 0x90 }, HOOK_PROLOGUE_END, 0 },
        { "jmp [rax] before the end", { 0x90, 0xFF, 0x20, 0x90 }, HOOK_PROLOGUE_END, 1 },
        // ... and at the last byte, where nothing after it is copied.
        { "ret as the last byte", { 0x48, 0x8D, 0x04, 0x51, 0xC3 }, HOOK_PROLOGUE_OK, 5 },
        { "jmp rax ending the bytes", { 0x90, 0xFF, 0xE0 }, HOOK_PROLOGUE_OK, 3 },
        { "push [rax] and inc [rax] through r/m", { 0xFF, 0x30, 0xFF, 0x00 }, HOOK_PROLOGUE_OK, 4 },
        // What cannot be vouched for.
        { "syscall", { 0x90, 0x0F, 0x05 }, HOOK_PROLOGUE_UNKNOWN, 1 },
        { "an x87 store", { 0xD9, 0x1C, 0x24 }, HOOK_PROLOGUE_UNKNOWN, 0 },
        { "address-size prefix", { 0x67, 0x8B, 0x05, 0, 0, 0, 0 }, HOOK_PROLOGUE_UNKNOWN, 0 },
        // Instructions cut by the length.
        { "mov rax, imm64 cut", { 0x90, 0x48, 0xB8, 1, 2, 3, 4, 5, 6, 7 }, HOOK_PROLOGUE_CUT, 1 },
        { "sub rsp, imm8 cut", { 0x48, 0x83, 0xEC }, HOOK_PROLOGUE_CUT, 0 },
        { "a SIB cut", { 0x48, 0x89, 0x74 }, HOOK_PROLOGUE_CUT, 0 },
        { "a REX alone", { 0x90, 0x48 }, HOOK_PROLOGUE_CUT, 1 },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        hook_prologue_verdict v = hook_prologue_check(c.code.data(), c.code.size());
        EXPECT_EQ(v.problem, c.problem) << hook_prologue_problem_text(v.problem);
        EXPECT_EQ(v.at, c.at);
    }
}

TEST(hook_prologue, TheTrampolinesUnwindIsTheRoutinesCutToTheCopiedBytes)
{
    // The simulated game's draw routine: prologue 18 bytes, codes at 18 (sub
    // rsp, 0x30), 10 (sub rsp, 0x20), 6 (push rdi), 5 (rsi saved at + 0x78).
    const bytes draw = { 0x01, 18, 5, 0x00, 18, 0x52, 10, 0x32, 6, 0x70, 5, 0x64, 0x0F, 0x00, 0, 0 };
    struct {
        const char *name;
        bytes info;
        size_t length;
        bytes want; /* empty: refused */
    } cases[] = {
        { "draw, 14 bytes copied", draw, 14, { 0x01, 14, 4, 0x00, 10, 0x32, 6, 0x70, 5, 0x64, 0x0F, 0x00 } },
        { "draw, 23 bytes copied", draw, 23,
          { 0x01, 18, 5, 0x00, 18, 0x52, 10, 0x32, 6, 0x70, 5, 0x64, 0x0F, 0x00, 0, 0 } },
        { "shadow, 15: every code", { 0x01, 9, 4, 0x00, 9, 0x52, 5, 0xE0, 3, 0x60, 2, 0x50 }, 15,
          { 0x01, 9, 4, 0x00, 9, 0x52, 5, 0xE0, 3, 0x60, 2, 0x50 } },
        { "freight row, 16 bytes copied", { 0x01, 20, 3, 0x00, 20, 0x42, 8, 0xC0, 6, 0x50, 0, 0 }, 16,
          { 0x01, 16, 2, 0x00, 8, 0xC0, 6, 0x50 } },
        { "push rdi, sub rsp 0x20: every code", { 0x01, 5, 2, 0x00, 5, 0x32, 1, 0x70 }, 14,
          { 0x01, 5, 2, 0x00, 5, 0x32, 1, 0x70 } },
        // A code whose instruction ends exactly at the hook's length is one
        // of the copied bytes': kept; one a byte further is not.
        { "a code ending at the length kept", { 0x01, 14, 2, 0x00, 14, 0x32, 1, 0x70 }, 14,
          { 0x01, 14, 2, 0x00, 14, 0x32, 1, 0x70 } },
        { "a code ending a byte past the length dropped", { 0x01, 15, 2, 0x00, 15, 0x32, 1, 0x70 }, 14,
          { 0x01, 14, 1, 0x00, 1, 0x70, 0, 0 } },
        // Handlers are dropped: the copied prologue is inside no scope.
        { "an exception and an unwind handler dropped", { 0x19, 1, 1, 0x00, 1, 0x50, 0, 0, 0x34, 0x12, 0, 0 }, 14,
          { 0x01, 1, 1, 0x00, 1, 0x50, 0, 0 } },
        { "a large allocation in 2 and 3 slots",
          { 0x01, 16, 6, 0x00, 16, 0x11, 0x00, 0x10, 0x00, 0x00, 8, 0x01, 0x00, 0x02, 1, 0x50 }, 14,
          { 0x01, 14, 3, 0x00, 8, 0x01, 0x00, 0x02, 1, 0x50, 0, 0 } },
        { "the frame register kept with its setting", { 0x01, 8, 3, 0x35, 8, 0x03, 4, 0x32, 1, 0x50, 0, 0 }, 14,
          { 0x01, 8, 3, 0x35, 8, 0x03, 4, 0x32, 1, 0x50, 0, 0 } },
        { "the frame register dropped with its setting", { 0x01, 16, 3, 0x35, 16, 0x03, 4, 0x32, 1, 0x50, 0, 0 },
          14, { 0x01, 14, 2, 0x00, 4, 0x32, 1, 0x50 } },
        { "version 2: epilogue marks dropped", { 0x02, 5, 4, 0x00, 1, 0x06, 0, 0, 5, 0x32, 1, 0x70 }, 14,
          { 0x01, 5, 2, 0x00, 5, 0x32, 1, 0x70 } },
        { "chained", { 0x21, 5, 2, 0x00, 5, 0x32, 1, 0x70, 0, 0, 0, 0 }, 14, {} },
        { "version 3", { 0x03, 5, 2, 0x00, 5, 0x32, 1, 0x70 }, 14, {} },
        { "a machine frame", { 0x01, 1, 1, 0x00, 1, 0x0A, 0, 0 }, 14, {} },
        { "version 1's old XMM save", { 0x01, 9, 2, 0x00, 9, 0x66, 0x02, 0x00 }, 14, {} },
        { "slots past the data", { 0x01, 5, 3, 0x00, 5, 0x32, 1, 0x70 }, 14, {} },
        { "a save cut by the count", { 0x01, 5, 1, 0x00, 5, 0x64 }, 14, {} },
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[HOOK_UNWIND_MAX];
        size_t n = hook_unwind_copy(c.info.data(), c.info.size(), c.length, out, sizeof out);
        EXPECT_EQ(bytes(out, out + n), c.want);
    }
    // A routine without unwind data is a leaf: so is its trampoline.
    uint8_t out[HOOK_UNWIND_MAX];
    size_t n = hook_unwind_leaf(out, sizeof out);
    EXPECT_EQ(bytes(out, out + n), (bytes{ 0x01, 0, 0, 0 }));
    // More codes than the room given.
    EXPECT_EQ(hook_unwind_copy(draw.data(), draw.size(), 14, out, 8), 0u);
}

} // namespace
