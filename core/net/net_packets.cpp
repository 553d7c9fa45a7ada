// The table of packet types without its handlers, and each type's checks
// in the one form the table holds: the type's parser run into a scratch
// record, true when it takes the payload.
//
// Index:
// - Checks: one per parser, in the order of the type numbers
// - Layouts: the rows of net_packets.h, and the look-up by type
#include "net/net_packets.h"

/* Checks */

namespace {

bool check_hello(const uint8_t *p, size_t n)
{
    uint32_t nonce;
    uint16_t protocol;
    char name[33];
    return net_parse_hello(p, n, &nonce, &protocol, name);
}

bool check_joined(const uint8_t *p, size_t n)
{
    char name[33];
    return net_parse_joined(p, n, name);
}

bool check_state(const uint8_t *p, size_t n)
{
    uint32_t sender_ms, acc_hash;
    net_pose pose;
    return net_parse_state(p, n, &sender_ms, &pose, &acc_hash);
}

bool check_acc_part(const uint8_t *p, size_t n)
{
    net_acc_part_head head;
    return net_parse_acc_part_head(p, n, &head);
}

bool check_time_of_day(const uint8_t *p, size_t n)
{
    double seconds;
    float rate;
    return net_parse_time_of_day(p, n, &seconds, &rate);
}

bool check_weather(const uint8_t *p, size_t n)
{
    uint8_t kind, roll_id;
    float seconds;
    return net_parse_weather(p, n, &kind, &roll_id, &seconds);
}

bool check_prop(const uint8_t *p, size_t n)
{
    prop_state prop;
    return net_parse_prop(p, n, 0, &prop);
}

bool check_u32(const uint8_t *p, size_t n)
{
    uint32_t v;
    return net_parse_u32(p, n, &v);
}

bool check_prop_list(const uint8_t *p, size_t n)
{
    static uint32_t ids[NET_PROP_IDS_MAX];
    uint16_t count;
    return net_parse_prop_list(p, n, ids, &count);
}

bool check_layout_cmd(const uint8_t *p, size_t n)
{
    uint8_t op;
    char name[33];
    return net_parse_layout_cmd(p, n, &op, name);
}

bool check_message(const uint8_t *p, size_t n)
{
    char text[NET_TEXT_MAX + 1];
    return net_parse_message(p, n, text);
}

bool check_traffic_defs(const uint8_t *p, size_t n)
{
    static traffic_car_definition definition;
    return net_parse_traffic_defs(p, n, &definition);
}

bool check_traffic_cars(const uint8_t *p, size_t n)
{
    static traffic_car_state cars[NET_TRAFFIC_CARS_PER_DATAGRAM];
    uint32_t sender_ms;
    int count;
    return net_parse_traffic_cars(p, n, &sender_ms, cars, &count);
}

bool check_traffic_ids(const uint8_t *p, size_t n)
{
    static uint32_t ids[NET_TRAFFIC_IDS_ACCEPTED];
    uint8_t flags;
    uint16_t count;
    return net_parse_traffic_ids(p, n, &flags, ids, &count);
}

bool check_traffic_owner(const uint8_t *p, size_t n)
{
    uint16_t owner;
    uint32_t slot;
    return net_parse_owner(p, n, &owner, &slot);
}

bool check_job(const uint8_t *p, size_t n)
{
    server_job job;
    return net_parse_job(p, n, &job);
}

/* The challenge is its 32 bytes, signed as they are. */
bool check_auth_challenge(const uint8_t *, size_t n) { return n == 32; }

bool check_auth_reply(const uint8_t *p, size_t n)
{
    uint8_t pub[32], sig[64];
    return net_parse_auth_reply(p, n, pub, sig);
}

bool check_role(const uint8_t *p, size_t n)
{
    uint32_t tag_colour, name_colour;
    char text[NET_ROLE_MAX + 1];
    return net_parse_role(p, n, &tag_colour, &name_colour, text);
}

} // namespace

/* Layouts */

#define NET_PACKET(type, name, min, max, parse, handle) {type, name, min, max, parse},
const net_packet_layout net_packet_layouts[] = {NET_PACKET_ROWS};
#undef NET_PACKET
const int net_packet_layout_count = (int)(sizeof net_packet_layouts / sizeof net_packet_layouts[0]);

const net_packet_layout *net_packet_find(uint8_t type)
{
    for (int i = 0; i < net_packet_layout_count; i++)
        if (net_packet_layouts[i].type == type)
            return &net_packet_layouts[i];
    return nullptr;
}

bool net_packet_takes(const net_packet_layout *layout, const uint8_t *p, size_t n)
{
    return n >= layout->min && (!layout->parse || layout->parse(p, n));
}
