/* The inline hook called directly: the core's sources linked into this
 * simulated game, started with a host API of the test's own, and routines
 * of the test's own (hooks_layer_test.cpp, hooks_freeze_test.cpp). */
#pragma once
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include "runtime_fixture.h"
#include "log_capture.h"
#include "sim/sim_draw.h"
#include "base/core.h"
#include "base/detour_gate.h"
#include "base/inline_hook.h"

extern "C" int32_t dm_core_init(const dm_host_api *api);
extern "C" void dm_core_shutdown(void);

namespace hook_fx {

/* Calls of VirtualAlloc and VirtualProtect made through this game's imports
 * (the core's sources linked here use them). */
inline LONG allocs, protects;
inline void *(WINAPI *real_alloc)(void *, SIZE_T, DWORD, DWORD);
inline BOOL(WINAPI *real_protect)(void *, SIZE_T, DWORD, DWORD *);
inline void *WINAPI counting_alloc(void *a, SIZE_T n, DWORD t, DWORD p)
{
    InterlockedIncrement(&allocs);
    return real_alloc(a, n, t, p);
}
inline BOOL WINAPI counting_protect(void *a, SIZE_T n, DWORD p, DWORD *old)
{
    InterlockedIncrement(&protects);
    return real_protect(a, n, p, old);
}

inline uint64_t detour_marker(uint64_t, uint64_t, uint64_t, uint64_t) { return 0; }

class hook_layer : public ::testing::Test {
protected:
    std::string base;
    dm_host_api api {};
    sim::draw_world world {};
    uint8_t *draw = nullptr, *shadow = nullptr;

    void SetUp() override
    {
        sim::game_reset();
        sim::set_build_hash();
        sim::game_player_create();
        world = sim::draw_install();
        sim::draw_uninstall(); // nothing runs the routines here
        draw = sim::game_at(sim::off::draw_routine);
        shadow = sim::game_at(sim::off::shadow_routine);
        forget_noted_blocks();
        base = fx::test_out_dir() + "\\";
        api = { 24, 1, fx::capture_log, base.c_str() };
        fx::captured_clear();
        ASSERT_EQ(dm_core_init(&api), 1);
        HMODULE exe = GetModuleHandleA(nullptr);
        real_alloc = (decltype(real_alloc))sim::patch_import(exe, "kernel32.dll", "VirtualAlloc", (void *)counting_alloc);
        real_protect = (decltype(real_protect))sim::patch_import(exe, "kernel32.dll", "VirtualProtect",
                                                                 (void *)counting_protect);
        ASSERT_TRUE(real_alloc && real_protect);
        allocs = protects = 0;
    }
    void TearDown() override
    {
        HMODULE exe = GetModuleHandleA(nullptr);
        sim::patch_import(exe, "kernel32.dll", "VirtualAlloc", (void *)real_alloc);
        sim::patch_import(exe, "kernel32.dll", "VirtualProtect", (void *)real_protect);
        dm_core_shutdown();
        sim::game_reset();
    }
    /* Each test starts as a new process would: no block noted for any
     * routine (the table of 16 rows would fill with the routines of the
     * tests before it). */
    static void forget_noted_blocks()
    {
        char name[64];
        snprintf(name, sizeof name, HOOK_BLOCKS_NAME, (unsigned long)GetCurrentProcessId());
        HANDLE section = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
        if (!section)
            return;
        if (void *rows = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 256)) {
            memset(rows, 0, 256);
            UnmapViewOfFile(rows);
        }
        CloseHandle(section);
    }
    /* The lines the hooks said since the last captured_clear (not those a
     * worker of the core may log meanwhile, such as the server list's). */
    static std::vector<std::string> hook_lines()
    {
        std::vector<std::string> out;
        for (auto &l : fx::captured())
            if (l.rfind("[core] servers: ", 0) != 0 && l.rfind("[core] files: ", 0) != 0)
                out.push_back(l);
        return out;
    }
    static std::vector<uint8_t> bytes(const void *at, size_t n)
    {
        return std::vector<uint8_t>((const uint8_t *)at, (const uint8_t *)at + n);
    }
    static DWORD protection(const void *at)
    {
        MEMORY_BASIC_INFORMATION mbi;
        VirtualQuery(at, &mbi, sizeof mbi);
        return mbi.Protect;
    }
};

/* The hook block's data page, read by hand-written offsets: tag at 0x1000,
 * target at 0x1010, detour at 0x1018, count at 0x1020. */
inline std::string block_tag(uint64_t block) { return std::string((const char *)(uintptr_t)(block + 0x1000), 16); }
inline uint64_t block_u64(uint64_t block, size_t at)
{
    uint64_t v;
    memcpy(&v, (const void *)(uintptr_t)(block + 0x1000 + at), 8);
    return v;
}
inline int32_t block_count(uint64_t block) { return *(volatile int32_t *)(uintptr_t)(block + 0x1020); }

/* The jump as it must stand: FF 25 00 00 00 00, then the destination. */
inline std::vector<uint8_t> jump_to(uint64_t destination)
{
    std::vector<uint8_t> j = { 0xFF, 0x25, 0x00, 0x00, 0x00, 0x00 };
    for (int i = 0; i < 8; i++)
        j.push_back((uint8_t)(destination >> (8 * i)));
    return j;
}

/* A routine of the test's own, 16-byte aligned in a code page of its own;
 * with unwind data, its function entry (the whole code) at +0x100 and the
 * data at +0x110, registered for the page. */
typedef uint64_t (*routine_fn)(uint64_t, uint64_t, uint64_t, uint64_t);
inline uint8_t *routine_new(const uint8_t *code, size_t size, const uint8_t *unwind = nullptr, size_t unwind_size = 0)
{
    uint8_t *p = (uint8_t *)VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    memcpy(p, code, size);
    if (unwind) {
        RUNTIME_FUNCTION *f = (RUNTIME_FUNCTION *)(p + 0x100);
        *f = { 0, (DWORD)size, 0x110 };
        memcpy(p + 0x110, unwind, unwind_size);
        RtlAddFunctionTable(f, 1, (DWORD64)(uintptr_t)p);
    }
    DWORD old;
    VirtualProtect(p, 4096, PAGE_EXECUTE_READ, &old);
    return p;
}

/* a + 2b + c + d, 14 bytes of whole instructions, then ret. */
inline const uint8_t sum_code[15] = {
    0x48, 0x8D, 0x04, 0x51, // lea rax, [rcx+rdx*2]
    0x4C, 0x01, 0xC0,       // add rax, r8
    0x4C, 0x01, 0xC8,       // add rax, r9
    0x90, 0x90, 0x90, 0x90, // nop x4
    0xC3,                   // ret
};
inline uint8_t *routine_new() { return routine_new(sum_code, sizeof sum_code); }

} // namespace hook_fx
