/* The pure parts of the damage, GPS and road-event commands: the GPS
 * coordinate range, the words "repair" takes and their text forms. Their
 * arguments are checked by their rows (base/cmd_args.h). No game memory.
 *
 * Index
 *   damage       damage_repair_of_words, damage_format_chassis_wheels
 *   gps          gps_node, gps_mode_name, gps_route_active, gps_scale_coord,
 *                gps_insert_point
 *   road events  roadevents_token_name,
 *                roadevent_view with its two listing lines, roadevents_box
 */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "base/cmd_args.h"

/* ---- damage ---- */
#define DAMAGE_TRAILERS_MAX 4
#define DAMAGE_WHEELS_RESET_MAX 64
#define DAMAGE_WHEELS_PRINT_MAX 16
typedef struct damage_repair_sel {
    bool fixable_only, truck, trailer, cargo;
} damage_repair_sel;
/* The words after "repair", which its row declares (up to four, each one of
 * these; a typo or a stray number is refused there, never a full repair):
 * "fixable" resets only fixable parts; "truck", "trailer" and "cargo"
 * choose parts, all three when none is named. */
#define DAMAGE_REPAIR_WORDS "fixable|truck|trailer|cargo"
#define DAMAGE_REPAIR_WORDS_MAX 4
/* The selection of the words' indexes in DAMAGE_REPAIR_WORDS (-1: none). */
damage_repair_sel damage_repair_of_words(const int *words, int count);
/* "[core] damage: <label> <object> chassis f+u wheels [f+u ...] (fixable+unfixable)":
 * at most 16 wheels and 255 characters of list, "-" for none; an unfixable
 * value missing from a shorter array is 0. */
void damage_format_chassis_wheels(char *out, size_t size, const char *label, const void *object, float chassis_fix,
                                  float chassis_unfix, const float *fix, size_t fix_count, const float *unfix,
                                  size_t unfix_count);

/* ---- gps ---- */
#define GPS_POINTS_MAX 32
#define GPS_MODE_CUSTOM 5
/* Coordinates are scaled by 256 into i32: |metres| at most this. */
#define GPS_COORD_MAX 8388607.0
/* The point of "gps to" and "gps add": x z (y the truck's), or x y z. */
#define GPS_COORD(flags) CMD_FLOAT((flags), -GPS_COORD_MAX, GPS_COORD_MAX, " m")
#define GPS_POINT_ARGS CMD_ARGS(GPS_COORD(0), GPS_COORD(0), GPS_COORD(CMD_OPTIONAL))
/* A route node, the game's layout. */
typedef struct gps_node {
    int32_t type; /* 2: none */
    uint32_t index;
    uint64_t item;
    uint32_t direction;
    uint32_t spare;
} gps_node;
static_assert(sizeof(gps_node) == 24, "gps_node is 24 bytes");
static_assert(offsetof(gps_node, item) == 8 && offsetof(gps_node, direction) == 16, "gps_node fields");
const char *gps_mode_name(int32_t mode);
/* Modes 1 to 7: a job, dock, service, garage, custom or later route. */
bool gps_route_active(int32_t mode);
/* v x 256 rounded half away from zero; false for nan, inf and |v| past
 * GPS_COORD_MAX, where the product would not fit. */
bool gps_scale_coord(double v, int32_t *out);

/* Puts the node into nodes[count] (count < GPS_POINTS_MAX): before the last
 * point when before_last and there is one, else last. Returns the new count. */
size_t gps_insert_point(gps_node *nodes, size_t count, const gps_node *node, bool before_last);

/* ---- road events ---- */
/* "roadevents apply <name> <seed> <b0> <b1> <b2> <road> <uid>": a name
 * token and hexadecimal words, as the replay line writes them; "roadevents
 * remove <uid>". */
#define ROADEVENTS_APPLY_ARGS \
    CMD_ARGS(CMD_TOKEN(0, nullptr), CMD_HEX32(0), CMD_HEX32(0), CMD_HEX32(0), CMD_HEX32(0), CMD_HEX64(0), CMD_HEX64(0))
#define ROADEVENTS_REMOVE_ARGS CMD_ARGS(CMD_HEX64(0))
/* The token's text (a zero digit as "?" in its place); "?" for 0, a missing name. */
void roadevents_token_name(uint64_t token, char out[13]);

/* What one active event shows in the listing. */
typedef struct roadevent_view {
    uint64_t index;
    uint64_t token; /* 0 when the definition or its token is missing */
    uint64_t road;
    uint32_t type, loaded;
    uint32_t seed, block[3];
    uint64_t uid;
    int32_t set;
    uint32_t flag;
} roadevent_view;
void roadevent_format_line(char *out, size_t size, const roadevent_view *v);
/* The replay line: "roadevents apply ..." that re-creates the event. */
void roadevent_format_replay(char *out, size_t size, const roadevent_view *v);

/* A road item's box seen from the truck: its centre, the horizontal
 * distance (x and z) and its width in x and z. */
typedef struct roadevents_box {
    double centre[3], distance, width_x, width_z;
} roadevents_box;
roadevents_box roadevents_box_from(const float min[3], const float max[3], double truck_x, double truck_z);
