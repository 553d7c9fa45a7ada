// The pure parts of the damage, GPS and road-event commands.
//
// Index
//   damage
//   gps
//   road events
#include "world/world_text.h"
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "base/dm_token.h"

/* ---- damage ---- */

damage_repair_sel damage_repair_of_words(const int *words, int count)
{
    damage_repair_sel s = {};
    for (int i = 0; i < count; i++) {
        // Each flag ORs across every word, so duplicates and order make no difference. For
        // example, words {0, 1} set fixable_only and truck. An index of -1 matches no flag.
        s.fixable_only = s.fixable_only || words[i] == 0;
        s.truck = s.truck || words[i] == 1;
        s.trailer = s.trailer || words[i] == 2;
        s.cargo = s.cargo || words[i] == 3;
    }
    // When no part is named, for example with "fixable" alone, all three parts are chosen, so
    // fixable damage is reset on truck, trailer and cargo.
    if (!s.truck && !s.trailer && !s.cargo)
        s.truck = s.trailer = s.cargo = true;
    return s;
}

void damage_format_chassis_wheels(char *out, size_t size, const char *label, const void *object, float chassis_fix,
                                  float chassis_unfix, const float *fix, size_t fix_count, const float *unfix,
                                  size_t unfix_count)
{
    // The "-" stays as the whole list when fix_count is 0, because the loop then writes nothing
    // over it.
    char list[256] = "-";
    size_t used = 0;
    for (size_t i = 0; i < fix_count && i < DAMAGE_WHEELS_PRINT_MAX; i++) {
        float u = i < unfix_count ? unfix[i] : 0.0f;
        int n = snprintf(list + used, sizeof list - used, "%s%.3f+%.3f", i ? " " : "", (double)fix[i], (double)u);
        // snprintf returns the length it wanted. When that length does not fit the room left, the
        // text already written is cut at the buffer end, and used is pinned there so no later
        // write follows.
        if (n < 0 || (size_t)n >= sizeof list - used) {
            used = sizeof list - 1; // cut at 255 characters
            break;
        }
        used += (size_t)n;
    }
    snprintf(out, size, "[core] damage: %s %p chassis %.3f+%.3f wheels [%s] (fixable+unfixable)", label, object,
             (double)chassis_fix, (double)chassis_unfix, list);
}

/* ---- gps ---- */

const char *gps_mode_name(int32_t mode)
{
    static const char *const names[] = { "none", "job", "dock", "service", "garage", "custom", "job2", "mode7" };
    // Any mode outside 0..7, negative ones included, gives "?" instead of indexing past the table.
    return mode >= 0 && mode < 8 ? names[mode] : "?";
}

// The custom route (5) counts as active too: a route set by "gps to" keeps
// its destination last when "gps add" adds via-points or "gps clear" drops
// them ("gps to" on it sets a new one).
bool gps_route_active(int32_t mode) { return mode >= 1 && mode <= 7; }

bool gps_scale_coord(double v, int32_t *out)
{
    // The range is checked before scaling so the product always fits in int32: 8388607 × 256 =
    // 2147483392. For example, 1.5 m gives 384, and -0.001953125 × 256 = -0.5 rounds to -1.
    if (!isfinite(v) || fabs(v) > GPS_COORD_MAX)
        return false;
    *out = (int32_t)round(v * 256.0); // round: halves away from zero
    return true;
}

size_t gps_insert_point(gps_node *nodes, size_t count, const gps_node *node, bool before_last)
{
    // The old last node moves up one slot and the new node takes its place, keeping the
    // destination last: [A, D] plus B gives [A, B, D]. With count 0 the node simply becomes the
    // first.
    if (before_last && count > 0) {
        nodes[count] = nodes[count - 1];
        nodes[count - 1] = *node;
    } else {
        nodes[count] = *node;
    }
    return count + 1;
}

/* ---- road events ---- */

void roadevents_token_name(uint64_t token, char out[13])
{
    if (token == 0)
        snprintf(out, 13, "?");
    else
        token_to_text(token, out, 13);
}

void roadevent_format_line(char *out, size_t size, const roadevent_view *v)
{
    char name[13];
    roadevents_token_name(v->token, name);
    float f;
    // memcpy copies the first block word's bits into a float, so the line shows it both as hex and
    // as a float.
    memcpy(&f, &v->block[0], sizeof f);
    snprintf(out, size,
             "[core] roadevent %llu: '%s' (token %016llx) road %llu (type %u, loaded %u) seed %08x block %08x %08x "
             "%08x (f %.3f) uid %llu set %d flag %u",
             (unsigned long long)v->index, name, (unsigned long long)v->token, (unsigned long long)v->road, v->type,
             v->loaded, v->seed, v->block[0], v->block[1], v->block[2], (double)f, (unsigned long long)v->uid, v->set,
             v->flag);
}

void roadevent_format_replay(char *out, size_t size, const roadevent_view *v)
{
    char name[13];
    roadevents_token_name(v->token, name);
    // The fields are written in hexadecimal in the order ROADEVENTS_APPLY_ARGS reads them.
    snprintf(out, size, "[core] roadevent %llu: as command: roadevents apply %s %x %x %x %x %llx %llx",
             (unsigned long long)v->index, name, v->seed, v->block[0], v->block[1], v->block[2],
             (unsigned long long)v->road, (unsigned long long)v->uid);
}

roadevents_box roadevents_box_from(const float min[3], const float max[3], double truck_x, double truck_z)
{
    roadevents_box b;
    // Each axis's centre is the midpoint of its bounds, added in double.
    for (int i = 0; i < 3; i++)
        b.centre[i] = ((double)min[i] + (double)max[i]) / 2.0;
    // The distance uses x and z only, so height plays no part. A centre at (3, 50, 4) seen from a
    // truck at (0, 0) is 5 away.
    b.distance = hypot(b.centre[0] - truck_x, b.centre[2] - truck_z);
    b.width_x = (double)max[0] - (double)min[0];
    b.width_z = (double)max[2] - (double)min[2];
    return b;
}
