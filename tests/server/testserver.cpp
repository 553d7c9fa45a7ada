// The test server: a real peer of the client's protocol on 127.0.0.1.
//
// Index
//   accessory lists   kept per player, relayed, handed to a joiner (or only
//                     relayed), lost for a while for a test
//   traffic           the owner, what the players send, relays as a player
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "net/net_key.h"
#include "net/net_socket.h"
#include "net/net_wire.h"
#include "testserver.h"
#include "dm_fnv.h"

// Runs a loopback UDP peer for tests. ts_start binds a main socket and a second one. ts_poll,
// called with the caller's own clock, drains the main socket, answers info queries and hellos, and
// dispatches each known client's datagrams by header type. Players live in a fixed array of slots,
// and relay stamps each player's own out_seq on everything sent about them. Accessory list parts
// are kept per player in heap blocks unless lists_relay_only is set, and are handed to later
// joiners, so acc_free has to run whenever a slot is released. World time and weather, traffic
// records and bots are advanced from ts_poll or from the caller's tick calls.
static void acc_free(ts_client *c);

static SOCKET open_bound(uint16_t port, uint16_t *bound)
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET)
        return s;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(s, (sockaddr *)&a, sizeof a) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    int len = sizeof a;
    // Reading the address back is what turns a requested port 0 into the real port number; after
    // bind, a still holds 0.
    getsockname(s, (sockaddr *)&a, &len);
    *bound = ntohs(a.sin_port);
    net_socket_setup(s);
    return s;
}

// Clears the whole server first, so every flag and counter starts at zero or false except the
// defaults set below; a test changes fields only after this call. If either socket fails,
// whichever one opened is closed and WSAStartup is undone, so ts_stop belongs only after a true
// result.
bool ts_start(ts_server *s, uint16_t port)
{
    WSADATA wd;
    if (WSAStartup(MAKEWORD(2, 2), &wd) != 0)
        return false;
    memset(s, 0, sizeof *s);
    // -1 means accept; on_hello refuses every hello while this is 0 or more.
    s->refuse_reason = -1;
    s->send_challenge = true;
    s->max_players = TS_MAX_CLIENTS;
    s->protocol = NET_PROTOCOL_VERSION;
    s->client_timeout = 10.0;
    // Ids start at 1, which leaves 0 free to mean none in lists_lost_of and the traffic owner.
    s->next_id = 1;
    s->world.period = 2.0;
    snprintf(s->info_name, sizeof s->info_name, "drovemark test server");
    uint16_t p2;
    SOCKET a = open_bound(port, &s->port);
    // The second socket takes any free port and is used only by ts_send_raw when second_port is
    // set.
    SOCKET b = open_bound(0, &p2);
    if (a == INVALID_SOCKET || b == INVALID_SOCKET) {
        if (a != INVALID_SOCKET)
            closesocket(a);
        if (b != INVALID_SOCKET)
            closesocket(b);
        WSACleanup();
        return false;
    }
    s->sock = a;
    s->second_sock = b;
    return true;
}

void ts_stop(ts_server *s)
{
    // Every slot is cleared, used or not; slots that never kept a part only hold null pointers,
    // and freeing those does nothing.
    for (auto &c : s->clients)
        acc_free(&c);
    closesocket((SOCKET)s->sock);
    closesocket((SOCKET)s->second_sock);
    WSACleanup();
}

ts_client *ts_find(ts_server *s, uint16_t id)
{
    for (auto &c : s->clients)
        if (c.used && c.id == id)
            return &c;
    return nullptr;
}

// Returns the first used slot in array order with that name; on_hello never checks names for
// duplicates.
ts_client *ts_find_name(ts_server *s, const char *name)
{
    for (auto &c : s->clients)
        if (c.used && strcmp(c.name, name) == 0)
            return &c;
    return nullptr;
}

void ts_send_raw(ts_server *s, const ts_client *to, const uint8_t *data, int len, bool second_port)
{
    // Bots have no address, so sends to them, and sends to null, are skipped. addr and port are
    // already in network order and go into the sockaddr unchanged.
    if (!to || to->bot)
        return;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to->addr;
    a.sin_port = to->port;
    sendto((SOCKET)(second_port ? s->second_sock : s->sock), (const char *)data, len, 0, (sockaddr *)&a, sizeof a);
}

void ts_send(ts_server *s, const ts_client *to, uint8_t type, uint32_t seq, uint16_t subject,
             const uint8_t *payload, int len)
{
    // silent suppresses everything that passes through here: relays, refusals, welcomes and
    // broadcasts. ts_send_raw does not check it. A negative length sends nothing.
    if (s->silent || len < 0)
        return;
    // Header plus payload has to fit in these 2048 bytes.
    uint8_t buf[2048];
    net_write_header(buf, type, seq, subject);
    if (len)
        memcpy(buf + NET_HEADER_SIZE, payload, (size_t)len);
    ts_send_raw(s, to, buf, NET_HEADER_SIZE + len, false);
}

void ts_broadcast(ts_server *s, uint8_t type, uint16_t subject, const uint8_t *payload, int len)
{
    for (auto &c : s->clients)
        if (c.used && !c.bot)
            ts_send(s, &c, type, 0, subject, payload, len);
}

static void relay(ts_server *s, ts_client *from, uint8_t type, const uint8_t *payload, int len)
{
    // The sequence advances once per relayed datagram, not once per recipient, so all recipients
    // see the same number; for example, a player's third relayed datagram carries seq 3 to
    // everyone. Bots relay through here too, so their sequences advance the same way.
    from->out_seq++;
    for (auto &c : s->clients)
        if (c.used && !c.bot && &c != from)
            ts_send(s, &c, type, from->out_seq, from->id, payload, len);
}

/* ---- accessory lists ---- */
/* Each player's lists as their parts came, relayed, and handed whole to a
 * player who joins after them; with lists_relay_only only relayed. */

static void acc_clear(ts_acc_list *l)
{
    // Frees all 32 slots whatever the count is; hash and count are left for acc_keep to reset.
    for (int i = 0; i < TS_ACC_PARTS_MAX; i++) {
        free(l->parts[i]);
        l->parts[i] = nullptr;
        l->part_len[i] = 0;
    }
}

static void acc_free(ts_client *c)
{
    for (auto &l : c->acc)
        acc_clear(&l);
}

/* Keeps one part (a type 17 payload) by the receiver's rules: a part with
 * another hash or part count starts the list again. */
static void acc_keep(ts_client *c, const uint8_t *p, int n)
{
    // The accepted layout is: bytes 0..3 the hash, byte 4 the list (0 truck, 1 trailer), byte 5
    // the part index, byte 6 the part count (1 to 32), with the index below the count. For
    // example, p[4]=1, p[5]=2, p[6]=3 stores part 2 of a three-part trailer list, while p[5]=3 is
    // ignored.
    if (n < 8 || p[4] > 1 || p[6] < 1 || p[6] > TS_ACC_PARTS_MAX || p[5] >= p[6])
        return;
    ts_acc_list *l = &c->acc[p[4]];
    uint32_t hash = net_get_u32(p);
    // A changed hash or count throws away every part kept so far for that list. An unchanged one
    // keeps the earlier parts, and a part index that comes again replaces its old block.
    if (hash != l->hash || p[6] != l->count) {
        acc_clear(l);
        l->hash = hash;
        l->count = p[6];
    }
    uint8_t *copy = (uint8_t *)malloc((size_t)n);
    // If the allocation fails, the previously kept block for that index stays.
    if (!copy)
        return;
    memcpy(copy, p, (size_t)n);
    free(l->parts[p[5]]);
    l->parts[p[5]] = copy;
    l->part_len[p[5]] = n;
}

static void relay_list_part(ts_server *s, ts_client *from, const uint8_t *p, int n)
{
    // Inside the loss window a part is neither kept nor relayed, and the owner's out_seq does not
    // advance. The window ends once the server's now reaches lists_lost_until.
    if (from->id == s->lists_lost_of && s->now < s->lists_lost_until) {
        s->lists_lost++;
        return;
    }
    // In relay-only mode nothing is stored, so acc_hand has nothing to send later.
    if (!s->lists_relay_only)
        acc_keep(from, p, n);
    relay(s, from, NET_ACC_PART, p, n);
}

/* Every part kept of the player's lists, to one client, about that player. */
static void acc_hand(ts_server *s, ts_client *to, const ts_client *about)
{
    // Only indexes below the kept count that hold a block are sent, so a list with gaps arrives
    // partial. Parts go directly with seq 0 and the owner's id as subject rather than through
    // relay, so the owner's out_seq is unchanged. lists_handed counts on the recipient.
    if (s->lists_relay_only)
        return;
    for (auto &l : about->acc)
        for (int i = 0; i < l.count; i++)
            if (l.parts[i]) {
                ts_send(s, to, NET_ACC_PART, 0, about->id, l.parts[i], l.part_len[i]);
                to->lists_handed++;
            }
}

void ts_drop(ts_server *s, uint16_t id, uint8_t reason, const char *text)
{
    // An unknown id does nothing. The slot is still used while the broadcast goes out, so the
    // dropped player receives its own drop notice. Its traffic cars and props are not touched
    // here.
    ts_client *c = ts_find(s, id);
    if (!c)
        return;
    uint8_t p[256];
    int n = net_build_reason(p, sizeof p, reason, text);
    ts_broadcast(s, NET_PLAYER_DROPPED, id, p, n);
    acc_free(c);
    c->used = false;
}

void ts_send_role(ts_server *s, uint16_t id, uint32_t tag, uint32_t name_colour, const char *text)
{
    uint8_t p[300];
    ts_broadcast(s, NET_ROLE, id, p, net_build_role(p, sizeof p, tag, name_colour, text));
}

void ts_send_message(ts_server *s, const char *text)
{
    uint8_t p[300];
    ts_broadcast(s, NET_MESSAGE, 0, p, net_build_text(p, sizeof p, text));
}

void ts_send_time(ts_server *s, double seconds, float rate)
{
    uint8_t p[12];
    ts_broadcast(s, NET_TIME_OF_DAY, 0, p, net_build_time_of_day(p, sizeof p, seconds, rate));
}

void ts_send_weather(ts_server *s, uint8_t kind, uint8_t roll, float seconds)
{
    uint8_t p[6];
    ts_broadcast(s, NET_WEATHER, 0, p, net_build_weather(p, sizeof p, kind, roll, seconds));
}

void ts_send_owner(ts_server *s, uint16_t owner, int slot)
{
    uint8_t p[3];
    ts_broadcast(s, NET_TRAFFIC_OWNER, 0, p, net_build_owner(p, sizeof p, owner, slot));
}

void ts_send_job(ts_server *s, const server_job *job)
{
    uint8_t p[47];
    ts_broadcast(s, NET_JOB, 0, p, net_build_job(p, sizeof p, job));
}

void ts_send_job_removed(ts_server *s, uint32_t id)
{
    uint8_t p[4];
    ts_broadcast(s, NET_JOB_REMOVED, 0, p, net_build_u32(p, sizeof p, id));
}

void ts_send_challenge(ts_server *s, ts_client *c)
{
    // The bytes come from the id, the byte index and the time in tenths of a second, truncated to
    // 8 bits. For example, id 2 at now 1.5 gives byte 0 = 62 + 0 + 15 = 77 and byte 1 = 84.
    for (int i = 0; i < 32; i++)
        c->challenge[i] = (uint8_t)(c->id * 31 + i * 7 + (int)(s->now * 10));
    c->challenged = true;
    // Resetting the result means each new challenge needs a new reply before it counts again.
    c->auth_result = 0;
    ts_send(s, c, NET_AUTH_CHALLENGE, 0, c->id, c->challenge, 32);
}

// Checks run in this order: parse failure (reason 3), a forced refusal, a protocol mismatch
// (reason 1), then a full server (reason 2). Refusals go to a temporary client built from the
// source address, because no slot exists for it. c is non-null when the source address already
// belongs to a player, so a repeated hello reuses that slot.
static void on_hello(ts_server *s, ts_client *c, const sockaddr_in &from, const uint8_t *p, size_t n)
{
    uint32_t nonce;
    uint16_t proto;
    char name[33];
    // Only the first 64 hello times are stored, but hello_times counts every hello, including
    // refused ones.
    if (s->hello_times < 64)
        s->last_hello_at[s->hello_times] = s->now;
    s->hello_times++;
    ts_client tmp = {};
    tmp.addr = from.sin_addr.s_addr;
    tmp.port = from.sin_port;
    uint8_t out[256];
    if (!net_parse_hello(p, n, &nonce, &proto, name)) {
        ts_send(s, &tmp, NET_REFUSED, 0, 0, out, net_build_reason(out, sizeof out, 3, nullptr));
        return;
    }
    if (s->refuse_reason >= 0) {
        ts_send(s, &tmp, NET_REFUSED, 0, 0, out,
                net_build_reason(out, sizeof out, (uint8_t)s->refuse_reason, s->refuse_text));
        return;
    }
    if (proto != NET_PROTOCOL_VERSION) {
        ts_send(s, &tmp, NET_REFUSED, 0, 0, out, net_build_reason(out, sizeof out, 1, nullptr));
        return;
    }
    if (!c) {
        // The loop does not break, so if several slots match the nonce, the last one in array
        // order wins.
        for (auto &k : s->clients)
            if (k.used && !k.bot && k.nonce == nonce)
                c = &k; /* the same player from a new address (a core reload) */
    }
    bool fresh = !c;
    if (fresh) {
        // Bots count toward max_players. The cap compares the total of used slots, not the free
        // slot found.
        int used = 0;
        for (auto &k : s->clients)
            used += k.used;
        for (auto &k : s->clients) {
            if (!k.used && used < s->max_players) {
                c = &k;
                break;
            }
        }
        if (!c) {
            ts_send(s, &tmp, NET_REFUSED, 0, 0, out, net_build_reason(out, sizeof out, 2, nullptr));
            return;
        }
        memset(c, 0, sizeof *c);
        c->used = true;
        c->id = s->next_id++;
        // After 65535 the counter wraps to 1, skipping 0; it does not check whether an id is still
        // in use.
        if (s->next_id == 0)
            s->next_id = 1;
    }
    c->addr = from.sin_addr.s_addr;
    c->port = from.sin_port;
    c->nonce = nonce;
    c->hellos++;
    snprintf(c->name, sizeof c->name, "%s", name);
    // The welcome goes to the current address for both fresh joins and rejoins; welcome_id_zero
    // replaces the id with 0.
    ts_send(s, c, NET_WELCOME, 0, s->welcome_id_zero ? 0 : c->id, nullptr, 0);
    // A rejoin gets no challenge and no ts_props_on_join.
    if (!fresh) {
        // A rejoin by nonce (a core reload): the player's new roster hears of
        // every other player again; nobody else hears of a join.
        for (auto &k : s->clients) {
            if (!k.used || &k == c)
                continue;
            uint8_t kn[64];
            ts_send(s, c, NET_PLAYER_JOINED, 0, k.id, kn, net_build_name(kn, sizeof kn, k.name));
            acc_hand(s, c, &k);
        }
        return;
    }
    // A fresh joiner is announced to every other used slot; sends to bots are dropped by
    // ts_send_raw. The joiner in turn hears of each other player, bots included, along with their
    // kept lists.
    int nn = net_build_name(out, sizeof out, c->name);
    for (auto &k : s->clients) {
        if (!k.used || &k == c)
            continue;
        ts_send(s, &k, NET_PLAYER_JOINED, 0, c->id, out, nn);
        uint8_t kn[64];
        ts_send(s, c, NET_PLAYER_JOINED, 0, k.id, kn, net_build_name(kn, sizeof kn, k.name));
        acc_hand(s, c, &k); /* the lists now, not at the player's next send */
    }
    if (s->send_challenge)
        ts_send_challenge(s, c);
    ts_props_on_join(s, c);
}

/* The server's own copy of the signed prefix, written out rather than taken
 * from the client, so a client signing anything else fails the check. */
static const char ts_auth_prefix[] = "drovemark-auth-v1";
#define TS_AUTH_PREFIX_LEN (sizeof ts_auth_prefix - 1)

// The signed message is the prefix without its terminating zero, followed by the 32 challenge
// bytes. A reply with no outstanding challenge, or one that fails to parse, is recorded as -1. A
// zero result from the check counts as verified.
static void on_auth_reply(ts_client *c, const uint8_t *p, size_t n)
{
    uint8_t pub[32], sig[64], msg[TS_AUTH_PREFIX_LEN + 32];
    if (!c->challenged || !net_parse_auth_reply(p, n, pub, sig)) {
        c->auth_result = -1;
        return;
    }
    memcpy(msg, ts_auth_prefix, TS_AUTH_PREFIX_LEN);
    memcpy(msg + TS_AUTH_PREFIX_LEN, c->challenge, 32);
    c->auth_result = crypto_eddsa_check(sig, pub, msg, sizeof msg) == 0 ? 1 : -1;
    memcpy(c->auth_pub, pub, 32);
}

static void on_time_report(ts_client *c, const uint8_t *p, size_t n)
{
    double seconds;
    float rate;
    // A report that does not parse is not counted; valid ones are stored only and never relayed.
    if (!net_parse_time_of_day(p, n, &seconds, &rate))
        return;
    c->time_reports++;
    c->time_reported = seconds;
    c->rate_reported = rate;
}

void ts_world_set_time(ts_server *s, double seconds, float rate)
{
    s->world.has_time = true;
    s->world.time_base = seconds;
    s->world.time_epoch = s->now;
    s->world.rate = rate;
    // next_send 0 makes the next ts_world_tick send immediately.
    s->world.next_send = 0;
}

void ts_world_set_weather(ts_server *s, uint8_t kind, uint8_t roll, float next_roll_in)
{
    s->world.has_weather = true;
    s->world.kind = kind;
    s->world.roll = roll;
    s->world.roll_at = s->now + next_roll_in;
    s->world.next_send = 0;
}

double ts_world_time(const ts_server *s, double now)
{
    // For example, base 43200, epoch 100, rate 60 and now 110 give 43200 + 600 = 43800. The fmod
    // wraps past midnight: base 86000 with the same 10 s at rate 60 gives 86600, which becomes
    // 200.
    return fmod(s->world.time_base + (now - s->world.time_epoch) * s->world.rate, 86400.0);
}

void ts_world_tick(ts_server *s, double now)
{
    ts_world *w = &s->world;
    if ((!w->has_time && !w->has_weather) || now < w->next_send)
        return;
    // The next send is scheduled from now, not from the previous next_send.
    w->next_send = now + w->period;
    if (w->has_time)
        ts_send_time(s, ts_world_time(s, now), w->rate);
    if (w->has_weather)
        ts_send_weather(s, w->kind, w->roll, w->roll_at > now ? (float)(w->roll_at - now) : 0.0f);
}

/* ---- traffic ---- */
/* The owner, what the players send, relays as a player. */

void ts_traffic_set_owner(ts_server *s, uint16_t owner, int slot)
{
    s->traffic.owner = owner;
    s->traffic.slot = slot;
    ts_send_owner(s, owner, slot);
}

// Cars are keyed by sender and net id together. With make set, an unknown pair takes the next
// array entry, or null when all 256 are taken; with make clear, it is only a lookup.
static ts_traffic_car *traffic_car(ts_server *s, uint16_t sender, uint32_t net_id, bool make)
{
    ts_traffic &t = s->traffic;
    for (int i = 0; i < t.car_count; i++)
        if (t.cars[i].sender == sender && t.cars[i].net_id == net_id)
            return &t.cars[i];
    if (!make || t.car_count >= TS_TRAFFIC_CARS_MAX)
        return nullptr;
    ts_traffic_car *c = &t.cars[t.car_count++];
    memset(c, 0, sizeof *c);
    c->sender = sender;
    c->net_id = net_id;
    return c;
}

// Compacts the array in place, keeping order. With all set, every car of the sender goes;
// otherwise only cars whose net id is in ids.
static void traffic_drop(ts_server *s, uint16_t sender, const uint32_t *ids, int count, bool all)
{
    ts_traffic &t = s->traffic;
    int kept = 0;
    for (int i = 0; i < t.car_count; i++) {
        bool gone = false;
        if (t.cars[i].sender == sender) {
            gone = all;
            for (int k = 0; k < count && !gone; k++)
                gone = ids[k] == t.cars[i].net_id;
        }
        if (!gone)
            t.cars[kept++] = t.cars[i];
    }
    t.car_count = kept;
}

static void on_traffic(ts_server *s, uint16_t sender, uint8_t type, const uint8_t *p, size_t n)
{
    ts_traffic &t = s->traffic;
    if (type == NET_TRAFFIC_DEFS) {
        // Static parse buffers keep the large records off the stack, so this function is not
        // reentrant.
        static traffic_car_definition def;
        // The datagram counters go up before parsing, so datagrams that fail to parse are counted
        // as well.
        t.defs_in++;
        if (!net_parse_traffic_defs(p, n, &def))
            return;
        if (ts_traffic_car *c = traffic_car(s, sender, def.net_id, true)) {
            c->car_type = def.car_type;
            c->path_count = def.path_count;
            snprintf(c->first_path, sizeof c->first_path, "%s", def.path_count ? def.paths[0] : "");
        }
    } else if (type == NET_TRAFFIC_CARS) {
        static traffic_car_state cars[NET_TRAFFIC_CARS_PER_DATAGRAM];
        int count = 0;
        t.cars_in++;
        if (!net_parse_traffic_cars(p, n, &t.last_sender_ms, cars, &count))
            return;
        for (int i = 0; i < count; i++) {
            // A state only updates a car whose definition arrived first; states for unknown ids
            // are skipped.
            ts_traffic_car *c = traffic_car(s, sender, cars[i].net_id, false);
            if (!c)
                continue;
            c->has_state = true;
            memcpy(c->pos, cars[i].pos, sizeof c->pos);
            memcpy(c->rot, cars[i].rot, sizeof c->rot);
            c->speed = cars[i].speed;
            c->lights = cars[i].lights;
            c->states++;
        }
    } else if (type == NET_TRAFFIC_IDS) {
        static uint32_t ids[NET_TRAFFIC_IDS_ACCEPTED];
        uint8_t flags;
        uint16_t count;
        t.ids_in++;
        if (!net_parse_traffic_ids(p, n, &flags, ids, &count))
            return;
        // With flag bit 0 set, every car of the sender is dropped and the listed ids are neither
        // used nor counted; otherwise only the listed ids are dropped and counted in ids_removed.
        if (flags & 1)
            t.complete_lists++;
        else
            t.ids_removed += count;
        traffic_drop(s, sender, ids, count, flags & 1);
    }
}

void ts_traffic_send_as(ts_server *s, uint16_t from, uint8_t type, const uint8_t *payload, int len)
{
    ts_client *c = ts_find(s, from);
    if (!c)
        return;
    // Goes through relay, so it uses and advances that player's out_seq; an unknown id sends
    // nothing.
    relay(s, c, type, payload, len);
}

const ts_traffic_car *ts_traffic_find(const ts_server *s, uint16_t sender, uint32_t net_id)
{
    // The cast is harmless because make is false, so traffic_car only searches.
    return traffic_car((ts_server *)s, sender, net_id, false);
}

void ts_poll(ts_server *s, double now)
{
    s->now = now;
    // At most 4096 datagrams are read per call, so a steady stream cannot hold off the timeout
    // check and the world tick below.
    for (int i = 0; i < 4096; i++) {
        uint8_t buf[2048];
        sockaddr_in from = {};
        int fl = sizeof from;
        int n = recvfrom((SOCKET)s->sock, (char *)buf, sizeof buf, 0, (sockaddr *)&from, &fl);
        if (n < 0) {
            int e = WSAGetLastError();
            // On UDP, Windows reports an earlier send's unreachable port as WSAECONNRESET, and an
            // oversized datagram as WSAEMSGSIZE; both skip to the next datagram. Any other error,
            // including having nothing left to read, ends the loop.
            if (e == WSAECONNRESET || e == WSAEMSGSIZE)
                continue;
            break;
        }
        net_header h;
        // A datagram without a valid header is dropped before any counter changes.
        if (!net_read_header(buf, (size_t)n, &h))
            continue;
        s->datagrams++;
        s->by_type[h.type]++;
        s->last_seq_in = h.seq;
        s->last_type_in = h.type;
        const uint8_t *p = buf + NET_HEADER_SIZE;
        size_t pn = (size_t)n - NET_HEADER_SIZE;
        // Keep-alives leave last_payload alone, so a test sees the last payload that carried
        // something.
        if (h.type != NET_KEEPALIVE) {
            memcpy(s->last_payload, p, pn);
            s->last_payload_len = (int)pn;
            s->last_payload_type = h.type;
        }
        // Answered whether or not the sender has joined; the player count includes bots. While
        // info_ignore is positive, the query is recorded but not answered.
        if (h.type == NET_INFO_QUERY) {
            uint8_t out[128];
            int players = 0;
            for (auto &k : s->clients)
                players += k.used;
            // A payload shorter than 4 bytes gives nonce 0.
            uint32_t nonce = pn >= 4 ? net_get_u32(p) : 0;
            s->info_from_addr = from.sin_addr.s_addr;
            s->info_from_port = from.sin_port;
            s->info_nonce = nonce;
            if (s->info_ignore > 0) {
                s->info_ignore--;
                continue;
            }
            ts_client tmp = {};
            tmp.addr = from.sin_addr.s_addr;
            tmp.port = from.sin_port;
            ts_send(s, &tmp, NET_INFO_REPLY, 0, 0, out,
                    net_build_info_reply(out, sizeof out, nonce, s->protocol, (uint8_t)players, s->max_players,
                                         s->info_name));
            continue;
        }
        ts_client *c = nullptr;
        for (auto &k : s->clients)
            if (k.used && !k.bot && k.addr == from.sin_addr.s_addr && k.port == from.sin_port)
                c = &k;
        if (h.type == NET_HELLO) {
            on_hello(s, c, from, p, pn);
            continue;
        }
        // Only here is last_seen set, so a client that has sent nothing after its hello keeps
        // last_seen 0 and is never timed out below.
        if (!c)
            continue;
        c->last_seen = now;
        switch (h.type) {
        case NET_KEEPALIVE:
            // Nothing in the protocol answers a keep-alive; a repeated welcome
            // keeps the client's silence watch fed while nothing else flows.
            ts_send(s, c, NET_WELCOME, 0, c->id, nullptr, 0);
            break;
        case NET_LEAVE:
            ts_drop(s, c->id, 0, nullptr);
            break;
        case NET_STATE:
            c->states_in++;
            // A state larger than 128 bytes is not stored but is still relayed.
            if (pn <= sizeof c->last_state) {
                memcpy(c->last_state, p, pn);
                c->last_state_len = (int)pn;
            }
            relay(s, c, h.type, p, (int)pn);
            break;
        case NET_TIME_OF_DAY:
            // A player's own clock: the server keeps one time of day, its
            // world's, and sends only that (ts_world_tick).
            on_time_report(c, p, pn);
            break;
        case NET_ACC_PART:
            c->acc_parts_in++;
            // The copy is kept only for list index 0 or 1 and only when it fits in 600 bytes;
            // relay_list_part applies its own checks.
            if (pn > 4 && p[4] < 2 && pn <= sizeof c->last_acc_part[0]) {
                memcpy(c->last_acc_part[p[4]], p, pn);
                c->last_acc_part_len[p[4]] = (int)pn;
            }
            relay_list_part(s, c, p, (int)pn);
            break;
        case NET_TRAFFIC_DEFS:
        case NET_TRAFFIC_CARS:
        case NET_TRAFFIC_IDS:
            on_traffic(s, c->id, h.type, p, pn);
            // Traffic is recorded and then relayed, even when parsing fails.
            relay(s, c, h.type, p, (int)pn);
            break;
        case NET_PROP:
        case NET_PROP_REMOVED:
        case NET_PROP_LIST:
        case NET_LAYOUT_CMD:
            ts_props_on_datagram(s, c, h.type, p, pn);
            break;
        case NET_AUTH_REPLY:
            on_auth_reply(c, p, pn);
            break;
        default:
            break;
        }
    }
    for (auto &k : s->clients)
        if (k.used && !k.bot && k.last_seen > 0 && now - k.last_seen > s->client_timeout)
            ts_drop(s, k.id, 1, nullptr);
    ts_world_tick(s, now);
}

uint16_t ts_add_bot(ts_server *s, const char *name, double now)
{
    // Takes the first free slot without checking max_players and returns 0 when none is free.
    // bot_phase spreads starting angles by 0.7 rad per id.
    for (auto &k : s->clients) {
        if (k.used)
            continue;
        memset(&k, 0, sizeof k);
        k.used = true;
        k.bot = true;
        k.id = s->next_id++;
        snprintf(k.name, sizeof k.name, "%s", name);
        k.bot_phase = k.id * 0.7;
        uint8_t out[64];
        int n = net_build_name(out, sizeof out, k.name);
        for (auto &c : s->clients)
            if (c.used && !c.bot)
                ts_send(s, &c, NET_PLAYER_JOINED, 0, k.id, out, n);
        return k.id;
    }
    return 0;
}

/* A point on bot b's circle (40 m around x = 1000 + 100 id, z = -2000, 50 m
 * up), driven at 10 m/s: the angle at now, its pose. */
static double bot_angle(const ts_client &b, double now, double offset) { return b.bot_phase + offset + now * 10.0 / 40; }
// For example, bot id 1 at angle 0 stands at (1140, 50, -2000). rot holds the turn by -a about y,
// with the cosine in rot[0] and the sine in rot[2].
static void circle_pose(const ts_client &b, double a, double pos[3], float rot[4])
{
    pos[0] = 1000 + b.id * 100 + 40 * cos(a);
    pos[1] = 50;
    pos[2] = -2000 + 40 * sin(a);
    double heading = -a; /* turning about y */
    rot[0] = (float)cos(heading / 2);
    rot[1] = 0;
    rot[2] = (float)sin(heading / 2);
    rot[3] = 0;
}

void ts_bots_traffic_tick(ts_server *s, double now, double *next_states, double *next_defs)
{
    static const char *const models[2] = { "/def/vehicle/ai/sedan/data.sii", "/def/vehicle/ai/van/data.sii" };
    // A definition goes with a state, so no car is known without a place.
    bool defs = now >= *next_defs, states = defs || now >= *next_states;
    if (states)
        *next_states = now + 0.1;
    if (defs)
        *next_defs = now + 5.0;
    for (auto &b : s->clients) {
        if (!b.used || !b.bot)
            continue;
        if (defs)
            for (int i = 0; i < 2; i++) {
                static traffic_car_definition def;
                memset(&def, 0, sizeof def);
                def.net_id = (uint32_t)(i + 1);
                def.car_type = (uint8_t)(i + 1);
                def.path_count = 1;
                snprintf(def.paths[0], sizeof def.paths[0], "%s", models[i]);
                uint8_t p[NET_TRAFFIC_DEFS_MAX];
                relay(s, &b, NET_TRAFFIC_DEFS, p, net_build_traffic_defs(p, sizeof p, &def));
            }
        if (states) {
            traffic_car_state cars[2] = {};
            for (int i = 0; i < 2; i++) {
                cars[i].net_id = (uint32_t)(i + 1);
                // Offsets of pi times 0.5 and pi times 1.5 place the two cars half a turn apart.
                circle_pose(b, bot_angle(b, now, 3.14159265358979 * (i + 0.5)), cars[i].pos, cars[i].rot);
                cars[i].speed = 10;
                cars[i].lights = 0x1; /* low beams */
            }
            uint8_t p[5 + 30 * 2];
            // The timestamp is now in milliseconds, truncated to 32 bits; the buffer is sized for
            // two car records.
            relay(s, &b, NET_TRAFFIC_CARS, p, net_build_traffic_cars(p, sizeof p, (uint32_t)(uint64_t)(now * 1000), cars, 2));
        }
    }
}

void ts_bots_tick(ts_server *s, double now, double *next_state, double *next_lists)
{
    bool states = now >= *next_state, lists = now >= *next_lists;
    if (states)
        *next_state = now + 0.1;
    if (lists)
        *next_lists = now + 5.0;
    for (auto &b : s->clients) {
        if (!b.used || !b.bot)
            continue;
        if (states) {
            // A circle of 40 m at 10 m/s around a point per bot.
            double r = 40, w = 10.0 / r, a = bot_angle(b, now, 0);
            net_pose pose = {};
            pose.flags = 4;
            circle_pose(b, a, pose.pos, pose.rot);
            pose.vel[0] = (float)(-r * w * sin(a));
            pose.vel[2] = (float)(r * w * cos(a));
            pose.speed = 10;
            if (s->bot_trailer_path) {
                pose.has_trailer = 1;
                // 8 m along the arc at radius 40 is 0.2 rad behind the truck.
                circle_pose(b, a - 8.0 / r, pose.trailer_pos, pose.trailer_rot);
            }
            if (s->bot_lights_on) {
                pose.has_lights = 1;
                pose.lights = s->bot_lights;
                // For example, bot_blink 0.5 turns the blinker on while now mod 1 is below 0.5.
                if (s->bot_blink > 0 && fmod(now, 2 * s->bot_blink) < s->bot_blink)
                    pose.lights |= 0x40;
            }
            uint8_t p[128];
            int n = net_build_state(p, sizeof p, (uint32_t)(uint64_t)(now * 1000), &pose, 0);
            relay(s, &b, NET_STATE, p, n);
        }
        if (lists) {
            uint8_t p[600];
            uint32_t h = DM_FNV1A_BASIS;
            // The hash is FNV-1a over each entry including its terminating zero; entries then
            // follow, each with a one-byte length prefix, and all have to fit in 600 bytes.
            for (auto *e : ts_bot_truck)
                h = dm_fnv1a(h, e, strlen(e) + 1);
            net_put_u32(p, h);
            p[4] = 0;
            p[5] = 0;
            p[6] = 1;
            p[7] = 2;
            int at = 8;
            for (auto *e : ts_bot_truck) {
                int len = (int)strlen(e);
                p[at] = (uint8_t)len;
                memcpy(p + at + 1, e, (size_t)len);
                at += 1 + len;
            }
            // Bot lists go through relay_list_part like players' lists, so they are kept, handed
            // to joiners and subject to the loss window.
            relay_list_part(s, &b, p, at);
            // t[4] = 1 marks the trailer list for acc_keep, with part 0 of 1; with a path set, the
            // hash is replaced and t[7] becomes 1.
            uint8_t t[8 + 256] = {0xC5, 0x9D, 0x1C, 0x81, 1, 0, 1, 0}; /* empty trailer list */
            int t_len = 8;
            if (const char *e = s->bot_trailer_path) {
                // The path is capped at 255 bytes so its length fits in one byte, and the hash
                // covers the path plus one byte after it.
                int len = (int)strnlen(e, 255);
                net_put_u32(t, dm_fnv1a(DM_FNV1A_BASIS, e, (size_t)len + 1));
                t[7] = 1;
                t[8] = (uint8_t)len;
                memcpy(t + 9, e, (size_t)len);
                t_len = 9 + len;
            }
            relay_list_part(s, &b, t, t_len);
        }
    }
}
