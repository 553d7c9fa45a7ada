// The job command: inspects the freight market, places offers by hand and
// starts jobs through the game's own job parameter block.
//
// Index of this file:
//   blocks            log_block
//   status and where  cmd_job_status, here_city, cmd_job_where
//   offers            cmd_job_offer, cmd_job_mark, cmd_job_offers, cmd_job_server
//   jobs              job_prepare_take, cmd_job_get, cmd_job_take
//   the command       cmd_job_rows, cmd_job
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "dm_guard.h"
#include "base/dm_token.h"
#include "base/game_mem.h"
#include "world/job_market.h"
#include "world/job_sync.h"
#include "world/world.h"
#include "world/world_game.h"

using namespace job_off;

namespace {

/* ---- blocks ---- */

void log_block(const char *label, const job_block *b)
{
    core_log("[core] job %s: src co %016llx city %016llx, dst co %016llx city %016llx, cargo %016llx, type %02x, "
             "trailer '%.63s'",
             label, (unsigned long long)b->source_company, (unsigned long long)b->source_city,
             (unsigned long long)b->target_company, (unsigned long long)b->target_city, (unsigned long long)b->cargo,
             b->type, b->trailer);
}

/* ---- status and where ---- */

void cmd_job_status()
{
    // One check covers both cases: job_player_of returns 0 when there is no economy as well as
    // when the economy has no player.
    uint64_t eco = job_economy(), player = job_player_of(eco);
    if (!player) {
        core_log("[core] job: no economy/player (load a profile)");
        return;
    }
    // These are volatile, like every result written inside a dm_guarded lambda here. After the
    // guard returns, the value is read back from memory rather than taken from a register cached
    // across the guarded call.
    volatile int has = 0;
    uint64_t jobs[3] = {};
    dm_seh_fault fault = {};
    if (!dm_guarded(
            [&] {
                // Reads the three job pointers at the player_jobs offsets. The first unreadable
                // address faults and abandons the whole block, so no partly read status is
                // printed.
                for (int i = 0; i < 3; i++)
                    jobs[i] = game_read_or_fault<uint64_t>(player + player_jobs[i]);
                has = job_player_has_truck(player);
            },
            &fault)) {
        core_log("[core] job: FAULT reading companies (code 0x%08lx)", fault.code);
        return;
    }
    // The game time uses its own guarded read. An unreadable minute counter prints 0 instead of
    // failing the status line.
    core_log("[core] job: player %p, job ptrs %p %p %p, has truck %d, game time %u min", (void *)(uintptr_t)player,
             (void *)(uintptr_t)jobs[0], (void *)(uintptr_t)jobs[1], (void *)(uintptr_t)jobs[2], (int)has,
             game_read_guarded_or_zero<uint32_t>(eco + GAME_ECONOMY_MINUTES));
}

/* The city token of the company nearest the truck, 0 when none. */
uint64_t here_city(const dm_frame_info *info)
{
    uint64_t eco = job_economy();
    if (!eco || !info)
        return 0;
    volatile uint64_t city = 0;
    dm_guarded([&] {
        placed_company c;
        int total;
        // With cap 1, c ends up as the single closest placed company. If none is placed, or the
        // guard faults, city stays 0, and callers treat 0 as "no company near".
        if (job_nearest_companies(eco, info->x, info->z, &c, 1, &total))
            city = c.city;
    });
    return city;
}

void cmd_job_where(const cmd_call &call)
{
    // Defaults to 5 when no number is typed. The row limits it to 1..64, which keeps it within the
    // closest[64] buffer below.
    int want = (int)cmd_integer(call, 0, 5); // the row's n, 1 to 64
    if (!call.info) {
        core_log("[core] job where: no truck position");
        return;
    }
    uint64_t eco = job_economy();
    if (!eco) {
        core_log("[core] job where: no economy (load a profile)");
        return;
    }
    // Sized to the row's maximum n of 64, so the cap passed below never exceeds it.
    placed_company closest[64];
    volatile size_t found = 0;
    // placed must start at 0 because job_nearest_companies only increments it, once per company it
    // can locate.
    int total = 0, placed = 0;
    dm_seh_fault fault = {};
    if (!dm_guarded([&] { found = job_nearest_companies(eco, call.info->x, call.info->z, closest, (size_t)want, &total, &placed); },
                    &fault)) {
        core_log("[core] job: FAULT reading companies (code 0x%08lx)", fault.code);
        return;
    }
    if (!found) {
        core_log("[core] job where: no placed companies (%d in economy)", total);
        return;
    }
    // Token text goes into the same 13-byte buffers used by every token_to_text call in this file.
    char co[13], city[13], display[64];
    token_to_text(closest[0].token, co, sizeof co);
    token_to_text(closest[0].city, city, sizeof city);
    display[0] = 0;
    // The display name is read under its own guard. A fault there shows "?" instead of dropping
    // the whole listing.
    if (!dm_guarded([&] { job_city_display_name(closest[0].city, display, sizeof display); }))
        snprintf(display, sizeof display, "?");
    // The summary line repeats the first row, closest[0], which is the nearest because
    // job_nearest_companies returns the list in ascending distance.
    core_log("[core] job where: truck %.1f %.1f -> nearest city %s (%s), company %s %.0f m away; %d/%d companies placed",
             call.info->x, call.info->z, display, city, co, closest[0].distance, placed, total);
    // Rows are printed numbered from 1. For example, "job where 3" prints rows 1 to 3, or fewer
    // when fewer companies are placed.
    for (size_t i = 0; i < found; i++) {
        token_to_text(closest[i].token, co, sizeof co);
        token_to_text(closest[i].city, city, sizeof city);
        if (!dm_guarded([&] { job_city_display_name(closest[i].city, display, sizeof display); }))
            snprintf(display, sizeof display, "?");
        core_log("[core]   %2d %7.0f m  %-12s %-12s %-20s at %.1f %.1f %.1f", (int)i + 1, closest[i].distance, co, city,
                 display, closest[i].pos[0], closest[i].pos[1], closest[i].pos[2]);
    }
}

/* ---- offers ---- */

void cmd_job_offer(const cmd_call &call)
{
    // The row's five names (their tokens checked) and the urgency and hours.
    uint32_t urgency = (uint32_t)cmd_integer(call, 5, 2), hours = (uint32_t)cmd_integer(call, 6, 72);
    uint64_t eco = job_economy();
    if (!eco) {
        core_log("[core] job offer: no economy");
        return;
    }
    uint64_t t[5];
    for (int i = 0; i < 5; i++)
        t[i] = cmd_bits(call, i, 0);
    volatile uint64_t src = 0, dst = 0;
    if (!dm_guarded([&] {
            // Each company is found by its (company token, city token) pair, so both names of a
            // side must match.
            src = job_company_lookup(t[0], t[1]);
            dst = job_company_lookup(t[2], t[3]);
        }) ) {
        core_log("[core] job offer: company read faulted");
        return;
    }
    if (!src || !dst) {
        core_log("[core] job offer: bad name");
        return;
    }
    dm_seh_fault fault = {};
    bool ok = dm_guarded(
        [&] {
            // The source company needs a non-zero offer count and a non-null first slot, because
            // the generator refills that first offer and the code below reads and edits that same
            // slot.
            if (!game_read_or_fault<uint64_t>(src + company_offer_count) || !game_read_or_fault<uint64_t>(game_read_or_fault<uint64_t>(src + company_offers))) {
                core_log("[core] job offer: source company has no offers to reuse");
                return;
            }
            // The row hook is installed before the offer is tagged, in the same order as in
            // cmd_job_mark.
            job_install_row_hook();
            job_log_offer("before", game_read_or_fault<uint64_t>(game_read_or_fault<uint64_t>(src + company_offers)));
            char source[32], target[32];
            // The names are joined as "company.city", the form job_company_from_name splits.
            // snprintf truncates anything past 31 characters.
            snprintf(source, sizeof source, "%s.%s", cmd_text(call, 0), cmd_text(call, 1));
            snprintf(target, sizeof target, "%s.%s", cmd_text(call, 2), cmd_text(call, 3));
            job_generate_offer(eco, cmd_text(call, 4), source, target);
            // The first slot is read again after generation rather than reusing the earlier
            // pointer, so the fields edited and logged are those of whatever object the slot now
            // holds.
            uint64_t offer = game_read_or_fault<uint64_t>(game_read_or_fault<uint64_t>(src + company_offers));
            if (urgency <= urgency_max) // the typed urgency, when it is one of the game's
                game_write_or_fault<uint32_t>(offer + offer_urgency, urgency);
            // Expiry is an absolute game minute. For example, the default 72 hours at game minute
            // 1000 gives 72*60 + 1000 = 5320.
            game_write_or_fault<uint32_t>(offer + offer_expiry, hours * 60u + game_read_or_fault<uint32_t>(eco + GAME_ECONOMY_MINUTES));
            job_log_offer("after", offer);
            // Tagging is what job_is_tagged later reports. cmd_job_offers marks such offers
            // "[SERVER JOB]", and job_offer_ratio leaves them out of the median.
            job_tag(offer);
        },
        &fault);
    if (!ok)
        core_log("[core] job offer: FAULT (code 0x%08lx)", fault.code);
}

void cmd_job_mark_clear()
{
    job_untag_all();
    core_log("[core] job mark: cleared");
}

void cmd_job_mark(const cmd_call &call)
{
    uint64_t co = cmd_bits(call, 0, 0), city = cmd_bits(call, 1, 0);
    volatile uint64_t offer = 0;
    // A fault in the lookup is ignored here. offer then stays 0 and is reported the same way as a
    // company without offers.
    dm_guarded([&] {
        uint64_t c = job_company_lookup(co, city);
        // Only the company's first offer is ever marked.
        if (c && game_read_or_fault<uint64_t>(c + company_offer_count))
            offer = game_read_or_fault<uint64_t>(game_read_or_fault<uint64_t>(c + company_offers));
    });
    if (!offer) {
        core_log("[core] job mark: no offers");
        return;
    }
    job_install_row_hook();
    job_tag(offer);
    core_log("[core] job mark: marked %p", (void *)(uintptr_t)offer);
}

void cmd_job_offers(const cmd_call &call)
{
    uint64_t co = cmd_bits(call, 0, 0), city = cmd_bits(call, 1, 0);
    dm_seh_fault fault = {};
    bool ok = dm_guarded(
        [&] {
            // The economy is checked first, so the lookup is never called without one.
            uint64_t c = job_economy() ? job_company_lookup(co, city) : 0;
            if (!c) {
                core_log("[core] job offers: company not found");
                return;
            }
            uint64_t array = game_read_or_fault<uint64_t>(c + company_offers);
            size_t count = (size_t)game_read_or_fault<uint64_t>(c + company_offer_count);
            core_log("[core] job offers: %s.%s has %zu offers, median %.4f km per straight m", cmd_text(call, 0),
                     cmd_text(call, 1), count,
                     job_median_km_ratio(c, job_tagged()));
            // The 4096 cap bounds the loop even if the count read from the game is huge.
            for (size_t i = 0; i < count && i < 4096; i++) {
                uint64_t o = game_read_or_fault<uint64_t>(array + 8 * i);
                // Null slots are skipped, but printed indices still match the array positions.
                if (!o)
                    continue;
                char target[64];
                job_text_at(game_read_or_fault<uint64_t>(o + offer_target_name), target, sizeof target);
                uint16_t km = game_read_or_fault<uint16_t>(o + offer_distance);
                uint64_t t = job_company_from_name(target);
                // metres is -1 when the target name doesn't resolve or either company has no
                // placement. The ratio column then prints 0.
                double metres = t ? job_company_distance(c, t) : -1.0;
                core_log("[core]   [%zu] %-28s %5u km, straight %8.0f m, ratio %.4f%s", i, target, km, metres,
                         metres > 0 ? km / metres : 0.0, job_is_tagged(job_tagged(), o) ? "  [SERVER JOB]" : "");
            }
        },
        &fault);
    if (!ok)
        core_log("[core] job: FAULT reading companies (code 0x%08lx)", fault.code);
}

void cmd_job_server()
{
    server_job jobs[64];
    uint64_t offers[64];
    // Returns how many entries were filled, at most 64. offers[i] belongs to jobs[i].
    int n = job_table_list(jobs, offers, 64);
    for (int i = 0; i < n; i++) {
        char cargo[13], sco[13], tco[13];
        token_to_text(jobs[i].cargo, cargo, sizeof cargo);
        token_to_text(jobs[i].source_company, sco, sizeof sco);
        token_to_text(jobs[i].target_company, tco, sizeof tco);
        core_log("[core] server job #%u: %s %s -> %s, offer %p", jobs[i].id, cargo, sco, tco,
                 (void *)(uintptr_t)offers[i]);
    }
    if (!n)
        core_log("[core] server jobs: none");
}

/* ---- jobs ---- */

/* job_prepare_take: the block prepared and taken, then freed. */
void job_prepare_take(job_block *b, uint64_t player, bool tp)
{
    dm_seh_fault fault = {};
    bool ok = dm_guarded(
        [&] {
            uint8_t has = job_player_has_truck(player) ? 1 : 0;
            // The tp flag and the has-truck result are passed to the game's prepare call as 0/1
            // bytes.
            int32_t status = game_fn<int32_t (*)(job_block *, uint8_t, uint8_t)>(block_prepare)(b, tp ? 1 : 0, has);
            log_block("prepared", b);
            char text[128];
            // A non-zero status means prepare failed, so take is skipped.
            if (status != 0) {
                core_log("[core] job: prepare failed: %d %s", status, job_result_text(status, text, sizeof text));
            } else {
                int32_t r = game_fn<int32_t (*)(job_block *)>(block_take)(b);
                core_log("[core] job: take -> %d %s", r, job_result_text(r, text, sizeof text));
            }
            // Free runs after either branch to drop the prepared object's reference. It is not
            // reached if a fault occurs earlier in the lambda.
            game_fn<void (*)(job_block *)>(block_free)(b);
        },
        &fault);
    if (!ok)
        core_log("[core] job: FAULT in prepare/take (code 0x%08lx)", fault.code);
}

void cmd_job_get(const cmd_call &call)
{
    uint64_t eco = job_economy(), player = job_player_of(eco);
    if (!player) {
        core_log("[core] job: no economy/player (load a profile)");
        return;
    }
    uint64_t from = cmd_bits(call, 0, 0), to = cmd_bits(call, 1, 0);
    // cmd_word(call, 0) == 0 is the test for "here" in the first argument. The source city is then
    // replaced by the city of the company nearest the truck.
    if (cmd_word(call, 0) == 0) { // here
        from = here_city(call.info);
        if (!from) {
            core_log("[core] job: no company near the truck for 'here'");
            return;
        }
        char text[13];
        token_to_text(from, text, sizeof text);
        core_log("[core] job: here = %s", text);
    }
    job_block b = {};
    volatile uint8_t found = 0;
    dm_seh_fault fault = {};
    if (!dm_guarded(
            [&] {
                // The pick call takes the two city tokens by address and fills b with the chosen
                // companies, cargo, type and trailer.
                found = game_fn<uint8_t (*)(uint64_t, const uint64_t *, const uint64_t *, job_block *)>(block_pick)(
                    eco, &from, &to, &b);
            },
            &fault)) {
        core_log("[core] job: FAULT in prepare/take (code 0x%08lx)", fault.code);
        return;
    }
    if (!found) {
        char a[13], c[13];
        token_to_text(from, a, sizeof a);
        token_to_text(to, c, sizeof c);
        core_log("[core] job: no linked companies between %s and %s", a, c);
        return;
    }
    log_block("picked", &b);
    // The third argument, when given, is the "tp" choice.
    job_prepare_take(&b, player, cmd_given(call, 2));
}

void cmd_job_take(const cmd_call &call)
{
    uint64_t eco = job_economy(), player = job_player_of(eco);
    if (!player) {
        core_log("[core] job: no economy/player (load a profile)");
        return;
    }
    // The row's four names, then cargo and trailer (a name, "-" for none, or
    // "tp"), then "tp".
    job_block b = {};
    b.source_company = cmd_bits(call, 0, 0);
    b.source_city = cmd_bits(call, 1, 0);
    b.target_company = cmd_bits(call, 2, 0);
    b.target_city = cmd_bits(call, 3, 0);
    b.cargo = cmd_bits(call, 4, 0);
    // Only a real trailer name is copied, truncated to the 64-byte field. Without one, the trailer
    // stays empty from the zeroed block.
    if (cmd_is_value(call, 5))
        snprintf(b.trailer, sizeof b.trailer, "%s", cmd_text(call, 5));
    volatile uint64_t src = 0, dst = 0;
    // A fault in either lookup leaves src or dst at 0, which is then reported as "not found".
    dm_guarded([&] {
        src = job_company_lookup(b.source_company, b.source_city);
        dst = job_company_lookup(b.target_company, b.target_city);
    });
    if (!src || !dst) {
        // The message names the first missing side: the source when both are missing.
        core_log("[core] job: %s company not found (company.volatile.%s.%s)", !src ? "source" : "target",
                 cmd_text(call, !src ? 0 : 2), cmd_text(call, !src ? 1 : 3));
        return;
    }
    // "tp" counts in the cargo slot, the trailer slot or the seventh slot. For example, "job take
    // a b c d tp" sets it with no cargo or trailer.
    bool tp = cmd_word(call, 4) == 1 || cmd_word(call, 5) == 1 || cmd_given(call, 6);
    job_prepare_take(&b, player, tp);
}

} // namespace

/* ---- the command ---- */

/* The sub-commands: a word, then a blank, a tab or the end; "" (the text
 * without a word) is status. Names are the game's tokens, in any case. A
 * line of no row, or without the words its row takes, gets the usage
 * line. */
#define JOB_NAME CMD_TOKEN(CMD_ANY_CASE, nullptr)
// The "" row makes a bare "job" show status. The usage string is empty for the bare row and for
// "mark clear", whose form is already shown in the "mark" row's usage.
const cmd_row cmd_job_rows[] = {
    { "", CMD_EXACT, [](const cmd_call &) { cmd_job_status(); }, "" },
    { "status", CMD_WORD_TAB, [](const cmd_call &) { cmd_job_status(); }, "job status" },
    { "where", CMD_WORD_TAB, cmd_job_where, "job where [n]", CMD_ARGS(CMD_INT(CMD_OPTIONAL, 1, 64, nullptr)) },
    { "offer", CMD_WORD_TAB, cmd_job_offer,
      "job offer <src_co> <src_city> <dst_co> <dst_city> <cargo> [urgency] [hours]",
      CMD_ARGS(JOB_NAME, JOB_NAME, JOB_NAME, JOB_NAME, JOB_NAME,
               CMD_INT(CMD_OPTIONAL, 0, JOB_OFFER_URGENCY_MAX, nullptr),
               CMD_INT(CMD_OPTIONAL, 0, JOB_OFFER_HOURS_MAX, nullptr)) },
    { "mark clear", CMD_EXACT, [](const cmd_call &) { cmd_job_mark_clear(); }, "" },
    { "mark", CMD_WORD_TAB, cmd_job_mark, "job mark <co> <city> | job mark clear", CMD_ARGS(JOB_NAME, JOB_NAME) },
    { "offers", CMD_WORD_TAB, cmd_job_offers, "job offers <co> <city>", CMD_ARGS(JOB_NAME, JOB_NAME) },
    { "server", CMD_WORD_TAB, [](const cmd_call &) { cmd_job_server(); }, "job server" },
    { "get", CMD_WORD_TAB, cmd_job_get, "job get <src_city|here> <dst_city> [tp]",
      CMD_ARGS(CMD_TOKEN(CMD_ANY_CASE, "here"), JOB_NAME, CMD_CHOICE(CMD_OPTIONAL, "tp")) },
    { "take", CMD_WORD_TAB, cmd_job_take,
      "job take <src_co> <src_city> <dst_co> <dst_city> [cargo|-] [trailer_def|-] [tp]",
      CMD_ARGS(JOB_NAME, JOB_NAME, JOB_NAME, JOB_NAME, CMD_TOKEN(CMD_OPTIONAL | CMD_ANY_CASE, "-|tp"),
               CMD_TOKEN(CMD_OPTIONAL | CMD_ANY_CASE, "-|tp"), CMD_CHOICE(CMD_OPTIONAL, "tp")) },
};
const int cmd_job_row_count = (int)(sizeof cmd_job_rows / sizeof cmd_job_rows[0]);

void cmd_job(const char *rest, const dm_frame_info *info)
{
    // Matches rest against the rows, runs the chosen handler with info, and logs through core_log
    // with the usage and command prefixes given here.
    cmd_run_family_answered(cmd_job_rows, cmd_job_row_count, rest, info,
                            "[core] job: usage: ", "[core] job ", core_log);
}
