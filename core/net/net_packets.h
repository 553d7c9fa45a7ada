/* The packet types of the UDP protocol, one row each in the order of their
 * numbers. Everything that goes by packet type is made from these rows: the
 * client's dispatch (net_datagrams.cpp), the layouts below, the fuzz target
 * of the datagrams (fuzz/net_datagram.cpp) and its seeds (fuzz/seeds.py
 * reads the rows of this file).
 *
 * Columns of a row, NET_PACKET(type, name, min, max, parse, handle):
 *   type    the header's packet type (net_wire.h)
 *   name    as the golden datagrams and the fuzz seeds call the type
 *   min     the fewest payload bytes the client takes; a shorter payload is
 *           dropped before the parser
 *   max     the longest payload of the layout, every field at its largest
 *           (a name 32 bytes, a message 200); what the parser takes builds
 *           back to no more
 *   parse   the type's length and range checks (net_packets.cpp), made
 *           before the handler sees the payload; nullptr: every payload of
 *           at least min bytes is taken
 *   handle  the client's handler of the type from the server: on_* in
 *           net_datagrams.cpp (the join and the roster), net_features_on_*
 *           in net_features.cpp (the feature channels); nullptr: the client
 *           only sends the type, or reads it on another socket (the info
 *           reply, net_info.cpp)
 * A file that makes a table of the rows defines NET_PACKET to pick the
 * columns it needs, expands NET_PACKET_ROWS, and undefines NET_PACKET. */
#pragma once
#include <stddef.h>
#include <stdint.h>
#include "net/net_wire.h"

// clang-format off
#define NET_PACKET_ROWS \
    NET_PACKET(NET_HELLO,          "hello",          8,    39,   check_hello,          nullptr) \
    NET_PACKET(NET_WELCOME,        "welcome",        0,    0,    nullptr,              on_welcome) \
    NET_PACKET(NET_REFUSED,        "refused",        0,    202,  nullptr,              on_refused) \
    NET_PACKET(NET_LEAVE,          "leave",          0,    0,    nullptr,              nullptr) \
    NET_PACKET(NET_KEEPALIVE,      "keepalive",      0,    0,    nullptr,              nullptr) \
    NET_PACKET(NET_PLAYER_JOINED,  "joined",         1,    33,   check_joined,         on_joined) \
    NET_PACKET(NET_PLAYER_DROPPED, "dropped",        0,    202,  nullptr,              on_dropped) \
    NET_PACKET(NET_INFO_QUERY,     "info_query",     4,    4,    nullptr,              nullptr) \
    NET_PACKET(NET_INFO_REPLY,     "info_reply",     9,    264,  nullptr,              nullptr) \
    NET_PACKET(NET_STATE,          "state",          73,   118,  check_state,          on_state) \
    NET_PACKET(NET_ACC_PART,       "acc_part",       8,    1188, check_acc_part,       on_acc_part) \
    NET_PACKET(NET_TIME_OF_DAY,    "time_of_day",    12,   12,   check_time_of_day,    net_features_on_time_of_day) \
    NET_PACKET(NET_WEATHER,        "weather",        6,    6,    check_weather,        net_features_on_weather) \
    NET_PACKET(NET_PROP,           "prop",           63,   254,  check_prop,           net_features_on_prop) \
    NET_PACKET(NET_PROP_REMOVED,   "prop_removed",   4,    4,    check_u32,            net_features_on_prop_removed) \
    NET_PACKET(NET_PROP_LIST,      "prop_list",      2,    1026, check_prop_list,      net_features_on_prop_list) \
    NET_PACKET(NET_LAYOUT_CMD,     "layout_cmd",     2,    34,   check_layout_cmd,     nullptr) \
    NET_PACKET(NET_MESSAGE,        "message",        1,    201,  check_message,        on_message) \
    NET_PACKET(NET_TRAFFIC_DEFS,   "traffic_defs",   6,    1188, check_traffic_defs,   net_features_on_traffic_defs) \
    NET_PACKET(NET_TRAFFIC_CARS,   "traffic_cars",   5,    1175, check_traffic_cars,   net_features_on_traffic_cars) \
    NET_PACKET(NET_TRAFFIC_IDS,    "traffic_ids",    3,    1191, check_traffic_ids,    net_features_on_traffic_ids) \
    NET_PACKET(NET_TRAFFIC_OWNER,  "traffic_owner",  2,    3,    check_traffic_owner,  net_features_on_traffic_owner) \
    NET_PACKET(NET_JOB,            "job",            47,   47,   check_job,            net_features_on_job) \
    NET_PACKET(NET_JOB_REMOVED,    "job_removed",    4,    4,    check_u32,            net_features_on_job_removed) \
    NET_PACKET(NET_AUTH_CHALLENGE, "auth_challenge", 32,   32,   check_auth_challenge, on_auth_challenge) \
    NET_PACKET(NET_AUTH_REPLY,     "auth_reply",     96,   96,   check_auth_reply,     nullptr) \
    NET_PACKET(NET_ROLE,           "role",           9,    264,  check_role,           on_role)
// clang-format on

/* The type's checks: true when the payload passes them. */
typedef bool (*net_packet_parse_fn)(const uint8_t *p, size_t n);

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
/* True when a payload of n bytes passes the row's length and its checks. */
bool net_packet_takes(const net_packet_layout *layout, const uint8_t *p, size_t n);
