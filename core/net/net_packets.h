/* The packet types of the UDP protocol, one row each in the order of their
 * numbers. Everything that goes by packet type is made from these rows: the
 * client's dispatch (net_datagrams.cpp), the layouts below, and the tests:
 * the golden datagrams' checkers (tests/unit/net_golden_test.cpp), the fuzz
 * targets of the datagrams and the roster (fuzz/net_datagram.cpp,
 * fuzz/net_roster.cpp) and their seeds (fuzz/seeds.py reads the rows of
 * this file).
 *
 * Columns of a row, NET_PACKET(type, name, min, max, parse, handle):
 *   type    the header's packet type (net_wire.h)
 *   name    as the golden datagrams and the fuzz seeds call the type
 *   min     the fewest payload bytes the client takes; a shorter payload is
 *           dropped before the parser
 *   max     the longest payload a sender writes to the layout, every field
 *           at its largest (a name 32 bytes, a message 200); what the parser
 *           takes builds back to no more. Not a limit on receiving: a longer
 *           payload reaches the parser, which takes it as the layout says (a
 *           name or text cut, the bytes past a job ignored)
 *   parse   the type's parser (net_packets.cpp): its length and range
 *           checks, made before the handler sees the payload, and the
 *           record the handler is given; nullptr: every payload of at least
 *           min bytes is taken, and the handler reads the bytes
 *   handle  the client's handler of the type from the server: on_* in
 *           net_datagrams.cpp (the join and the roster), net_features_on_*
 *           in net_features.cpp (the feature channels); nullptr: the client
 *           only sends the type, or reads it on another socket (the info
 *           reply, net_info.cpp)
 * The handlers live in the Winsock side of the client, which the native
 * builds and the fuzz target do not link, so the rows are written once here
 * as a list: a file that makes a table of them defines NET_PACKET to pick
 * the columns it needs, expands NET_PACKET_ROWS, and undefines NET_PACKET.
 * net_packet_layouts, the dispatch's handlers and the tests' checkers are
 * such tables, row for row in the same order. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "net/net_wire.h"

// clang-format off
#define NET_PACKET_ROWS \
    NET_PACKET(NET_HELLO,          "hello",          8,    39,   parse_hello,          nullptr) \
    NET_PACKET(NET_WELCOME,        "welcome",        0,    0,    nullptr,              on_welcome) \
    NET_PACKET(NET_REFUSED,        "refused",        0,    202,  nullptr,              on_refused) \
    NET_PACKET(NET_LEAVE,          "leave",          0,    0,    nullptr,              nullptr) \
    NET_PACKET(NET_KEEPALIVE,      "keepalive",      0,    0,    nullptr,              nullptr) \
    NET_PACKET(NET_PLAYER_JOINED,  "joined",         1,    33,   parse_joined,         on_joined) \
    NET_PACKET(NET_PLAYER_DROPPED, "dropped",        0,    202,  nullptr,              on_dropped) \
    NET_PACKET(NET_INFO_QUERY,     "info_query",     4,    4,    nullptr,              nullptr) \
    NET_PACKET(NET_INFO_REPLY,     "info_reply",     9,    264,  nullptr,              nullptr) \
    NET_PACKET(NET_STATE,          "state",          73,   118,  parse_state,          on_state) \
    NET_PACKET(NET_ACC_PART,       "acc_part",       8,    1188, parse_acc_part,       on_acc_part) \
    NET_PACKET(NET_TIME_OF_DAY,    "time_of_day",    12,   12,   parse_time_of_day,    net_features_on_time_of_day) \
    NET_PACKET(NET_WEATHER,        "weather",        6,    6,    parse_weather,        net_features_on_weather) \
    NET_PACKET(NET_PROP,           "prop",           63,   254,  parse_prop,           net_features_on_prop) \
    NET_PACKET(NET_PROP_REMOVED,   "prop_removed",   4,    4,    parse_u32,            net_features_on_prop_removed) \
    NET_PACKET(NET_PROP_LIST,      "prop_list",      2,    1026, parse_prop_list,      net_features_on_prop_list) \
    NET_PACKET(NET_LAYOUT_CMD,     "layout_cmd",     2,    34,   parse_layout_cmd,     nullptr) \
    NET_PACKET(NET_MESSAGE,        "message",        1,    201,  parse_message,        on_message) \
    NET_PACKET(NET_TRAFFIC_DEFS,   "traffic_defs",   6,    1188, parse_traffic_defs,   net_features_on_traffic_defs) \
    NET_PACKET(NET_TRAFFIC_CARS,   "traffic_cars",   5,    1175, parse_traffic_cars,   net_features_on_traffic_cars) \
    NET_PACKET(NET_TRAFFIC_IDS,    "traffic_ids",    3,    1191, parse_traffic_ids,    net_features_on_traffic_ids) \
    NET_PACKET(NET_TRAFFIC_OWNER,  "traffic_owner",  2,    3,    parse_traffic_owner,  net_features_on_traffic_owner) \
    NET_PACKET(NET_JOB,            "job",            47,   47,   parse_job,            net_features_on_job) \
    NET_PACKET(NET_JOB_REMOVED,    "job_removed",    4,    4,    parse_u32,            net_features_on_job_removed) \
    NET_PACKET(NET_AUTH_CHALLENGE, "auth_challenge", 32,   32,   parse_auth_challenge, on_auth_challenge) \
    NET_PACKET(NET_AUTH_REPLY,     "auth_reply",     96,   96,   parse_auth_reply,     nullptr) \
    NET_PACKET(NET_ROLE,           "role",           9,    264,  parse_role,           on_role)
// clang-format on

/* A payload as its type's parser took it: the member of the type's name
 * (prop_removed and job_removed: u32; joined: name; message: text). The
 * handlers hand it on (the roster's take its fields). */
typedef union net_packet_record {
    struct {
        uint32_t nonce;
        uint16_t protocol;
        char name[33];
    } hello;
    char name[33];
    struct {
        uint32_t sender_ms, acc_hash;
        net_pose pose;
    } state;
    net_acc_part_head acc_part;
    struct {
        double seconds;
        float rate;
    } time_of_day;
    struct {
        uint8_t kind, roll_id;
        float seconds;
    } weather;
    prop_state prop;
    uint32_t u32;
    struct {
        uint32_t ids[NET_PROP_IDS_MAX];
        uint16_t count;
    } prop_list;
    struct {
        uint8_t op;
        char name[33];
    } layout_cmd;
    char text[NET_TEXT_MAX + 1];
    traffic_car_definition traffic_defs;
    struct {
        uint32_t sender_ms;
        traffic_car_state cars[NET_TRAFFIC_CARS_PER_DATAGRAM];
        int count;
    } traffic_cars;
    struct {
        uint8_t flags;
        uint32_t ids[NET_TRAFFIC_IDS_ACCEPTED];
        uint16_t count;
    } traffic_ids;
    struct {
        uint16_t owner;
        uint32_t slot; /* 0xFFFFFFFF: absent */
    } owner;
    server_job job;
    struct {
        uint8_t pub[32], sig[64];
    } auth_reply;
    struct {
        uint32_t tag_colour, name_colour;
        char text[NET_ROLE_MAX + 1];
    } role;
} net_packet_record;

/* The type's parser with its length and range checks: true when it takes
 * the payload, whose fields it has then written to the record. */
typedef bool (*net_packet_parse_fn)(const net_header &h, const uint8_t *p, size_t n, net_packet_record *got);

/* A row without its handler: what the pure code and the fuzz target use. */
typedef struct net_packet_layout {
    uint8_t type;
    const char *name;
    uint16_t min, max;
    net_packet_parse_fn parse;
} net_packet_layout;

extern const net_packet_layout net_packet_layouts[];
extern const int net_packet_layout_count;

/* The row of a packet type; null for a type the protocol does not have. */
const net_packet_layout *net_packet_find(uint8_t type);
/* True when a payload of n bytes has the row's least size and its parser
 * (if any) takes it into got. */
bool net_packet_takes(const net_packet_layout *layout, const net_header &h, const uint8_t *p, size_t n,
                      net_packet_record *got);
