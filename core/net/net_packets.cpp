// The table of packet types without its handlers, and each type's parser
// in the one form the table holds: the payload's record filled, true when
// the parser takes it.
//
// Index:
//   parsers   one per type that has one, in the order of the type numbers
//   layouts   the rows of net_packets.h, and the look-up by type
#include "net/net_packets.h"

/* ---- parsers ---- */

namespace {

// Each wrapper adapts one net_parse_* function to the net_packet_parse_fn form, writing into the
// member of the record named after its type.
bool parse_hello(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_hello(p, n, &got->hello.nonce, &got->hello.protocol, got->hello.name);
}
bool parse_joined(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_joined(p, n, got->name);
}
bool parse_state(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_state(p, n, &got->state.sender_ms, &got->state.pose, &got->state.acc_hash);
}
bool parse_acc_part(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_acc_part_head(p, n, &got->acc_part);
}
bool parse_time_of_day(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_time_of_day(p, n, &got->time_of_day.seconds, &got->time_of_day.rate);
}
bool parse_weather(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_weather(p, n, &got->weather.kind, &got->weather.roll_id, &got->weather.seconds);
}
// This is the only parser that reads the header: the sender's player id goes to the prop parser
// together with the payload.
bool parse_prop(const net_header &h, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_prop(p, n, h.player, &got->prop);
}
bool parse_u32(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_u32(p, n, &got->u32);
}
bool parse_prop_list(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    // The parser writes the ids and also their count, which tells the handler how many of the
    // array's entries hold ids.
    return net_parse_prop_list(p, n, got->prop_list.ids, &got->prop_list.count);
}
bool parse_layout_cmd(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_layout_cmd(p, n, &got->layout_cmd.op, got->layout_cmd.name);
}
bool parse_message(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_message(p, n, got->text);
}
bool parse_traffic_defs(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_traffic_defs(p, n, &got->traffic_defs);
}
bool parse_traffic_cars(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    // The sender's clock, the cars and their count all come from the one payload.
    return net_parse_traffic_cars(p, n, &got->traffic_cars.sender_ms, got->traffic_cars.cars,
                                  &got->traffic_cars.count);
}
bool parse_traffic_ids(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_traffic_ids(p, n, &got->traffic_ids.flags, got->traffic_ids.ids, &got->traffic_ids.count);
}
bool parse_traffic_owner(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    // An absent slot arrives as 0xFFFFFFFF, as the record's comment says.
    return net_parse_owner(p, n, &got->owner.owner, &got->owner.slot);
}
bool parse_job(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_job(p, n, &got->job);
}
/* The challenge is its 32 bytes, signed as they are. */
bool parse_auth_challenge(const net_header &, const uint8_t *, size_t n, net_packet_record *) { return n == 32; }
bool parse_auth_reply(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_auth_reply(p, n, got->auth_reply.pub, got->auth_reply.sig);
}
bool parse_role(const net_header &, const uint8_t *p, size_t n, net_packet_record *got)
{
    return net_parse_role(p, n, &got->role.tag_colour, &got->role.name_colour, got->role.text);
}

} // namespace

/* ---- layouts ---- */

#define NET_PACKET(type, name, min, max, parse, handle) {type, name, min, max, parse},
// NET_PACKET is defined to keep only the first five columns, so each row becomes one
// net_packet_layout with its handler dropped, in the same order as NET_PACKET_ROWS.
const net_packet_layout net_packet_layouts[] = {NET_PACKET_ROWS};
#undef NET_PACKET
// The count comes from the array's size, so a row added to the list is counted without a change
// here.
const int net_packet_layout_count = (int)(sizeof net_packet_layouts / sizeof net_packet_layouts[0]);

// A linear search over the rows, whose numbers need not match their positions; an unknown type
// gives null.
const net_packet_layout *net_packet_find(uint8_t type)
{
    for (int i = 0; i < net_packet_layout_count; i++)
        if (net_packet_layouts[i].type == type)
            return &net_packet_layouts[i];
    return nullptr;
}

bool net_packet_takes(const net_packet_layout *layout, const net_header &h, const uint8_t *p, size_t n,
                      net_packet_record *got)
{
    // The min check comes first, so a parser never sees a shorter payload; a row without a parser
    // takes any payload of min bytes and leaves got untouched. max is not checked: a 72-byte state
    // is dropped, while a 200-byte one reaches parse_state.
    return n >= layout->min && (!layout->parse || layout->parse(h, p, n, got));
}
