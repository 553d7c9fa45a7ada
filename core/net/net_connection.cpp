// The connection to one game server: opening it (the address, the nonce,
// the name lookup or the first hello), the hello schedule until the welcome,
// the join's own packets (welcome, refusal, being dropped, the auth
// challenge), the per-frame work in its order (net_tick), the keep-alive and
// the silence watch with its rejoin, leaving, and the shutdown. The client
// has no thread: all of it runs on the game thread, sockets non-blocking.
//
// Index:
//   sockets        Winsock, the UDP sockets, address texts
//   connect        net_connect
//   join           the hello and the packets of the join
//   frame          net_tick, the client's per-frame work
//   leave          net_disconnect, net_shutdown
//   getters        what the rest of the core asks about the connection
//   test hooks
#include "net/net_client_state.h"
#include <stdio.h>
#include <string.h>
#include "net/net_key.h"
#include "base/plain_text.h"
#include "dm_fnv.h"

// The one client state that every function here reads and writes; net_reset_for_tests replaces it
// with a fresh value.
net_client_state net_client;

/* ---- sockets ---- */

bool net_winsock_start()
{
    // A second call does not start Winsock again, so the single WSACleanup in
    // net_winsock_stop_if_unused balances the single WSAStartup.
    if (net_client.winsock_started)
        return true;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return false;
    net_client.winsock_started = true;
    return true;
}

void net_winsock_stop_if_unused()
{
    // Winsock stops only once both the connection socket and the info socket are closed; closing
    // one while the other is open keeps Winsock running.
    if (net_client.winsock_started && net_client.socket == INVALID_SOCKET &&
        net_client.info.socket == INVALID_SOCKET) {
        WSACleanup();
        net_client.winsock_started = false;
    }
}

SOCKET net_open_udp_socket()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    // Setup runs only on a socket that opened; a failed one comes back as INVALID_SOCKET for the
    // caller to report.
    if (s != INVALID_SOCKET)
        net_socket_setup(s);
    return s;
}

void net_address_text(char *out, size_t size, const in_addr &address)
{
    // The bytes of an in_addr are in network order in memory, so loopback (htonl of 0x7F000001,
    // bytes 7F 00 00 01) prints as 127.0.0.1.
    const uint8_t *b = (const uint8_t *)&address;
    snprintf(out, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool net_numeric_host(const char *host, in_addr *out)
{
    // "localhost" in any letter case needs no name lookup; any other name fails inet_pton, and the
    // caller then resolves it.
    if (_stricmp(host, "localhost") == 0) {
        out->s_addr = htonl(INADDR_LOOPBACK);
        return true;
    }
    // inet_pton returns 1 only for dotted IPv4 text; 0 (not an address) and -1 both give false.
    return inet_pton(AF_INET, host, out) == 1;
}

/* ---- connect ---- */

namespace {

/* The process id and the performance counter, mixed by FNV-1a. */
uint32_t fresh_nonce()
{
    // The process id seeds the hash, so two processes that read the same counter value still get
    // different nonces.
    uint32_t h = (uint32_t)GetCurrentProcessId() * 0x9E3779B1u;
    LARGE_INTEGER pc;
    QueryPerformanceCounter(&pc);
    uint8_t counter[8];
    // The counter is split into bytes lowest first, so the hash input does not depend on the
    // host's byte order.
    for (int i = 0; i < 8; i++)
        counter[i] = (uint8_t)((uint64_t)pc.QuadPart >> (8 * i));
    return dm_fnv1a(h, counter, sizeof counter);
}

} // namespace

bool net_connect(const char *host, uint16_t port, const char *name, uint32_t nonce, double now)
{
    net_client_state &client = net_client;
    // Any earlier connection is closed first, with a leave if it was joined, and its lookup is
    // cancelled. Every early return below therefore leaves the client disconnected.
    net_disconnect(true);
    memset(&client.server, 0, sizeof client.server);
    client.server.sin_family = AF_INET;
    client.server.sin_port = htons(port);
    client.last_refusal = 0;
    client.status[0] = 0;
    client.hello_tries = 0;
    // A null or empty host, or one of 64 bytes or more, is refused rather than cut short; a
    // 63-byte host passes.
    size_t host_len = host ? strnlen(host, 64) : 0;
    if (host_len == 0 || host_len >= 64) {
        net_log("[net] bad server address");
        return false;
    }
    size_t name_len = name ? strnlen(name, 33) : 0;
    if (name_len < 1 || name_len > NET_NAME_MAX) {
        net_log("[net] name must be 1..%d bytes", NET_NAME_MAX);
        return false;
    }
    if (!net_winsock_start()) {
        net_log("[net] WSAStartup failed");
        return false;
    }
    client.socket = net_open_udp_socket();
    if (client.socket == INVALID_SOCKET) {
        net_log("[net] socket failed (%d)", WSAGetLastError());
        // A failed socket must not leave Winsock started when nothing else uses it.
        net_winsock_stop_if_unused();
        return false;
    }
    snprintf(client.connection.host, sizeof client.connection.host, "%s", host);
    client.connection.port = port;
    snprintf(client.connection.name, sizeof client.connection.name, "%s", name);
    // A zero nonce asks for a fresh one; setting the low bit makes it odd and never zero, e.g.
    // 0x1234 becomes 0x1235.
    client.connection.nonce = (nonce ? nonce : fresh_nonce()) | 1u;
    client.our_id = 0;
    // The sequence only moves forward, to now times 4000, so a reconnect does not repeat earlier
    // numbers. With now at 10 s the value is 40000: a sequence of 39000 becomes 40000, while 50000
    // stays. The signed difference keeps this right across wrap-around.
    uint32_t raised = (uint32_t)(uint64_t)(now * 4000.0);
    if ((int32_t)(raised - client.sequence) > 0)
        client.sequence = raised;
    // The send and receive times start at now, so the keep-alive and the silence watch count from
    // this connect and not from the last one.
    client.send_time = now;
    client.last_send_time = now;
    client.last_receive_time = now;
    // A joined_time of zero means no welcome yet; net_join_settled needs a nonzero one.
    client.joined_time = 0;
    client.accessories_due = 0;
    client.datagrams_received = 0;
    client.states_sent = 0;
    net_roster_drop_all("connect");
    // The host may come from a fetched server list: logged with control bytes replaced.
    char shown_host[64], shown_name[33];
    text_clean(shown_host, sizeof shown_host, client.connection.host, sizeof client.connection.host);
    text_clean(shown_name, sizeof shown_name, client.connection.name, sizeof client.connection.name);
    in_addr address;
    // A numeric host can be sent the first hello at once; a name has to be resolved first, and the
    // hello follows the lookup.
    if (net_numeric_host(client.connection.host, &address)) {
        client.server.sin_addr = address;
        char text[32];
        net_address_text(text, sizeof text, address);
        net_log("[net] connecting to %s:%u as '%s' (nonce %08x)", text, port, shown_name, client.connection.nonce);
        net_send_hello();
        return true;
    }
    net_log("[net] resolving %s ... (then join as '%s', nonce %08x)", shown_host, shown_name,
            client.connection.nonce);
    // If the lookup cannot start, a retry is scheduled and net_tick starts it later. The connect
    // still counts as begun, so the result is true.
    if (!net_lookup_start())
        net_lookup_retry_later(now);
    return true;
}

/* ---- join ---- */

void net_send_hello()
{
    uint8_t p[64];
    int n = net_build_hello(p, sizeof p, net_client.connection.nonce, net_client.connection.name);
    // When the hello cannot be built, nothing is sent and the try is not counted.
    if (n < 0)
        return;
    net_send_datagram(NET_HELLO, p, n);
    net_client.hello_tries++;
    // send_time is the frame time set by net_tick, and hello_interval is measured from it.
    net_client.last_hello_time = net_client.send_time;
}

namespace {

/* Not joined any more: the hello schedule takes over again. */
void lose_join(const char *reason)
{
    // Clearing both values makes net_is_joined false while the socket stays open, so net_tick goes
    // back to sending hellos.
    net_client.joined_time = 0;
    net_client.our_id = 0;
    net_roster_drop_all(reason);
}

/* The hello interval after the given number of tries: 1, 2, 4, then 8 s. */
double hello_interval(int tries) { return tries < 5 ? 1 : tries < 8 ? 2 : tries < 11 ? 4 : 8; }

} // namespace

void net_on_welcome(uint16_t id, double now)
{
    if (id == 0) // an id the server cannot have given
        return;
    // The try count is reset so that a later rejoin starts again at the 1-second hello interval.
    net_client.hello_tries = 0;
    net_client.status[0] = 0;
    // A repeated welcome with the id we already hold only refreshes it. A new id counts as a fresh
    // join: the traffic slot is forgotten, the accessory lists fall due on the next tick, and the
    // settle time counts from now.
    if (id != net_client.our_id) {
        net_client.features.traffic_slot = NET_NO_TRAFFIC_SLOT;
        net_log_server("[net] joined as player %u", id);
        net_client.accessories_due = now;
        net_client.joined_time = now;
    }
    net_client.our_id = id;
}

bool net_on_refused(const uint8_t *p, size_t n, double now)
{
    // An empty payload reads as reason 0.
    uint8_t reason = n >= 1 ? p[0] : 0;
    const char *text = net_refusal_text(reason);
    net_log_server("[net] server refused us: %s; disconnecting", text);
    snprintf(net_client.status, sizeof net_client.status, "refused: %s", text);
    if (reason == 4 || reason == 5) // refusal 4 is a ban, 5 a kick
        net_roster_record_kick(reason == 4 ? 5 : 4, p, n, now, net_client.status, sizeof net_client.status);
    // We were never joined, so no leave datagram is sent.
    net_disconnect(false);
    // This is set after the disconnect, which does not clear it. A refusal without a reason byte
    // is stored as 255, so that 0 keeps meaning no refusal.
    net_client.last_refusal = reason == 0 ? 255 : reason;
    // The socket is closed by now, so false stops this frame's receiving.
    return false;
}

bool net_on_dropped_us(const uint8_t *p, size_t n, double now)
{
    uint8_t reason = n >= 1 ? p[0] : 0;
    // Drop reasons 4 and 5 already match the kick record's kinds and are passed on unchanged, but
    // only while joined. Any other reason, or a drop that arrives before a welcome, leads to a
    // rejoin on the open socket.
    if ((reason == 4 || reason == 5) && net_is_joined()) {
        net_roster_record_kick(reason, p, n, now, net_client.status, sizeof net_client.status);
        net_disconnect(false);
        return false;
    }
    net_log_server("[net] server dropped us (%s); rejoining", net_drop_text(reason));
    lose_join("we were dropped");
    return true;
}

void net_on_auth_challenge(const uint8_t *p, size_t n)
{
    // A challenge is answered only with a loaded key, while joined, and when it is exactly 32
    // bytes; anything else is ignored without a reply.
    if (!net_key.loaded || !net_is_joined() || n != 32)
        return;
    // The signed message is the fixed prefix followed by the 32 challenge bytes.
    uint8_t message[NET_AUTH_PREFIX_LEN + 32], signature[64], reply[96];
    memcpy(message, NET_AUTH_PREFIX, NET_AUTH_PREFIX_LEN);
    memcpy(message + NET_AUTH_PREFIX_LEN, p, 32);
    crypto_eddsa_sign(signature, net_key.secret, message, sizeof message);
    int len = net_build_auth_reply(reply, sizeof reply, net_key.pub, signature);
    net_send_datagram(NET_AUTH_REPLY, reply, len);
}

/* ---- frame ---- */

namespace {

const char NO_ANSWER[] = "no answer from the server";

} // namespace

void net_tick(double now)
{
    net_client_state &client = net_client;
    // The log clock is set first, so lines that the server causes in this frame count against this
    // frame's second.
    net_log_clock(now);
    // The info side is ticked even when there is no connection socket.
    net_info_tick(now);
    if (client.socket == INVALID_SOCKET)
        return;
    // net_send_datagram copies this frame time to last_send_time, and the hello and keep-alive
    // checks compare against it.
    client.send_time = now;
    if (client.lookup.pending) {
        net_lookup_poll(now);
    } else if (client.lookup.retry_at != 0 && now >= client.lookup.retry_at) {
        client.lookup.retry_at = 0;
        if (!net_lookup_start())
            net_lookup_retry_later(now);
    }
    // While a name is resolving or waiting to retry, nothing is received or sent. The receive time
    // is held at now so that resolving does not trip the silence watch.
    if (client.lookup.pending || client.lookup.retry_at != 0) {
        client.last_receive_time = now;
        return;
    }
    net_receive_datagrams(now);
    // Receiving can close the socket, for example on a refusal or a kick, so this is checked
    // again.
    if (client.socket == INVALID_SOCKET)
        return;
    if (!net_is_joined()) {
        if (now - client.last_hello_time >= hello_interval(client.hello_tries))
            net_send_hello();
    } else {
        // Both accessory lists go out when a list changed or every 5 s while joined.
        if (net_local_lists_due || now >= client.accessories_due) {
            net_local_lists_due = false;
            client.accessories_due = now + 5.0;
            net_send_accessories(0);
            net_send_accessories(1);
        }
        // A keep-alive goes out only after 1 s with no other datagram sent.
        if (now - client.last_send_time >= 1.0)
            net_send_datagram(NET_KEEPALIVE, nullptr, 0);
    }
    net_roster_drop_stale(now);
    // The watch fires after more than 5 s without a datagram from the server. Silent since 10.0,
    // it fires on the first frame past 15.0 and, after the reset below, again past the next 5 s.
    if (now - client.last_receive_time > 5.0) {
        if (net_is_joined()) {
            net_log("[net] server silent for %.0f s; rejoining", now - client.last_receive_time);
            // A silent joined server is rejoined with hellos starting again at the 1-second
            // interval.
            client.hello_tries = 0;
        } else if (client.hello_tries > 0 && strcmp(client.status, NO_ANSWER) != 0) {
            // Said once a connection: the hellos go on, the status line keeps it.
            char shown_host[64];
            text_clean(shown_host, sizeof shown_host, client.connection.host, sizeof client.connection.host);
            net_log("[net] no answer from %s:%u after %d hellos; still trying", shown_host,
                    (unsigned)client.connection.port, client.hello_tries);
            snprintf(client.status, sizeof client.status, "%s", NO_ANSWER);
        }
        // Both branches drop the join; the socket stays open and the hellos go on.
        lose_join("server timeout");
        client.last_receive_time = now;
    }
}

/* ---- leave ---- */

namespace {

void close_connection_socket(bool leave)
{
    net_client_state &client = net_client;
    if (client.socket == INVALID_SOCKET)
        return;
    // A leave is sent only when one was asked for and we hold an id.
    if (leave && net_is_joined())
        net_send_datagram(NET_LEAVE, nullptr, 0);
    closesocket(client.socket);
    client.socket = INVALID_SOCKET;
    client.our_id = 0;
    client.joined_time = 0;
    // Time of day and weather from this server must not be reported once it is gone.
    net_features_forget_received();
    net_roster_drop_all(leave ? "disconnect" : "core reload");
    // This comes after the close, so Winsock can stop if the info socket is closed too.
    net_winsock_stop_if_unused();
    net_log("[net] socket closed%s", leave ? " (left)" : "");
}

} // namespace

void net_disconnect(bool send_leave)
{
    // The pending lookup is cancelled before the socket closes, so a closed connection does not go
    // on resolving.
    net_lookup_cancel();
    close_connection_socket(send_leave);
}

void net_shutdown()
{
    net_lookup_cancel();
    // No leave is sent on shutdown. The info socket and the lookup are closed after the
    // connection, and Winsock stops last, when nothing uses it.
    close_connection_socket(false);
    net_info_close();
    net_lookup_close();
    // This runs again because close_connection_socket returns early when the socket was already
    // closed.
    net_features_forget_received();
    net_winsock_stop_if_unused();
}

/* ---- getters ---- */

bool net_is_joined() { return net_client.socket != INVALID_SOCKET && net_client.our_id != 0; }
// Open only means the socket exists; the client may still be resolving or waiting for a welcome.
bool net_is_open() { return net_client.socket != INVALID_SOCKET; }
uint16_t net_our_player_id() { return net_client.our_id; }
bool net_join_settled(double now)
{
    // Joined at 12.0, the join counts as settled from 13.0 on.
    return net_is_joined() && net_client.joined_time != 0 && now - net_client.joined_time >= 1.0;
}
// 0 means no refusal since the last connect; 255 means a refusal that gave no reason byte.
uint8_t net_last_refusal() { return net_client.last_refusal; }

bool net_get_connection(net_connection *out)
{
    // With no socket, out is left untouched.
    if (net_client.socket == INVALID_SOCKET)
        return false;
    *out = net_client.connection;
    return true;
}

/* ---- test hooks ---- */

void net_set_recv_fn(net_recv_fn fn) { net_client.recv_fn = fn; }

void net_reset_for_tests()
{
    // Sockets and Winsock are released before the states are overwritten, so no open socket is
    // lost inside the old state.
    net_shutdown();
    net_client = net_client_state();
    net_key = net_key_state();
    net_roster_reset();
}
