// The roster of remote players: joins and drops, state rings with clock
// offset and jitter estimates, accessory lists assembled from parts, roles,
// server messages and the kick notice; and our own accessory lists.
//
// Index
//   state               the roster, our own lists, the kick record and our role
//   joins and drops     look-up, reset, joined, dropped, stale players
//   states              a state into its player's ring, clock offset and jitter
//   accessory parts     a player's lists assembled from their parts
//   roles and messages  roles, server messages, the kick notice
//   getters
//   local lists         our own accessory lists, packed into parts
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "net/net_internal.h"
#include "net/net_wire.h"
#include "base/plain_text.h"
#include "dm_fnv.h"

/* ---- state ---- */

net_player net_roster[NET_MAX_PLAYERS];
// Index 0 is the truck list and 1 the trailer list, matching list_names; net_set_local_accessories
// fills them, and net_acc_pack and net_acc_build_part read them.
net_local_list net_local_lists[2];
// Set whenever a local list changes; within this code only net_roster_reset clears it.
bool net_local_lists_due;
// The last kick or ban notice; kick_recorded tells whether one has arrived since the last reset.
static net_kick_record kick_record;
static bool kick_recorded;
static char our_role[NET_ROLE_MAX + 1];

static const char *const list_names[2] = {"truck", "trailer"};

/* ---- joins and drops ---- */

net_player *net_roster_find(uint16_t id)
{
    // Only used slots match, so a freed slot's stale id is never returned.
    for (auto &p : net_roster)
        if (p.used && p.id == id)
            return &p;
    return nullptr;
}

// Frees the stored parts and the joined text and clears the counters; hash and part_count are left
// for the caller to set.
static void acc_block_clear(net_acc_block *b)
{
    for (int i = 0; i < NET_ACC_PARTS; i++) {
        free(b->parts[i]);
        b->parts[i] = nullptr;
        b->part_size[i] = 0;
    }
    free(b->joined);
    b->joined = nullptr;
    b->received = 0;
    b->entries = 0;
    b->complete = 0;
}

// The buffers are freed before the memset so that their pointers are not lost; the zeroed slot has
// used = 0.
static void free_slot(net_player *p)
{
    acc_block_clear(&p->acc[0]);
    acc_block_clear(&p->acc[1]);
    memset(p, 0, sizeof *p);
}

// Also resets interpolation, so a new session starts in mode 1 with zero counters.
void net_roster_reset()
{
    for (auto &p : net_roster)
        free_slot(&p);
    memset(net_local_lists, 0, sizeof net_local_lists);
    net_local_lists_due = false;
    memset(&kick_record, 0, sizeof kick_record);
    kick_recorded = false;
    our_role[0] = 0;
    net_interp_reset();
}

void net_roster_on_joined(uint16_t id, uint16_t ours, const char *name, double now)
{
    // Our own id and an id already listed are ignored; the first free slot is taken. name_colour
    // starts at 0xFFFFFFFF, and a player with no state yet is never dropped as stale.
    if (id == ours || net_roster_find(id))
        return;
    for (auto &s : net_roster) {
        if (s.used)
            continue;
        free_slot(&s);
        s.used = 1;
        s.id = id;
        snprintf(s.name, sizeof s.name, "%s", name);
        s.name_colour = 0xFFFFFFFFu;
        s.last_state_time = now;
        char clean[33];
        net_log_server("[net] player %u '%s' is here", id, text_clean(clean, sizeof clean, name, 32));
        return;
    }
    net_log_server("[net] roster full; ignoring player %u", id);
}

void net_roster_on_dropped(uint16_t id, const uint8_t *p, size_t n)
{
    net_player *pl = net_roster_find(id);
    if (!pl)
        return;
    // The reason is the first payload byte, or 0 when the payload is empty.
    uint8_t reason = n >= 1 ? p[0] : 0;
    char clean[33];
    net_log_server("[net] player %u '%s' removed (%s)", id, text_clean(clean, sizeof clean, pl->name, 32),
                   net_drop_text(reason));
    free_slot(pl);
}

void net_roster_drop_all(const char *reason)
{
    char clean[33];
    for (auto &s : net_roster) {
        if (!s.used)
            continue;
        net_log_server("[net] player %u '%s' dropped (%s)", s.id, text_clean(clean, sizeof clean, s.name, 32), reason);
        free_slot(&s);
    }
}

void net_roster_drop_stale(double now)
{
    char clean[33];
    for (auto &s : net_roster) {
        // A player is dropped after more than 15 s without a state, but only once it has sent at
        // least one.
        if (!s.used || s.states == 0 || now - s.last_state_time <= 15.0)
            continue;
        net_log_server("[net] player %u '%s' dropped (no state for %.0f s)", s.id,
                       text_clean(clean, sizeof clean, s.name, 32), now - s.last_state_time);
        free_slot(&s);
    }
}

/* ---- states ---- */

void net_roster_on_state(uint16_t id, uint32_t seq, uint32_t ms, const net_pose &pose, double now)
{
    net_player *pl = net_roster_find(id);
    if (!pl)
        return;
    // The signed difference orders sequence numbers across wraparound: duplicates and older states
    // are dropped, and last 0xFFFFFFFF followed by seq 0 gives 1, which is kept.
    if (pl->seq_valid && (int32_t)(seq - pl->last_seq) < 1)
        return;
    pl->last_seq = seq;
    pl->seq_valid = 1;
    double t = ms / 1000.0;
    if (pl->count > 0) {
        double t0 = pl->ring[(pl->head + NET_RING - 1) % NET_RING].t;
        double d = t - t0;
        if (d > 0 && d < 2.0)
            pl->interval += (d - pl->interval) * (d > pl->interval ? 0.3 : 0.01);
        // A sender time more than 60 s behind the newest empties the ring and the offset, so the
        // offset is learned again from this state.
        if (t0 - 60.0 > t) {
            pl->count = 0;
            pl->offset_valid = 0;
        }
    }
    net_ring_entry *e = &pl->ring[pl->head];
    e->t = t;
    e->pose = pose;
    pl->head = (pl->head + 1) % NET_RING;
    // Once full, the count stays at NET_RING and each new state overwrites the oldest slot.
    if (pl->count < NET_RING)
        pl->count++;
    double s = now - t;
    // The offset follows the smallest receive-minus-send value at once and otherwise drifts up 2%
    // per state: offset 5.00 and s = 5.10 give 5.002.
    if (!pl->offset_valid || pl->offset > s) {
        pl->offset = s;
        pl->offset_valid = 1;
    } else {
        pl->offset += (s - pl->offset) * 0.02;
    }
    // Jitter is how far a state lands above the offset, rising at 0.5 and falling at 0.01; mode 2
    // builds its target delay from it.
    double err = s - pl->offset;
    pl->jitter += (err - pl->jitter) * (err > pl->jitter ? 0.5 : 0.01);
    pl->states++;
    if (pl->states == 1) {
        char clean[33];
        net_log_server("[net] first state from %u '%s': (%.1f, %.1f, %.1f)%s", id,
                       text_clean(clean, sizeof clean, pl->name, 32), pose.pos[0], pose.pos[1], pose.pos[2],
                       pose.has_trailer ? " + trailer" : "");
    }
    pl->last_state_time = now;
}

/* ---- accessory parts ---- */

void net_roster_on_acc_part(uint16_t id, const net_acc_part_head &h, const uint8_t *p, size_t n)
{
    net_player *pl = net_roster_find(id);
    if (!pl)
        return;
    net_acc_block *b = &pl->acc[h.list];
    // A different hash or part count means a new list, so whatever was gathered for the old one is
    // discarded.
    if (h.hash != b->hash || h.count != b->part_count) {
        acc_block_clear(b);
        b->hash = h.hash;
        b->part_count = h.count;
    }
    // A part already received is ignored by its bit in received.
    if (b->received & (1u << h.index))
        return;
    int span = net_acc_part_span(p, n, h.entries);
    if (span < 0) {
        net_log_server("[net] player %u: malformed accessory part %u/%u; dropped", id, h.index, h.count);
        return;
    }
    // At least one byte is allocated, so a part with no entries still gets a pointer and is not
    // mistaken for a failed allocation.
    uint8_t *copy = (uint8_t *)malloc(span > 0 ? (size_t)span : 1);
    if (!copy)
        return;
    // The entries start after the 8-byte head of hash, list, index, count and entries.
    memcpy(copy, p + 8, (size_t)span);
    b->parts[h.index] = copy;
    b->part_size[h.index] = span;
    b->entries += h.entries;
    b->received |= 1u << h.index;
    // A mask of every part; 32 is special because shifting 1u by 32 is undefined. A count of 3
    // gives 0b111.
    uint32_t all = h.count == 32 ? 0xFFFFFFFFu : ((1u << h.count) - 1);
    if ((b->received & all) != all || b->complete)
        return;
    /* joined: each entry's bytes then a NUL; a part of span bytes holds at
     * most span bytes of text plus one NUL per length byte */
    size_t total = 1;
    // Each length byte becomes the NUL after its text, so the joined size equals the sum of the
    // spans plus a final NUL: a part of bytes 3 a b c 2 d e, span 7, becomes abc, NUL, de, NUL,
    // then the last NUL.
    for (int i = 0; i < h.count; i++)
        total += (size_t)b->part_size[i];
    char *joined = (char *)malloc(total);
    if (!joined)
        return;
    size_t at = 0;
    for (int i = 0; i < h.count; i++) {
        const uint8_t *q = b->parts[i];
        int k = 0;
        while (k < b->part_size[i]) {
            int len = q[k];
            memcpy(joined + at, q + k + 1, (size_t)len);
            at += (size_t)len;
            joined[at++] = 0;
            k += 1 + len;
        }
    }
    joined[at] = 0;
    // Once joined, the parts are freed; the received bits stay, so a repeated part is still
    // ignored.
    for (int i = 0; i < NET_ACC_PARTS; i++) {
        free(b->parts[i]);
        b->parts[i] = nullptr;
        b->part_size[i] = 0;
    }
    b->joined = joined;
    b->complete = 1;
    char clean[33], first[256];
    net_log_server("[net] player %u '%s' %s accessories: %d entries, hash %08x (first '%s')", id,
                   text_clean(clean, sizeof clean, pl->name, 32), list_names[h.list], (int)b->entries, b->hash,
                   text_clean(first, sizeof first, b->entries ? joined : "", 255));
}

/* ---- roles and messages ---- */

void net_roster_on_role(uint16_t id, uint16_t ours, uint32_t tag, uint32_t name_colour, const char *text)
{
    char clean[NET_ROLE_MAX + 1], cname[33];
    // A role for our own nonzero id is kept as ours; it is logged only when it changes, and an
    // empty role is logged as "member".
    if (id == ours && ours != 0) {
        if (strcmp(text, our_role) != 0)
            net_log_server("[net] our role: %s",
                           text[0] ? text_clean(clean, sizeof clean, text, NET_ROLE_MAX) : "member");
        snprintf(our_role, sizeof our_role, "%s", text);
        return;
    }
    net_player *pl = net_roster_find(id);
    if (!pl)
        return;
    // Logged only on a change, so a repeated role sent by the server stays quiet.
    if (strcmp(text, pl->role) != 0)
        net_log_server("[net] player %u '%s' role: %s", id, text_clean(cname, sizeof cname, pl->name, 32),
                       text_clean(clean, sizeof clean, text, NET_ROLE_MAX));
    snprintf(pl->role, sizeof pl->role, "%s", text);
    pl->tag_colour = tag;
    pl->name_colour = name_colour;
}

void net_roster_on_message(const char *text)
{
    char clean[NET_TEXT_MAX + 1];
    net_log_server("[server] %s", text_clean(clean, sizeof clean, text, NET_TEXT_MAX));
}

void net_roster_record_kick(uint8_t kind, const uint8_t *p, size_t n, double now, char *status,
                            size_t status_size)
{
    // The notice number is carried across the memset, so each kick gives a new number a reader can
    // tell apart from the last.
    uint32_t notice = kick_record.notice + 1;
    memset(&kick_record, 0, sizeof kick_record);
    kick_record.kind = kind;
    kick_record.notice = notice;
    kick_record.time = now;
    // The text is p[1] bytes from p + 2, copied only when it fits NET_TEXT_MAX and the payload;
    // otherwise it stays empty. Kind 5 is reported as a ban and any other kind as a kick.
    if (n >= 2 && p[1] <= NET_TEXT_MAX && n >= 2 + (size_t)p[1])
        memcpy(kick_record.text, p + 2, p[1]);
    kick_recorded = true;
    const char *text = kick_record.text;
    bool has = text[0] != 0;
    char clean[NET_TEXT_MAX + 1];
    text_clean(clean, sizeof clean, text, NET_TEXT_MAX);
    net_log_server("[net] %s by the server%s%s; you are offline (keep driving in single player)",
                   kind == 5 ? "BANNED" : "KICKED", has ? ": " : "", clean);
    // The status line holds at most 60 characters of the cleaned text.
    snprintf(status, status_size, "%s%s%.60s", kind == 5 ? "banned" : "kicked", has ? ": " : "", clean);
}

/* ---- getters ---- */

bool net_has_player(uint16_t id) { return net_roster_find(id) != nullptr; }

const char *net_player_name(uint16_t id)
{
    net_player *p = net_roster_find(id);
    return p ? p->name : "?";
}

bool net_player_role(uint16_t id, const char **role, uint32_t *tag_colour, uint32_t *name_colour)
{
    net_player *p = net_roster_find(id);
    if (!p)
        return false;
    if (role)
        *role = p->role;
    if (tag_colour)
        *tag_colour = p->tag_colour;
    if (name_colour)
        *name_colour = p->name_colour;
    return true;
}

int net_list_players(uint16_t *out, int capacity)
{
    int n = 0;
    // Ids are written up to capacity, and the count written is returned.
    for (auto &p : net_roster)
        if (p.used && n < capacity)
            out[n++] = p.id;
    return n;
}

bool net_player_accessories(uint16_t id, int list, uint32_t *hash, const char **entries, uint32_t *count)
{
    net_player *p = net_roster_find(id);
    // Only a complete list is reported; entries points at the NUL-separated joined text, owned by
    // the roster until the slot is freed.
    if (!p || list < 0 || list > 1 || !p->acc[list].complete)
        return false;
    if (hash)
        *hash = p->acc[list].hash;
    if (entries)
        *entries = p->acc[list].joined;
    if (count)
        *count = p->acc[list].entries;
    return true;
}

bool net_get_kick_info(net_kick_record *out)
{
    if (!kick_recorded)
        return false;
    *out = kick_record;
    return true;
}

/* ---- local lists ---- */

void net_set_local_accessories(int list, const char *const *paths, int count)
{
    // An unknown list is ignored, and count is clamped to 0 through NET_ACC_MAX.
    if (list < 0 || list > 1)
        return;
    if (count < 0)
        count = 0;
    if (count > NET_ACC_MAX)
        count = NET_ACC_MAX;
    // FNV-1a over each path including its NUL, so "ab","c" and "a","bc" hash differently; a null
    // path counts as empty.
    uint32_t h = DM_FNV1A_BASIS;
    for (int i = 0; i < count; i++) {
        const char *s = paths[i] ? paths[i] : "";
        h = dm_fnv1a(h, s, strlen(s) + 1);
    }
    net_local_list *l = &net_local_lists[list];
    // An unchanged list is neither logged nor marked due.
    if (l->set && l->hash == h && l->count == count)
        return;
    // Each path is copied with snprintf, cut to the size of its buffer.
    for (int i = 0; i < count; i++)
        snprintf(l->paths[i], sizeof l->paths[i], "%s", paths[i] ? paths[i] : "");
    l->count = count;
    l->hash = h;
    l->set = 1;
    net_log("[net] local %s accessories: %d paths, hash %08x", list_names[list], count, h);
    net_local_lists_due = true;
}

// Splits the list into parts: a new part starts when the current one has 255 entries or the next
// entry would take the datagram past NET_ACC_DATAGRAM_MAX. starts[k] is part k's first index and
// starts[parts] the count; an empty list gives one empty part, starts {0, 0}.
int net_acc_pack(int list, int starts[NET_ACC_PARTS + 1])
{
    const net_local_list *l = &net_local_lists[list];
    int parts = 0, size = NET_HEADER_SIZE + 8, in_part = 0;
    starts[0] = 0;
    for (int i = 0; i < l->count; i++) {
        int need = 1 + (int)strlen(l->paths[i]);
        if (in_part > 0 && (in_part >= 255 || size + need > NET_ACC_DATAGRAM_MAX)) {
            starts[++parts] = i;
            size = NET_HEADER_SIZE + 8;
            in_part = 0;
        }
        size += need;
        in_part++;
    }
    starts[++parts] = l->count;
    return parts;
}

// Writes the 8-byte head that net_roster_on_acc_part reads, then each path as a length byte and
// its text. Returns the bytes written, or −1 when cap cannot hold them.
int net_acc_build_part(int list, const int *starts, int index, int count, uint8_t *p, int cap)
{
    const net_local_list *l = &net_local_lists[list];
    int first = starts[index], end = starts[index + 1];
    if (cap < 8)
        return -1;
    net_put_u32(p, l->hash);
    p[4] = (uint8_t)list;
    p[5] = (uint8_t)index;
    p[6] = (uint8_t)count;
    p[7] = (uint8_t)(end - first);
    int at = 8;
    for (int i = first; i < end; i++) {
        int len = (int)strlen(l->paths[i]);
        if (at + 1 + len > cap)
            return -1;
        p[at] = (uint8_t)len;
        memcpy(p + at + 1, l->paths[i], (size_t)len);
        at += 1 + len;
    }
    return at;
}

uint32_t net_local_state_hash()
{
    uint32_t truck = net_local_lists[0].set ? net_local_lists[0].hash : 0;
    uint32_t trailer = net_local_lists[1].set ? net_local_lists[1].hash : 0;
    // A list not yet set counts as 0, and the trailer's hash is weighted by 31 so the two lists do
    // not enter the result alike.
    return (trailer * 31u) ^ truck;
}
