// The diagnostic commands (pos, threads, config, peek, memrec, watch, cmp)
// and the watch and memory-recorder work of the "watch" frame step. Every
// read of game memory is probed and guarded: a bad address reads as false or 0.
//
// Index
//   watch
//   memory recorder
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "runtime/auto_connect.h"
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/core_config.h"
#include "runtime/diag_text.h"
#include "runtime/diagnostics.h"
#include "dm_file.h"
#include "dm_file_writer.h"
#include "dm_own_files.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "runtime/runtime_game.h"
#include "ui/ui.h"
#include "vehicles/vehicle_game.h"
#include "vehicles/vehicles.h"

namespace {

/* ---- watch ---- */
bool watch_on;
// Each last-seen value starts at a sentinel, so the first tick with watch on normally logs a line;
// they are never reset, so turning watch off and on again compares against the last values logged.
uint8_t watch_sound[3] = { 0xFF, 0xFF, 0xFF };
uint32_t watch_truck_flags = 0xFFFFFFFF, watch_slot248 = 0xFFFFFFFF;
uint8_t watch_helper = 0xFF, watch_slot234 = 0xFF, watch_slot1bc = 0xFF;
float watch_f438 = -1.0f, watch_f450 = -1.0f;

/* ---- memory recorder ---- */
const uint32_t memrec_block_bytes = 0x20000; /* of the player block */
// Each record is an 8-byte time followed by memrec_buffer, the player block and then the truck:
// 0x20000 + 0x4000 = 0x24000 bytes of buffer, 147,464 bytes a record with its time.
const uint32_t memrec_truck_bytes = 0x4000;  /* of the local truck */
bool memrec_open;
dm_file_writer memrec_file; /* every write checked: a cut recording is said, never "done" */
char memrec_path[DM_PATH_MAX];
// memrec_end is the frame time at which the recording closes; memrec_next is the earliest time of
// the next sample, set to 0 at a start so that the first sample is taken at once.
double memrec_end, memrec_next;
uint8_t memrec_buffer[0x24000];

/* Copies size bytes from a game object 8 at a time as the file layout says:
 * a word that cannot be read stays 0. The pages are asked first, so only
 * readable pages are read, and each readable run is copied in one go. */
void memrec_fill(uint8_t *out, uint64_t from, uint32_t size)
{
    // A null object leaves the caller's buffer as it is, and memrec_sample has already zeroed it.
    if (!from)
        return;
    uint64_t region_lo = 0, region_hi = 0;
    bool region_ok = false;
    // Caches the last region looked up, so a run of words inside one region costs one
    // VirtualQuery. A failed query marks only that 4 KiB page unreadable, and a found region is
    // judged whole by probing the one byte asked.
    auto readable = [&](uint64_t a) {
        if (a < region_lo || a >= region_hi) {
            MEMORY_BASIC_INFORMATION mbi;
            if (VirtualQuery(game_ptr(a), &mbi, sizeof mbi) != sizeof mbi) {
                region_lo = a & ~0xFFFull;
                region_hi = region_lo + 0x1000;
                region_ok = false;
            } else {
                region_lo = (uint64_t)(uintptr_t)mbi.BaseAddress;
                region_hi = region_lo + mbi.RegionSize;
                region_ok = probe_read(a, sizeof(uint8_t));
            }
        }
        return region_ok;
    };
    uint32_t run_start = 0;
    bool in_run = false;
    // Copies the open run in one guarded copy. If that copy fails the run is zeroed, so each word
    // ends up either read whole or 0.
    auto flush = [&](uint32_t end) {
        if (in_run && !game_copy_guarded(out + run_start, from + run_start, end - run_start))
            memset(out + run_start, 0, end - run_start);
        in_run = false;
    };
    for (uint32_t off = 0; off < size; off += 8) {
        uint64_t a = from + off;
        // A word counts only if its address does not wrap and both its first and last byte lie in
        // readable regions, which covers a word that straddles two regions. Example: words at 0
        // and 8 readable, 16 not, 24 readable give runs [0,16) and [24,size).
        bool ok = a + 8 > a && readable(a) && readable(a + 7);
        if (ok && !in_run) {
            run_start = off;
            in_run = true;
        } else if (!ok) {
            flush(off);
        }
    }
    flush(size);
}

// Stops enumerating at the first visible top-level window of this process and hands back the
// thread that created it; the caller's 0 stays when none is found.
BOOL CALLBACK find_game_window_cb(HWND window, LPARAM out_thread)
{
    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(window, &pid);
    if (pid == GetCurrentProcessId() && IsWindowVisible(window)) {
        *(DWORD *)out_thread = thread;
        return FALSE;
    }
    return TRUE;
}

/* Closes a running recording; the line said (when given) only for a file
 * that holds it whole, else one line naming the file and the error. */
void memrec_close(const char *said)
{
    if (!memrec_open)
        return;
    // Cleared before the close, so a failed close is not retried and memrec_sample stops at once.
    memrec_open = false;
    if (!dm_writer_close(&memrec_file))
        core_log("[core] memrec: can't write %s (error %lu); recording stopped, the file is cut", memrec_path,
                 memrec_file.error);
    else if (said)
        core_log("%s", said);
}

} // namespace

void cmd_threads()
{
    DWORD window_thread = 0;
    EnumWindows(find_game_window_cb, (LPARAM)&window_thread);
    // The current thread, the one running the command, is printed beside the thread recorded at
    // init and the window's owner.
    core_log("[core] threads: frame_end=%lu, core init=%lu, game window owner=%lu", GetCurrentThreadId(),
             (unsigned long)core_game_thread, window_thread);
}

void cmd_config()
{
    core_log("[core] config: server '%s' port %u name '%s' autoconnect %s%s; %s", core_config.server,
             (unsigned)core_config.port, core_config.name, core_config.autoconnect ? "on" : "off",
             auto_connect_paused() ? " (paused)" : "", net_status_line());
    // Then every other setting in force, as config.ini's keys name them; the
    // plug-in's two as it took them when the game started (a plug-in older
    // than the core does not hand them over).
    char ui[400], overlay[64] = "overlay ?, overlay_isolate ? (the plug-in does not say)";
    ui_settings_text(ui, sizeof ui);
    // The size check keeps a shorter host table, which ends before the overlay fields, from being
    // read past its end; the default text then stays.
    if (core_api && core_api->size >= DM_HOST_API_OVERLAY_SIZE)
        snprintf(overlay, sizeof overlay, "overlay %u, overlay_isolate %u", (unsigned)core_api->overlay,
                 (unsigned)core_api->overlay_isolate);
    core_log("[core] config: remote_mode %s%s, sync %d, traffic %s, update_url '%s', auto_update %s, %s, %s",
             core_config.remote_mode_rv ? "rv" : "clone", core_remote_mode_by_command ? " (set by `remote`)" : "",
             net_interp_mode(), core_config.traffic_local ? "local" : "off", core_config.update_url,
             core_config.auto_update ? "on" : "off", ui, overlay);
}

void cmd_peek(const cmd_call &call)
{
    // The row took a game VA of at least GAME_PREFERRED_BASE and the hops.
    uint64_t at = game_from_va(cmd_bits(call, 0, GAME_PREFERRED_BASE));
    // Each hop reads a pointer at the current address, stops on an unreadable or null value, and
    // moves to that pointer plus the hop's offset. Example: peek A +10 +8 reads *A = P, goes to
    // P+10, reads Q there, and ends at Q+8.
    for (int i = 0; i < call.args->offset_count; i++) {
        uint64_t value;
        if (!game_read_guarded(at, &value)) {
            core_log("[core] peek: unreadable at %p", game_ptr(at));
            return;
        }
        core_log("[core] peek: *%p = %016llx", game_ptr(at), (unsigned long long)value);
        if (!value) {
            core_log("[core] peek: null, stop");
            return;
        }
        at = value + call.args->offsets[i];
    }
    // Then dumps the eight 64-bit words at the final address, stopping at the first unreadable
    // one.
    for (uint32_t off = 0; off < 0x40; off += 8) {
        uint64_t value;
        if (!game_read_guarded(at + off, &value)) {
            core_log("[core] peek: unreadable at %p", game_ptr(at + off));
            return;
        }
        core_log("[core] peek: %p +%02x: %016llx", game_ptr(at), off, (unsigned long long)value);
    }
}

void memrec_stop() { memrec_close("[core] memrec: recording stopped by the reload"); }

void cmd_memrec(const cmd_call &call)
{
    // Without frame info the start time is 0, so the end time is just the seconds asked.
    double seconds = cmd_number(call, 0, MEMREC_SECONDS_MIN), now = call.info ? call.info->seconds : 0;
    const char *name = cmd_text(call, 1);
    char path[DM_PATH_MAX];
    bool fits = core_path(path, sizeof path, name);
    // A recording never replaces one of the system's own files (nor stops
    // the one that runs).
    if (!fits || !dm_recording_path_allowed(name)) {
        core_log("[core] memrec: cannot open %s", path);
        return;
    }
    // A running recording is closed only once the new path is accepted, and silently, so a refused
    // name leaves the old one running.
    memrec_close(nullptr);
    if (!dm_writer_open(&memrec_file, path, 0)) {
        core_log("[core] memrec: cannot open %s", path);
        return;
    }
    // The header holds the two section sizes by which each record's buffer is laid out.
    uint32_t header[2] = { memrec_block_bytes, memrec_truck_bytes };
    dm_writer_put(&memrec_file, header, sizeof header);
    memrec_open = true;
    snprintf(memrec_path, sizeof memrec_path, "%s", path);
    memrec_next = 0;
    // Example: at now = 100 with 30 seconds, samples are taken until the first call at or after
    // 130, which closes the file with "done".
    memrec_end = now + seconds;
    core_log("[core] memrec: recording %.0f s to %s", seconds, path);
}

void memrec_sample(double now)
{
    if (!memrec_open)
        return;
    // The end is checked before the rate limit, so the recording ends on the first call at or past
    // its end time even between samples.
    if (now >= memrec_end) {
        memrec_close("[core] memrec: done");
        return;
    }
    if (now < memrec_next)
        return;
    // The next sample is spaced from this sample's own time, not from a schedule, so slow frames
    // give fewer samples and never catch-up ones.
    memrec_next = now + 0.1;
    // On another game build both objects are 0 and the record is all zero bytes, still written
    // with its time.
    uint64_t block = game_build_ok() ? game_player_block_guarded() : 0;
    uint64_t truck = game_build_ok() ? game_local_truck() : 0;
    // Cleared each time because memrec_fill writes only the readable runs and leaves the gaps and
    // null objects untouched.
    memset(memrec_buffer, 0, sizeof memrec_buffer);
    memrec_fill(memrec_buffer, block, memrec_block_bytes);
    memrec_fill(memrec_buffer + memrec_block_bytes, truck, memrec_truck_bytes);
    // A record that did not reach the file ends the recording (the close says so).
    if (!dm_writer_put(&memrec_file, &now, sizeof now) ||
        !dm_writer_put(&memrec_file, memrec_buffer, sizeof memrec_buffer))
        memrec_close(nullptr);
}

void cmd_watch(bool on)
{
    // Only the flag changes here; watch_tick does the reading, and the last-seen values are kept
    // across off and on.
    watch_on = on;
    core_log(on ? "[core] watch on" : "[core] watch off");
}

void watch_tick()
{
    if (!watch_on || !game_build_ok())
        return;
    uint64_t block = game_player_block_guarded(), truck = game_local_truck();
    // Both the player block and the local truck are needed; without either nothing is logged and
    // the last-seen values stay.
    if (!block || !truck)
        return;
    uint8_t sound[3];
    for (int i = 0; i < 3; i++) {
        // Each sound slot holds an object pointer; a null one reads as state 0, and only the low
        // byte of the state is kept.
        uint64_t obj = game_read_guarded_or_zero<uint64_t>(block + player_block_sounds[i]);
        sound[i] = obj ? (uint8_t)game_read_guarded_or_zero<uint64_t>(obj + sound_state) : 0;
    }
    if (memcmp(sound, watch_sound, 3) != 0) {
        core_log("[core] watch: sound objs +1e730=%u +1e740=%u +1e8e0=%u", sound[0], sound[1], sound[2]);
        memcpy(watch_sound, sound, 3);
    }
    uint32_t flags = game_read_guarded_or_zero<uint32_t>(truck + actor_off::lights);
    uint32_t slot248 = game_read_guarded_or_zero<uint32_t>(block + watch_field::slot248);
    uint64_t helper_ptr = game_read_guarded_or_zero<uint64_t>(truck + actor_off::helper);
    uint8_t helper = helper_ptr ? game_read_guarded_or_zero<uint8_t>(helper_ptr + watch_field::helper_byte) : 0;
    uint8_t slot234 = game_read_guarded_or_zero<uint8_t>(block + watch_field::slot234);
    uint8_t slot1bc = game_read_guarded_or_zero<uint8_t>(block + watch_field::slot1bc);
    float f438 = game_read_guarded_or_zero<float>(block + watch_field::f438);
    float f450 = game_read_guarded_or_zero<float>(block + watch_field::f450);
    if (flags != watch_truck_flags || slot248 != watch_slot248 || helper != watch_helper ||
        slot234 != watch_slot234 || slot1bc != watch_slot1bc || f438 != watch_f438 || f450 != watch_f450) {
        // The change masks XOR old and new bits, and on the first line, while the old value is
        // still the sentinel, the mask shows 0. Example: flags 0x10 then 0x30 gives chg 0x20.
        uint32_t chg_flags = watch_truck_flags == 0xFFFFFFFF ? 0 : watch_truck_flags ^ flags;
        uint32_t chg_slot = watch_slot248 == 0xFFFFFFFF ? 0 : watch_slot248 ^ slot248;
        core_log("[core] watch: veh+2a0=%08x (chg %08x)  slot+248=%08x (chg %08x)  helper+3c=%02x  "
                 "slot+234=%02x +1bc=%02x  +438=%.3f +450=%.3f",
                 flags, chg_flags, slot248, chg_slot, helper, slot234, slot1bc, f438, f450);
        watch_truck_flags = flags;
        watch_slot248 = slot248;
        watch_helper = helper;
        watch_slot234 = slot234;
        watch_slot1bc = slot1bc;
        watch_f438 = f438;
        watch_f450 = f450;
    }
}

void log_vehicle_debug(const char *label, uint64_t vehicle)
{
    uint64_t wheels = game_read_guarded_or_zero<uint64_t>(vehicle + actor_off::wheels);
    uint64_t values = wheels ? game_read_guarded_or_zero<uint64_t>(wheels + wheel_off::spins) : 0;
    unsigned long long count = wheels ? game_read_guarded_or_zero<uint64_t>(wheels + wheel_off::count) : 0;
    float spin[3] = {};
    // At most three spins are read, fewer when the wheel count is lower or the spin array is null;
    // the rest print 0.
    for (unsigned i = 0; i < 3 && i < count && values; i++)
        spin[i] = game_read_guarded_or_zero<float>(values + 4ull * i);
    uint32_t flags = game_read_guarded_or_zero<uint32_t>(vehicle + actor_off::lights);
    float steer = game_read_guarded_or_zero<float>(vehicle + actor_off::steering);
    float f238 = game_read_guarded_or_zero<float>(vehicle + actor_off::time_scale);
    uint8_t b25b = game_read_guarded_or_zero<uint8_t>(vehicle + actor_off::finalize_byte);
    uint64_t p698 = game_read_guarded_or_zero<uint64_t>(vehicle + actor_off::steering_object);
    uint64_t p6a0 = game_read_guarded_or_zero<uint64_t>(vehicle + actor_off::helper);
    core_log("[core] %s %p: flags2a0=%08x steer690=%.3f f238=%.4f wheels=%llu spin=%.3f,%.3f,%.3f 0x25b=%u "
             "0x698=%p 0x6a0=%p",
             label, game_ptr(vehicle), flags, steer, f238, count, spin[0], spin[1], spin[2], b25b,
             game_ptr(p698), game_ptr(p6a0));
}

void cmd_cmp()
{
    uint64_t truck = game_local_truck();
    if (truck)
        log_vehicle_debug("local", truck);
    // Our vehicle is logged only once it is fully spawned; otherwise only the local truck is
    // shown.
    if (spawn_state_value() == SPAWN_SPAWNED)
        log_vehicle_debug("ours ", (uint64_t)(uintptr_t)spawn_vehicle_ptr());
}
