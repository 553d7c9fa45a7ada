// The table of packet types without its handlers, and each type's checks
// in the one form the table holds: the type's parser run into a record
// that is thrown away, true when it takes the payload.
//
// Index:
// - Checks: one per parser, in the order of the type numbers
// - Layouts: the rows of net_packets.h, and the look-up by type
#include "net/net_packets.h"

/* Checks */

namespace {

/* What the checks parse into: only whether a parser takes the payload
 * counts here. Game thread (or one fuzz input at a time). */
union {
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
        uint32_t slot;
    } owner;
    server_job job;
    struct {
        uint8_t pub[32], sig[64];
    } auth_reply;
    struct {
        uint32_t tag_colour, name_colour;
        char text[NET_ROLE_MAX + 1];
    } role;
} got;

bool check_hello(const uint8_t *p, size_t n)
{
    return net_parse_hello(p, n, &got.hello.nonce, &got.hello.protocol, got.hello.name);
}
bool check_joined(const uint8_t *p, size_t n) { return net_parse_joined(p, n, got.name); }
bool check_state(const uint8_t *p, size_t n)
{
    return net_parse_state(p, n, &got.state.sender_ms, &got.state.pose, &got.state.acc_hash);
}
bool check_acc_part(const uint8_t *p, size_t n) { return net_parse_acc_part_head(p, n, &got.acc_part); }
bool check_time_of_day(const uint8_t *p, size_t n)
{
    return net_parse_time_of_day(p, n, &got.time_of_day.seconds, &got.time_of_day.rate);
}
bool check_weather(const uint8_t *p, size_t n)
{
    return net_parse_weather(p, n, &got.weather.kind, &got.weather.roll_id, &got.weather.seconds);
}
bool check_prop(const uint8_t *p, size_t n) { return net_parse_prop(p, n, 0, &got.prop); }
bool check_u32(const uint8_t *p, size_t n) { return net_parse_u32(p, n, &got.u32); }
bool check_prop_list(const uint8_t *p, size_t n)
{
    return net_parse_prop_list(p, n, got.prop_list.ids, &got.prop_list.count);
}
bool check_layout_cmd(const uint8_t *p, size_t n)
{
    return net_parse_layout_cmd(p, n, &got.layout_cmd.op, got.layout_cmd.name);
}
bool check_message(const uint8_t *p, size_t n) { return net_parse_message(p, n, got.text); }
bool check_traffic_defs(const uint8_t *p, size_t n) { return net_parse_traffic_defs(p, n, &got.traffic_defs); }
bool check_traffic_cars(const uint8_t *p, size_t n)
{
    return net_parse_traffic_cars(p, n, &got.traffic_cars.sender_ms, got.traffic_cars.cars, &got.traffic_cars.count);
}
bool check_traffic_ids(const uint8_t *p, size_t n)
{
    return net_parse_traffic_ids(p, n, &got.traffic_ids.flags, got.traffic_ids.ids, &got.traffic_ids.count);
}
bool check_traffic_owner(const uint8_t *p, size_t n)
{
    return net_parse_owner(p, n, &got.owner.owner, &got.owner.slot);
}
bool check_job(const uint8_t *p, size_t n) { return net_parse_job(p, n, &got.job); }
/* The challenge is its 32 bytes, signed as they are. */
bool check_auth_challenge(const uint8_t *, size_t n) { return n == 32; }
bool check_auth_reply(const uint8_t *p, size_t n)
{
    return net_parse_auth_reply(p, n, got.auth_reply.pub, got.auth_reply.sig);
}
bool check_role(const uint8_t *p, size_t n)
{
    return net_parse_role(p, n, &got.role.tag_colour, &got.role.name_colour, got.role.text);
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
