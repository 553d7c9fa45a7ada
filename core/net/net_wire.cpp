// Datagram header and payload codec of the UDP protocol.
//
// Index of this file:
//   float fields
//   header
//   client builders  the packets the client sends
//   server builders  the server's packets (the test server sends them)
//   parsers          every float checked finite
//   reason texts
#include "net/net_wire.h"
#include <math.h>
#include <string.h>
#include "dm_utf8.h"

/* ---- float fields ---- */

void net_put_f32(uint8_t *p, float v)
{
    // The float's bit pattern is copied into an integer so it can be stored by net_put_u32, which
    // decides the byte order. NaN and the infinities pass through unchanged, which is why the
    // parsers check finiteness.
    uint32_t u;
    memcpy(&u, &v, 4);
    net_put_u32(p, u);
}
void net_put_f64(uint8_t *p, double v)
{
    uint64_t u;
    memcpy(&u, &v, 8);
    net_put_u64(p, u);
}
// Any four bytes make a float, NaN included. The value is returned as it came, and the callers
// decide whether it is acceptable.
float net_get_f32(const uint8_t *p)
{
    uint32_t u = net_get_u32(p);
    float v;
    memcpy(&v, &u, 4);
    return v;
}
double net_get_f64(const uint8_t *p)
{
    uint64_t u = net_get_u64(p);
    double v;
    memcpy(&v, &u, 8);
    return v;
}

/* ---- header ---- */

void net_write_header(uint8_t *buf, uint8_t type, uint32_t seq, uint16_t player)
{
    // Header layout: bytes 0 and 1 hold the magic 'D' 'M', byte 2 the wire version, byte 3 the
    // packet type, bytes 4-7 the sequence number and bytes 8-9 the player. Bytes 10-11 are always
    // written as zero, and net_read_header never reads them.
    buf[0] = 'D';
    buf[1] = 'M';
    buf[2] = NET_WIRE_VERSION;
    buf[3] = type;
    net_put_u32(buf + 4, seq);
    net_put_u16(buf + 8, player);
    net_put_u16(buf + 10, 0);
}

bool net_read_header(const uint8_t *buf, size_t len, net_header *out)
{
    // A datagram from any other wire version is refused outright; there is no fallback. The type
    // is not checked here, so the caller dispatches on out->type.
    if (len < NET_HEADER_SIZE || buf[0] != 'D' || buf[1] != 'M' || buf[2] != NET_WIRE_VERSION)
        return false;
    out->type = buf[3];
    out->seq = net_get_u32(buf + 4);
    out->player = net_get_u16(buf + 8);
    return true;
}

/* ---- client builders ---- */

static size_t text_length_at_most(const char *text, size_t max)
{
    // Counts bytes up to the first NUL, stopping at max; a null text counts as 0. Callers pass one
    // more than the allowed length when they want to detect an overlong text rather than cut it: a
    // 40-byte name measured with max 33 gives 33, which net_build_hello then refuses.
    size_t n = 0;
    while (text && n < max && text[n])
        n++;
    return n;
}

/* Copies the len bytes that text_length_at_most measured; a null text has
 * none (memcpy must not be handed a null pointer even for no bytes). */
static void copy_text(uint8_t *to, const char *text, size_t len)
{
    if (len)
        memcpy(to, text, len);
}

int net_build_hello(uint8_t *p, int cap, uint32_t nonce, const char *name)
{
    // Hello payload: nonce u32, protocol u16, a length byte, then 1 to 32 name bytes with no NUL.
    // For example, the name "Ann" makes 7 + 3 = 10 bytes.
    size_t len = text_length_at_most(name, 33);
    if (len < 1 || len > 32 || cap < (int)(7 + len))
        return -1;
    net_put_u32(p, nonce);
    net_put_u16(p + 4, NET_PROTOCOL_VERSION);
    p[6] = (uint8_t)len;
    copy_text(p + 7, name, len);
    return (int)(7 + len);
}

int net_build_state(uint8_t *p, int cap, uint32_t sender_ms, const net_pose *pose, uint32_t acc_hash)
{
    // The size is the fixed part plus each optional block that is present. The lights block, when
    // present, always follows the trailer block, in the same order that net_parse_state reads
    // them.
    int len = NET_STATE_SIZE + (pose->has_trailer ? NET_STATE_TRAILER_SIZE : 0) +
              (pose->has_lights ? NET_STATE_LIGHTS_SIZE : 0);
    if (cap < len)
        return -1;
    // The two block bits are cleared from the caller's flags and then set again from has_trailer
    // and has_lights. This keeps the bits always in agreement with the blocks actually written.
    uint8_t flags = (uint8_t)(pose->flags & ~(NET_STATE_FLAG_TRAILER | NET_STATE_FLAG_LIGHTS));
    if (pose->has_trailer)
        flags |= NET_STATE_FLAG_TRAILER;
    if (pose->has_lights)
        flags |= NET_STATE_FLAG_LIGHTS;
    net_put_u32(p + NET_STATE_SENDER_MS, sender_ms);
    p[NET_STATE_FLAGS] = flags;
    for (int i = 0; i < 3; i++)
        net_put_f64(p + NET_STATE_POS + 8 * i, pose->pos[i]);
    for (int i = 0; i < 4; i++)
        net_put_f32(p + NET_STATE_ROT + 4 * i, pose->rot[i]);
    for (int i = 0; i < 3; i++)
        net_put_f32(p + NET_STATE_VEL + 4 * i, pose->vel[i]);
    net_put_f32(p + NET_STATE_STEERING, pose->steering);
    net_put_f32(p + NET_STATE_SPEED, pose->speed);
    net_put_f32(p + NET_STATE_RPM, pose->rpm);
    net_put_u32(p + NET_STATE_ACC_HASH, acc_hash);
    // at is the offset of the next optional block. Without a trailer, the lights block starts
    // right at NET_STATE_SIZE.
    int at = NET_STATE_SIZE;
    if (pose->has_trailer) {
        for (int i = 0; i < 3; i++)
            net_put_f64(p + at + NET_STATE_TRAILER_POS + 8 * i, pose->trailer_pos[i]);
        for (int i = 0; i < 4; i++)
            net_put_f32(p + at + NET_STATE_TRAILER_ROT + 4 * i, pose->trailer_rot[i]);
        at += NET_STATE_TRAILER_SIZE;
    }
    if (pose->has_lights) {
        net_put_u32(p + at + NET_STATE_LIGHTS, pose->lights);
        p[at + NET_STATE_HORNS] = pose->horns;
    }
    return len;
}

int net_build_prop(uint8_t *p, int cap, const prop_state *prop)
{
    // Prop payload: id at 0, three f64 position values at 4, four f32 rotation values at 28, look
    // at 44, variant at 52, a flags byte at 60, the model length at 61 and the model bytes from
    // 62. A 32-byte attach block follows the model when present; for example, a 10-byte model with
    // an attachment makes 62 + 10 + 32 = 104 bytes.
    size_t len = text_length_at_most(prop->model, NET_PROP_PATH_MAX);
    // A nonzero attach_part is what marks a prop as attached. net_parse_prop leaves attach_part at
    // zero when it reads no attach block.
    bool attach = prop->attach_part != 0;
    int total = (int)(62 + len + (attach ? 32 : 0));
    if (len == 0 || cap < total)
        return -1;
    net_put_u32(p, prop->server_id);
    for (int i = 0; i < 3; i++)
        net_put_f64(p + 4 + 8 * i, prop->pos[i]);
    for (int i = 0; i < 4; i++)
        net_put_f32(p + 28 + 4 * i, prop->rot[i]);
    net_put_u64(p + 44, prop->look);
    net_put_u64(p + 52, prop->variant);
    // Bit 0 is the attach flag and bits 1-3 hold light_mode, so only the low three bits of
    // light_mode survive the trip.
    p[60] = (uint8_t)(((prop->light_mode & 7) << 1) | (attach ? 1 : 0));
    p[61] = (uint8_t)len;
    memcpy(p + 62, prop->model, len);
    if (attach) {
        // Attach block: player u16, part byte, one zero byte, three f32 offset values at 4, then
        // four f32 rotation values at 16.
        uint8_t *block = p + 62 + len;
        net_put_u16(block, prop->attach_player);
        block[2] = prop->attach_part;
        block[3] = 0;
        for (int i = 0; i < 3; i++)
            net_put_f32(block + 4 + 4 * i, prop->attach_offset[i]);
        for (int i = 0; i < 4; i++)
            net_put_f32(block + 16 + 4 * i, prop->attach_rot[i]);
    }
    return total;
}

int net_build_u32(uint8_t *p, int cap, uint32_t v)
{
    if (cap < 4)
        return -1;
    net_put_u32(p, v);
    return 4;
}

int net_build_layout_cmd(uint8_t *p, int cap, uint8_t op, const char *name)
{
    // Layout command: an op byte, a length byte and up to 32 name bytes. A longer name is cut at
    // 32 bytes, and a null or empty name gives a 2-byte payload.
    size_t len = text_length_at_most(name, 32);
    if (cap < (int)(2 + len))
        return -1;
    p[0] = op;
    p[1] = (uint8_t)len;
    if (len)
        copy_text(p + 2, name, len);
    return (int)(2 + len);
}

int net_build_traffic_defs(uint8_t *p, int cap, const traffic_car_definition *def)
{
    // A net_id of 0 is refused here, just as net_parse_traffic_defs refuses it on arrival.
    if (def->net_id == 0 || def->path_count > NET_TRAFFIC_PATHS_MAX)
        return -1;
    // The total is summed before anything is written, so a too-large definition leaves p
    // untouched. For example, paths of 5 and 7 bytes give 6 + (1 + 5) + (1 + 7) = 20 bytes.
    size_t total = 6;
    for (uint32_t i = 0; i < def->path_count; i++)
        total += 1 + text_length_at_most(def->paths[i], NET_TRAFFIC_PATH_MAX);
    if (total > NET_TRAFFIC_DEFS_MAX || (int)total > cap)
        return -1;
    net_put_u32(p, def->net_id);
    p[4] = def->car_type;
    p[5] = (uint8_t)def->path_count;
    size_t at = 6;
    for (uint32_t i = 0; i < def->path_count; i++) {
        // This measures each path again with the same limit as the first pass, so the offsets land
        // exactly on total.
        size_t len = text_length_at_most(def->paths[i], NET_TRAFFIC_PATH_MAX);
        p[at] = (uint8_t)len;
        memcpy(p + at + 1, def->paths[i], len);
        at += 1 + len;
    }
    return (int)total;
}

int net_build_traffic_ids(uint8_t *p, int cap, const uint32_t *ids, int count, uint8_t flags)
{
    // Layout: a flags byte, a u16 count, then count u32 ids. Three ids make 3 + 12 = 15 bytes.
    if (count < 0 || count > NET_TRAFFIC_IDS_ACCEPTED || cap < 3 + 4 * count)
        return -1;
    p[0] = flags;
    net_put_u16(p + 1, (uint16_t)count);
    for (int i = 0; i < count; i++)
        net_put_u32(p + 3 + 4 * i, ids[i]);
    return 3 + 4 * count;
}

static int16_t quat_component_to_i16(float v)
{
    // NaN fails every comparison, so it lands here and, not being above 0, becomes -1. After
    // clamping, the results lie between -32767 and 32767; for example, 1.0 gives 32767 and 0.7071
    // gives 23169.
    if (!(v >= -1.0f))
        v = v > 0 ? 1.0f : -1.0f; /* NaN and below -1 */
    if (v > 1.0f)
        v = 1.0f;
    return (int16_t)lrintf(v * 32767.0f);
}

static int32_t metres_to_centimetres(double v)
{
    // floor(x + 0.5) rounds halves upward. For example, -0.006 m gives floor(-0.1) = -1 cm, while
    // -0.004 m gives 0. A NaN fails the lower test and becomes the int32 minimum.
    double cm = floor(v * 100.0 + 0.5);
    if (!(cm >= -2147483648.0))
        cm = -2147483648.0;
    if (cm > 2147483647.0)
        cm = 2147483647.0;
    return (int32_t)cm;
}

int net_build_traffic_cars(uint8_t *p, int cap, uint32_t sender_ms, const traffic_car_state *cars, int count)
{
    // Payload: sender_ms u32, a count byte, then one 30-byte record per car. Two cars make 5 + 60
    // = 65 bytes.
    if (count < 0 || count > NET_TRAFFIC_CARS_PER_DATAGRAM || cap < 5 + 30 * count)
        return -1;
    net_put_u32(p, sender_ms);
    p[4] = (uint8_t)count;
    for (int i = 0; i < count; i++) {
        // Record layout: net_id at 0, three position values in centimetres at 4, four rotation
        // components as i16 at 16, speed in hundredths at 24 and lights at 26.
        uint8_t *record = p + 5 + 30 * i;
        const traffic_car_state *car = &cars[i];
        net_put_u32(record, car->net_id);
        for (int k = 0; k < 3; k++)
            net_put_u32(record + 4 + 4 * k, (uint32_t)metres_to_centimetres(car->pos[k]));
        for (int k = 0; k < 4; k++)
            net_put_u16(record + 16 + 2 * k, (uint16_t)quat_component_to_i16(car->rot[k]));
        // Speed is sent in hundredths as a u16. A negative or NaN speed becomes 0, and anything
        // above 655.35 becomes 65535.
        double speed_cm = floor((double)car->speed * 100.0 + 0.5);
        if (!(speed_cm >= 0))
            speed_cm = 0;
        if (speed_cm > 65535)
            speed_cm = 65535;
        net_put_u16(record + 24, (uint16_t)speed_cm);
        net_put_u32(record + 26, car->lights);
    }
    return 5 + 30 * count;
}

int net_build_time_of_day(uint8_t *p, int cap, double seconds, float rate)
{
    if (cap < 12)
        return -1;
    // No range check is made here. net_parse_time_of_day refuses seconds outside [0, 86400) and
    // rates outside (0, 1000].
    net_put_f64(p, seconds);
    net_put_f32(p + 8, rate);
    return 12;
}

int net_build_auth_reply(uint8_t *p, int cap, const uint8_t pub[32], const uint8_t sig[64])
{
    // The payload is a 32-byte key followed by a 64-byte signature. net_parse_auth_reply accepts
    // exactly 96 bytes and nothing longer.
    if (cap < 96)
        return -1;
    memcpy(p, pub, 32);
    memcpy(p + 32, sig, 64);
    return 96;
}

void net_build_info_query(uint8_t out[16], uint32_t nonce)
{
    // This builds the whole 16-byte datagram, header included, with seq and player set to 0 and
    // the nonce in the four bytes after the header.
    net_write_header(out, NET_INFO_QUERY, 0, 0);
    net_put_u32(out + 12, nonce);
}

/* ---- server builders ---- */

int net_build_reason(uint8_t *p, int cap, uint8_t reason, const char *text)
{
    // Only reasons 4 and 5 carry a text; every other reason is a single byte.
    if (reason != 4 && reason != 5) {
        if (cap < 1)
            return -1;
        p[0] = reason;
        return 1;
    }
    // The text is cut at NET_TEXT_MAX bytes and sent as a length byte followed by the bytes.
    // net_parse_reason reads the text only for these two reasons.
    size_t len = text_length_at_most(text, NET_TEXT_MAX);
    if (cap < (int)(2 + len))
        return -1;
    p[0] = reason;
    p[1] = (uint8_t)len;
    copy_text(p + 2, text, len);
    return (int)(2 + len);
}

int net_build_name(uint8_t *p, int cap, const char *name)
{
    // Layout: a length byte, then up to 255 bytes with no NUL. A null name sends length 0.
    size_t len = text_length_at_most(name, 255);
    if (cap < (int)(1 + len))
        return -1;
    p[0] = (uint8_t)len;
    copy_text(p + 1, name, len);
    return (int)(1 + len);
}

// Texts share the name layout: a length byte followed by the bytes.
int net_build_text(uint8_t *p, int cap, const char *text) { return net_build_name(p, cap, text); }

int net_build_role(uint8_t *p, int cap, uint32_t tag_colour, uint32_t name_colour, const char *text)
{
    // Layout: tag colour u32, name colour u32, a length byte, then the text. The receiver cuts the
    // text further, to NET_ROLE_MAX bytes.
    size_t len = text_length_at_most(text, 255);
    if (cap < (int)(9 + len))
        return -1;
    net_put_u32(p, tag_colour);
    net_put_u32(p + 4, name_colour);
    p[8] = (uint8_t)len;
    copy_text(p + 9, text, len);
    return (int)(9 + len);
}

int net_build_weather(uint8_t *p, int cap, uint8_t kind, uint8_t roll_id, float seconds)
{
    if (cap < 6)
        return -1;
    // Layout: a kind byte, a roll id byte, then seconds as f32. net_parse_weather accepts only
    // kinds 0 and 1 and finite seconds.
    p[0] = kind;
    p[1] = roll_id;
    net_put_f32(p + 2, seconds);
    return 6;
}

int net_build_owner(uint8_t *p, int cap, uint16_t owner, int slot)
{
    // A negative slot drops the slot byte, leaving a 2-byte payload. net_parse_owner reports that
    // case as a slot of 0xFFFFFFFF.
    int len = slot < 0 ? 2 : 3;
    if (cap < len)
        return -1;
    net_put_u16(p, owner);
    if (slot >= 0)
        p[2] = (uint8_t)slot;
    return len;
}

int net_build_job(uint8_t *p, int cap, const server_job *job)
{
    if (cap < 47)
        return -1;
    // Fixed 47-byte layout: id u32, five u64 values at 4, 12, 20, 28 and 36, hours u16 at 44, and
    // urgency at 46.
    net_put_u32(p, job->id);
    net_put_u64(p + 4, job->source_company);
    net_put_u64(p + 12, job->source_city);
    net_put_u64(p + 20, job->target_company);
    net_put_u64(p + 28, job->target_city);
    net_put_u64(p + 36, job->cargo);
    net_put_u16(p + 44, job->hours);
    p[46] = job->urgency;
    return 47;
}

int net_build_prop_list(uint8_t *p, int cap, const uint32_t *ids, int count)
{
    if (count < 0 || count > NET_PROP_IDS_MAX || cap < 2 + 4 * count)
        return -1;
    // Layout: a u16 count, then count u32 ids.
    net_put_u16(p, (uint16_t)count);
    for (int i = 0; i < count; i++)
        net_put_u32(p + 2 + 4 * i, ids[i]);
    return 2 + 4 * count;
}

int net_build_info_reply(uint8_t *p, int cap, uint32_t nonce, uint16_t protocol, uint8_t players,
                         uint8_t max_players, const char *name)
{
    size_t len = text_length_at_most(name, 255);
    if (cap < (int)(9 + len))
        return -1;
    // Only the payload is written here; the caller puts the header in front. net_parse_info_reply
    // takes the whole datagram and checks that header.
    net_put_u32(p, nonce);
    net_put_u16(p + 4, protocol);
    p[6] = players;
    p[7] = max_players;
    p[8] = (uint8_t)len;
    copy_text(p + 9, name, len);
    return (int)(9 + len);
}

/* ---- parsers ---- */

/* A peer's floats must be finite before they reach the game: a NaN or an
 * infinity in a pose would be handed on to placement and physics. */
static bool all_finite_f64(const double *v, int count)
{
    for (int i = 0; i < count; i++)
        if (!isfinite(v[i]))
            return false;
    return true;
}
static bool all_finite_f32(const float *v, int count)
{
    for (int i = 0; i < count; i++)
        if (!isfinite(v[i]))
            return false;
    return true;
}

// The name must be 1 to 32 bytes and get a NUL after it. Its bytes are not checked as UTF-8 here,
// and nothing is written to the outputs when the function fails.
bool net_parse_hello(const uint8_t *p, size_t n, uint32_t *nonce, uint16_t *protocol, char name[33])
{
    if (n < 7)
        return false;
    size_t len = p[6];
    if (len < 1 || len > 32 || n < 7 + len)
        return false;
    *nonce = net_get_u32(p);
    *protocol = net_get_u16(p + 4);
    memcpy(name, p + 7, len);
    name[len] = 0;
    return true;
}

// This never fails. An empty payload yields reason 0, which net_refusal_text shows as "?". When
// the length byte is too large or the text is incomplete, has_text stays false and text stays
// empty.
bool net_parse_reason(const uint8_t *p, size_t n, uint8_t *reason, char text[NET_TEXT_MAX + 1],
                      bool *has_text)
{
    *reason = n >= 1 ? p[0] : 0;
    *has_text = false;
    text[0] = 0;
    if ((*reason == 4 || *reason == 5) && n >= 2) {
        size_t len = p[1];
        if (len <= NET_TEXT_MAX && n >= 2 + len) {
            memcpy(text, p + 2, len);
            text[len] = 0;
            *has_text = true;
        }
    }
    return true;
}

bool net_parse_joined(const uint8_t *p, size_t n, char name[33])
{
    if (n < 1)
        return false;
    // Unlike most parsers here, a short payload is not refused; the length is clipped to the bytes
    // that arrived. For example, a length byte of 40 with 20 bytes present gives 20. n - 1 cannot
    // wrap, because n >= 1 was checked above.
    size_t len = p[0];
    if (len > n - 1)
        len = n - 1;
    // at most 32 bytes, cut at a whole character as every stored name is
    len = dm_utf8_cut((const char *)p + 1, len, 32);
    memcpy(name, p + 1, len);
    name[len] = 0;
    return true;
}

bool net_parse_state(const uint8_t *p, size_t n, uint32_t *sender_ms, net_pose *pose, uint32_t *acc_hash)
{
    if (n < NET_STATE_SIZE)
        return false;
    // Zeroing first leaves has_trailer and has_lights at 0 and the trailer floats at zero when
    // their blocks are absent, so the finiteness check at the end passes for them.
    memset(pose, 0, sizeof *pose);
    *sender_ms = net_get_u32(p + NET_STATE_SENDER_MS);
    // The received flag bits are kept as they are. A block flag can therefore be set while its
    // has_ field is 0 because the payload was too short, so callers should go by the has_ fields.
    pose->flags = p[NET_STATE_FLAGS];
    for (int i = 0; i < 3; i++)
        pose->pos[i] = net_get_f64(p + NET_STATE_POS + 8 * i);
    for (int i = 0; i < 4; i++)
        pose->rot[i] = net_get_f32(p + NET_STATE_ROT + 4 * i);
    for (int i = 0; i < 3; i++)
        pose->vel[i] = net_get_f32(p + NET_STATE_VEL + 4 * i);
    pose->steering = net_get_f32(p + NET_STATE_STEERING);
    pose->speed = net_get_f32(p + NET_STATE_SPEED);
    pose->rpm = net_get_f32(p + NET_STATE_RPM);
    *acc_hash = net_get_u32(p + NET_STATE_ACC_HASH);
    // A block is read only when its flag is set and the payload holds all of it.
    size_t lights_at = NET_STATE_SIZE;
    if ((pose->flags & NET_STATE_FLAG_TRAILER) && n >= NET_STATE_SIZE + NET_STATE_TRAILER_SIZE) {
        const uint8_t *block = p + NET_STATE_SIZE;
        pose->has_trailer = 1;
        for (int i = 0; i < 3; i++)
            pose->trailer_pos[i] = net_get_f64(block + NET_STATE_TRAILER_POS + 8 * i);
        for (int i = 0; i < 4; i++)
            pose->trailer_rot[i] = net_get_f32(block + NET_STATE_TRAILER_ROT + 4 * i);
        lights_at += NET_STATE_TRAILER_SIZE;
    }
    if ((pose->flags & NET_STATE_FLAG_LIGHTS) && n >= lights_at + NET_STATE_LIGHTS_SIZE) {
        pose->has_lights = 1;
        pose->lights = net_get_u32(p + lights_at + NET_STATE_LIGHTS);
        pose->horns = p[lights_at + NET_STATE_HORNS];
    }
    // On false the pose has already been filled, so the caller must discard it. Every float must
    // be finite, including the zeroed trailer fields.
    return all_finite_f64(pose->pos, 3) && all_finite_f32(pose->rot, 4) && all_finite_f32(pose->vel, 3) &&
           isfinite(pose->steering) && isfinite(pose->speed) && isfinite(pose->rpm) &&
           all_finite_f64(pose->trailer_pos, 3) && all_finite_f32(pose->trailer_rot, 4);
}

// Head of an accessory part: hash u32, list (0 or 1), index, count (1 to 32), and the number of
// entries that follow. The index must lie below count. The entries themselves are walked by
// net_acc_part_span.
bool net_parse_acc_part_head(const uint8_t *p, size_t n, net_acc_part_head *out)
{
    if (n < 8)
        return false;
    out->hash = net_get_u32(p);
    out->list = p[4];
    out->index = p[5];
    out->count = p[6];
    out->entries = p[7];
    return out->list <= 1 && out->count >= 1 && out->count <= 32 && out->index < out->count;
}

int net_acc_part_span(const uint8_t *p, size_t n, int entries)
{
    // Each entry is a length byte followed by that many bytes, starting at offset 8. For example,
    // two entries of 3 and 0 bytes move at from 8 to 12 and then to 13, returning 5. Returns -1 as
    // soon as any entry runs past n.
    size_t at = 8;
    for (int i = 0; i < entries; i++) {
        if (at + 1 > n || at + 1 + p[at] > n)
            return -1;
        at += 1 + p[at];
    }
    return (int)(at - 8);
}

bool net_parse_time_of_day(const uint8_t *p, size_t n, double *seconds, float *rate)
{
    if (n < 12)
        return false;
    double s = net_get_f64(p);
    float r = net_get_f32(p + 8);
    // Written as negated ranges so that a NaN, which fails every comparison, is refused as well.
    // The outputs are left untouched on failure.
    if (!(s >= 0 && s < 86400) || !(r > 0 && r <= 1000))
        return false;
    *seconds = s;
    *rate = r;
    return true;
}

bool net_parse_weather(const uint8_t *p, size_t n, uint8_t *kind, uint8_t *roll_id, float *seconds)
{
    // Only kinds 0 and 1 are accepted.
    if (n < 6 || p[0] > 1)
        return false;
    float until_roll = net_get_f32(p + 2);
    if (!isfinite(until_roll))
        return false;
    *kind = p[0];
    *roll_id = p[1];
    *seconds = until_roll;
    return true;
}

bool net_parse_prop(const uint8_t *p, size_t n, uint16_t owner, prop_state *out)
{
    if (n < 62)
        return false;
    uint32_t id = net_get_u32(p);
    size_t len = p[61];
    // A zero id and an empty or overlong model are refused. owner comes from the caller, not from
    // the payload.
    if (id == 0 || len < 1 || len > NET_PROP_PATH_MAX || 62 + len > n)
        return false;
    memset(out, 0, sizeof *out);
    out->server_id = id;
    out->owner = owner;
    for (int i = 0; i < 3; i++)
        out->pos[i] = net_get_f64(p + 4 + 8 * i);
    for (int i = 0; i < 4; i++)
        out->rot[i] = net_get_f32(p + 28 + 4 * i);
    out->look = net_get_u64(p + 44);
    out->variant = net_get_u64(p + 52);
    out->light_mode = (uint8_t)((p[60] >> 1) & 7);
    memcpy(out->model, p + 62, len);
    out->model[len] = 0;
    const uint8_t *block = p + 62 + len;
    // The attach block is read only when bit 0 is set, all 32 bytes are present and the part lies
    // between 1 and 3. Otherwise the attach fields stay zero from the memset, and the prop is
    // treated as unattached.
    if ((p[60] & 1) && 62 + len + 32 <= n && block[2] >= 1 && block[2] <= 3) {
        out->attach_player = net_get_u16(block);
        out->attach_part = block[2];
        for (int i = 0; i < 3; i++)
            out->attach_offset[i] = net_get_f32(block + 4 + 4 * i);
        for (int i = 0; i < 4; i++)
            out->attach_rot[i] = net_get_f32(block + 16 + 4 * i);
    }
    /* The floats go on as they came, finite or not: the props handler
     * refuses a prop it cannot place with a line that names it. */
    return true;
}

bool net_parse_u32(const uint8_t *p, size_t n, uint32_t *v)
{
    if (n < 4)
        return false;
    *v = net_get_u32(p);
    return true;
}

bool net_parse_prop_list(const uint8_t *p, size_t n, uint32_t ids[NET_PROP_IDS_MAX], uint16_t *count)
{
    if (n < 2)
        return false;
    uint16_t id_count = net_get_u16(p);
    // The count is checked against the ids array and against the bytes present before any id is
    // copied. Bytes past the last id are ignored.
    if (id_count > NET_PROP_IDS_MAX || n < 2 + 4 * (size_t)id_count)
        return false;
    for (int i = 0; i < id_count; i++)
        ids[i] = net_get_u32(p + 2 + 4 * i);
    *count = id_count;
    return true;
}

bool net_parse_layout_cmd(const uint8_t *p, size_t n, uint8_t *op, char name[33])
{
    // The name may be empty and is at most 32 bytes. It is NUL-terminated in the caller's 33-byte
    // buffer.
    if (n < 2 || p[1] > 32 || n < 2 + (size_t)p[1])
        return false;
    *op = p[0];
    memcpy(name, p + 2, p[1]);
    name[p[1]] = 0;
    return true;
}

bool net_parse_message(const uint8_t *p, size_t n, char text[NET_TEXT_MAX + 1])
{
    // The length byte must not exceed NET_TEXT_MAX and the whole text must be present, otherwise
    // the message is refused.
    if (n < 1 || p[0] > NET_TEXT_MAX || n < 1 + (size_t)p[0])
        return false;
    memcpy(text, p + 1, p[0]);
    text[p[0]] = 0;
    return true;
}

bool net_parse_traffic_defs(const uint8_t *p, size_t n, traffic_car_definition *out)
{
    if (n < 6)
        return false;
    uint32_t id = net_get_u32(p);
    uint8_t path_count = p[5];
    if (id == 0 || path_count > NET_TRAFFIC_PATHS_MAX)
        return false;
    // Each path is checked before it is copied. A failure partway leaves out zeroed except for the
    // paths already read, and bytes after the last path are ignored.
    memset(out, 0, sizeof *out);
    out->net_id = id;
    out->car_type = p[4];
    out->path_count = path_count;
    size_t at = 6;
    for (int i = 0; i < path_count; i++) {
        if (at + 1 > n)
            return false;
        size_t len = p[at];
        if (len > NET_TRAFFIC_PATH_MAX || at + 1 + len > n)
            return false;
        memcpy(out->paths[i], p + at + 1, len);
        out->paths[i][len] = 0;
        at += 1 + len;
    }
    return true;
}

bool net_parse_traffic_cars(const uint8_t *p, size_t n, uint32_t *sender_ms,
                            traffic_car_state cars[NET_TRAFFIC_CARS_PER_DATAGRAM], int *count)
{
    if (n < 5)
        return false;
    int car_count = p[4];
    if (car_count > NET_TRAFFIC_CARS_PER_DATAGRAM || n < 5 + 30 * (size_t)car_count)
        return false;
    *sender_ms = net_get_u32(p);
    for (int i = 0; i < car_count; i++) {
        const uint8_t *record = p + 5 + 30 * i;
        traffic_car_state *car = &cars[i];
        memset(car, 0, sizeof *car);
        car->net_id = net_get_u32(record);
        for (int k = 0; k < 3; k++)
            car->pos[k] = (int32_t)net_get_u32(record + 4 + 4 * k) / 100.0;
        for (int k = 0; k < 4; k++)
            car->rot[k] = (float)((int16_t)net_get_u16(record + 16 + 2 * k) / 32767.0);
        // The hundredths go back to units: 1234 gives 12.34.
        car->speed = (float)(net_get_u16(record + 24) / 100.0);
        car->lights = net_get_u32(record + 26);
    }
    *count = car_count;
    return true;
}

bool net_parse_traffic_ids(const uint8_t *p, size_t n, uint8_t *flags,
                           uint32_t ids[NET_TRAFFIC_IDS_ACCEPTED], uint16_t *count)
{
    if (n < 3)
        return false;
    uint16_t id_count = net_get_u16(p + 1);
    // The count must fit the caller's array of NET_TRAFFIC_IDS_ACCEPTED entries, and all of its
    // ids must be present.
    if (id_count > NET_TRAFFIC_IDS_ACCEPTED || n < 3 + 4 * (size_t)id_count)
        return false;
    *flags = p[0];
    for (int i = 0; i < id_count; i++)
        ids[i] = net_get_u32(p + 3 + 4 * i);
    *count = id_count;
    return true;
}

bool net_parse_owner(const uint8_t *p, size_t n, uint16_t *owner, uint32_t *slot)
{
    if (n < 2)
        return false;
    *owner = net_get_u16(p);
    *slot = n >= 3 ? p[2] : 0xFFFFFFFFu;
    return true;
}

bool net_parse_job(const uint8_t *p, size_t n, server_job *out)
{
    if (n < 47)
        return false;
    // Bytes past 47 are ignored, and the layout mirrors net_build_job.
    memset(out, 0, sizeof *out);
    out->id = net_get_u32(p);
    out->source_company = net_get_u64(p + 4);
    out->source_city = net_get_u64(p + 12);
    out->target_company = net_get_u64(p + 20);
    out->target_city = net_get_u64(p + 28);
    out->cargo = net_get_u64(p + 36);
    out->hours = net_get_u16(p + 44);
    out->urgency = p[46];
    return true;
}

bool net_parse_role(const uint8_t *p, size_t n, uint32_t *tag_colour, uint32_t *name_colour,
                    char text[NET_ROLE_MAX + 1])
{
    if (n < 9)
        return false;
    *tag_colour = net_get_u32(p);
    *name_colour = net_get_u32(p + 4);
    // The text never makes the parse fail. It is clipped first to NET_ROLE_MAX and then to the
    // bytes that arrived after the two colours.
    size_t len = p[8];
    if (len > NET_ROLE_MAX)
        len = NET_ROLE_MAX;
    if (len > n - 9)
        len = n - 9;
    memcpy(text, p + 9, len);
    text[len] = 0;
    return true;
}

bool net_parse_auth_reply(const uint8_t *p, size_t n, uint8_t pub[32], uint8_t sig[64])
{
    // The length must be exactly 96; a longer datagram is refused too.
    if (n != 96)
        return false;
    memcpy(pub, p, 32);
    memcpy(sig, p + 32, 64);
    return true;
}

bool net_parse_info_reply(const uint8_t *d, size_t len, uint32_t *nonce, uint16_t *protocol,
                          uint8_t *players, uint8_t *max_players, char name[256])
{
    net_header h;
    // This takes the whole datagram. The header must be valid and of type NET_INFO_REPLY, and len
    // must cover the fixed reply fields.
    if (!net_read_header(d, len, &h) || h.type != NET_INFO_REPLY || len < 21)
        return false;
    const uint8_t *p = d + NET_HEADER_SIZE;
    *nonce = net_get_u32(p);
    *protocol = net_get_u16(p + 4);
    *players = p[6];
    *max_players = p[7];
    size_t name_len = p[8];
    // The name is clipped to the bytes that follow the fixed fields rather than refused when
    // short.
    if (name_len > len - 21)
        name_len = len - 21;
    memcpy(name, p + 9, name_len);
    name[name_len] = 0;
    return true;
}

/* ---- reason texts ---- */

const char *net_refusal_text(uint8_t reason)
{
    // Indexed by refusal reason 0 to 5, where reason 0 also shows as "?". Any reason above 5 gives
    // "?" as well.
    static const char *const texts[] = {"?", "protocol version", "server full", "bad name", "banned",
                                        "kicked (rejoin later)"};
    return reason <= 5 ? texts[reason] : "?";
}

const char *net_drop_text(uint8_t reason)
{
    // Indexed by drop reason 0 to 5, with "?" for anything above. Note that kicked and banned sit
    // at 4 and 5, the reverse of their order in the refusal texts.
    static const char *const texts[] = {"left", "timeout", "replaced", "server shutdown", "kicked", "banned"};
    return reason <= 5 ? texts[reason] : "?";
}
