// The feature channels: the world-sync features (props, traffic, jobs,
// weather, clock) share the connection without the client knowing what
// their packets mean. Each feature registers a table of handlers that the
// dispatch calls with the record its packet type's parser built; typed senders build
// their payloads; the values the client keeps itself (time of day, weather,
// traffic owner and slot) are read through getters.
//
// Index:
//   registration   the handler tables
//   receivers      the handlers of the features' packet types (the handle
//                  column of net_packets.h)
//   senders        typed senders (sent only while joined)
//   getters        the values the client keeps
#include "net/net_client_state.h"
#include <string.h>

/* ---- registration ---- */

void net_set_prop_handlers(const net_prop_handlers *table)
{
    // The table is copied, so the caller's table need not outlive the call. A null table installs
    // an empty one, and the receivers below then pass nothing on.
    net_client.features.props = table ? *table : net_prop_handlers{};
}

void net_set_job_handlers(const net_job_handlers *table)
{
    // A null table clears the job slots the same way.
    net_client.features.jobs = table ? *table : net_job_handlers{};
}

void net_set_traffic_handlers(const net_traffic_handlers *table)
{
    // A null table clears the traffic slots; the traffic owner and slot are kept apart from these.
    net_client.features.traffic = table ? *table : net_traffic_handlers{};
}

/* ---- receivers ---- */

bool net_features_on_time_of_day(const net_header &, const uint8_t *, size_t, const net_packet_record &got,
                                 double now)
{
    net_feature_state &f = net_client.features;
    // Only the first time after a connect is logged, because net_features_forget_received clears
    // the flag. 45000 s shows as 12:30 (45000 / 3600 = 12, 45000 / 60 = 750, 750 % 60 = 30).
    if (!f.time_of_day_received)
        net_log_server("[net] server time of day %02d:%02d (rate %.2f)", (int)(got.time_of_day.seconds / 3600),
                       (int)(got.time_of_day.seconds / 60) % 60, got.time_of_day.rate);
    f.time_of_day_seconds = got.time_of_day.seconds;
    f.time_of_day_rate = got.time_of_day.rate;
    // The frame time of arrival lets net_server_time's caller know how old the seconds are.
    f.time_of_day_received_at = now;
    f.time_of_day_received = true;
    return true;
}

bool net_features_on_weather(const net_header &, const uint8_t *p, size_t, const net_packet_record &got, double)
{
    net_feature_state &f = net_client.features;
    // A line is logged on the first weather after a connect and whenever the roll id differs from
    // byte 1 of the stored payload.
    if (!f.weather_received || got.weather.roll_id != f.weather_payload[1])
        net_log_server("[net] server weather: %s (next roll in %.0f s)", got.weather.kind ? "bad" : "normal",
                       got.weather.seconds);
    // The raw payload is kept as it came; net_server_weather reads the kind from byte 0, the roll
    // id from byte 1 and the seconds as a float from byte 2.
    memcpy(f.weather_payload, p, sizeof f.weather_payload);
    f.weather_received = true;
    return true;
}

bool net_features_on_traffic_owner(const net_header &, const uint8_t *, size_t, const net_packet_record &got,
                                   double)
{
    net_feature_state &f = net_client.features;
    uint16_t owner = got.owner.owner;
    // Only a change of owner is logged, with owner 0 meaning none; the slot is stored every time.
    if (owner != f.traffic_owner) {
        if (owner == 0)
            net_log_server("[net] traffic owner: none");
        else
            net_log_server("[net] traffic owner: player %u%s", owner, owner == net_client.our_id ? " (us)" : "");
    }
    f.traffic_owner = owner;
    f.traffic_slot = got.owner.slot;
    return true;
}

/* The packets handed on to a feature's table: the record, to the table's
 * slot when one is registered. */

bool net_features_on_prop(const net_header &, const uint8_t *, size_t, const net_packet_record &got, double)
{
    // The record reaches the feature only when a slot is registered, and true keeps the frame's
    // receiving going either way.
    if (net_client.features.props.on_prop)
        net_client.features.props.on_prop(&got.prop);
    return true;
}

bool net_features_on_prop_removed(const net_header &, const uint8_t *, size_t, const net_packet_record &got, double)
{
    // A removal hands on only the id the parser read.
    if (net_client.features.props.on_removed)
        net_client.features.props.on_removed(got.u32);
    return true;
}

bool net_features_on_prop_list(const net_header &, const uint8_t *, size_t, const net_packet_record &got, double)
{
    // The id array and its count come straight from the parsed record.
    if (net_client.features.props.on_list)
        net_client.features.props.on_list(got.prop_list.ids, got.prop_list.count);
    return true;
}

bool net_features_on_job(const net_header &, const uint8_t *, size_t, const net_packet_record &got, double)
{
    // Job records are passed on like props, or dropped when no slot is set.
    if (net_client.features.jobs.on_job)
        net_client.features.jobs.on_job(&got.job);
    return true;
}

bool net_features_on_job_removed(const net_header &, const uint8_t *, size_t, const net_packet_record &got, double)
{
    if (net_client.features.jobs.on_removed)
        net_client.features.jobs.on_removed(got.u32);
    return true;
}

bool net_features_on_traffic_defs(const net_header &h, const uint8_t *, size_t, const net_packet_record &got,
                                  double)
{
    // The traffic slots also get the sender's player id from the header, so a feature can tell
    // whose traffic this is.
    if (net_client.features.traffic.on_definition)
        net_client.features.traffic.on_definition(h.player, &got.traffic_defs);
    return true;
}

bool net_features_on_traffic_cars(const net_header &h, const uint8_t *, size_t, const net_packet_record &got,
                                  double)
{
    if (net_client.features.traffic.on_cars)
        net_client.features.traffic.on_cars(h.player, got.traffic_cars.sender_ms, got.traffic_cars.cars,
                                            got.traffic_cars.count);
    return true;
}

bool net_features_on_traffic_ids(const net_header &h, const uint8_t *, size_t, const net_packet_record &got,
                                 double)
{
    if (net_client.features.traffic.on_ids)
        net_client.features.traffic.on_ids(h.player, got.traffic_ids.ids, got.traffic_ids.count,
                                           got.traffic_ids.flags);
    return true;
}

void net_features_forget_received()
{
    // Only the flags are cleared: the getters return false until the next server sends again, and
    // the old values are never read.
    net_client.features.time_of_day_received = false;
    net_client.features.weather_received = false;
}

/* ---- senders ---- */

bool net_send_prop(const prop_state *prop)
{
    // Every sender works only while joined; a builder's negative result sends nothing and returns
    // false.
    if (!net_is_joined() || !prop)
        return false;
    uint8_t p[300];
    int n = net_build_prop(p, sizeof p, prop);
    if (n < 0)
        return false;
    net_send_datagram(NET_PROP, p, n);
    return true;
}

bool net_send_prop_remove(uint32_t id)
{
    if (!net_is_joined())
        return false;
    uint8_t p[4];
    // The builder's result is used as the payload length.
    net_send_datagram(NET_PROP_REMOVED, p, net_build_u32(p, 4, id));
    return true;
}

bool net_send_layout_cmd(uint8_t operation, const char *name)
{
    if (!net_is_joined())
        return false;
    uint8_t p[40];
    // The layout command fits a 40-byte payload with its name.
    net_send_datagram(NET_LAYOUT_CMD, p, net_build_layout_cmd(p, sizeof p, operation, name));
    return true;
}

bool net_send_traffic_defs(const traffic_car_definition *definition)
{
    if (!net_is_joined() || !definition)
        return false;
    uint8_t p[NET_TRAFFIC_DEFS_MAX];
    int n = net_build_traffic_defs(p, sizeof p, definition);
    if (n < 0)
        return false;
    net_send_datagram(NET_TRAFFIC_DEFS, p, n);
    return true;
}

bool net_send_traffic_ids(const uint32_t *ids, int count, uint8_t complete)
{
    if (!net_is_joined() || count < 0 || (count > 0 && !ids))
        return false;
    uint8_t p[3 + 4 * NET_TRAFFIC_IDS_PER_DATAGRAM];
    // A complete list is cut to one datagram's worth of ids and flagged 1. A count of 0 sends an
    // empty complete list.
    if (complete) { // a complete list is one datagram
        int n = count < NET_TRAFFIC_IDS_PER_DATAGRAM ? count : NET_TRAFFIC_IDS_PER_DATAGRAM;
        net_send_datagram(NET_TRAFFIC_IDS, p, net_build_traffic_ids(p, sizeof p, ids, n, 1));
        return true;
    }
    // A partial list goes out in chunks flagged 0; with N ids per datagram, 2N+1 ids make
    // datagrams of N, N and 1. A count of 0 sends nothing but still returns true.
    for (int at = 0; at < count; at += NET_TRAFFIC_IDS_PER_DATAGRAM) {
        int n = count - at < NET_TRAFFIC_IDS_PER_DATAGRAM ? count - at : NET_TRAFFIC_IDS_PER_DATAGRAM;
        net_send_datagram(NET_TRAFFIC_IDS, p, net_build_traffic_ids(p, sizeof p, ids + at, n, 0));
    }
    return true;
}

bool net_send_traffic_cars(uint32_t sender_ms, const traffic_car_state *cars, int64_t count)
{
    if (!net_is_joined())
        return false;
    // An empty car list is a success with nothing sent.
    if (count < 1)
        return true;
    if (!cars)
        return false;
    uint8_t p[5 + 30 * NET_TRAFFIC_CARS_PER_DATAGRAM];
    // The count is 64-bit and each chunk's size is taken before narrowing to int; with N cars per
    // datagram, N+5 cars go out as N and then 5.
    for (int64_t at = 0; at < count; at += NET_TRAFFIC_CARS_PER_DATAGRAM) {
        int n = (int)(count - at < NET_TRAFFIC_CARS_PER_DATAGRAM ? count - at : NET_TRAFFIC_CARS_PER_DATAGRAM);
        net_send_datagram(NET_TRAFFIC_CARS, p, net_build_traffic_cars(p, sizeof p, sender_ms, cars + at, n));
    }
    return true;
}

bool net_send_time_of_day(double seconds, float rate)
{
    if (!net_is_joined())
        return false;
    uint8_t p[12];
    // Seconds and rate share one 12-byte payload.
    net_send_datagram(NET_TIME_OF_DAY, p, net_build_time_of_day(p, sizeof p, seconds, rate));
    return true;
}

/* ---- getters ---- */

bool net_server_time(double *seconds, float *rate, double *received_at)
{
    const net_feature_state &f = net_client.features;
    // Each out pointer may be null, and nothing is written until a time of day has arrived.
    if (!f.time_of_day_received)
        return false;
    if (seconds)
        *seconds = f.time_of_day_seconds;
    if (rate)
        *rate = f.time_of_day_rate;
    if (received_at)
        *received_at = f.time_of_day_received_at;
    return true;
}

bool net_server_weather(uint8_t *kind, uint8_t *roll_id, float *seconds)
{
    const net_feature_state &f = net_client.features;
    if (!f.weather_received)
        return false;
    if (kind)
        *kind = f.weather_payload[0];
    if (roll_id)
        *roll_id = f.weather_payload[1];
    // The float is read from byte 2 of the stored weather payload.
    if (seconds)
        *seconds = net_get_f32(f.weather_payload + 2);
    return true;
}

// When not joined, the owner reads 0 and the slot reads NET_NO_TRAFFIC_SLOT, whatever was stored.
uint16_t net_traffic_owner() { return net_is_joined() ? net_client.features.traffic_owner : 0; }
uint32_t net_traffic_slot() { return net_is_joined() ? net_client.features.traffic_slot : NET_NO_TRAFFIC_SLOT; }
