// The "model" command family: place, list, move, turn, level, attach,
// light and remove props; switch drawing, collision and autosnap; layout
// requests. While joined, a change to a server prop goes to the server as a
// request and the echo applies it. Game thread (the dispatcher).
//
// Index of this file:
//   helpers     numbers, tokens, the doesn't-apply line
//   spawn       cmd_model_spawn
//   list        the status and one block per live prop
//   edits       despawn, nudge, move, rot, here, ray, bounds, detach, light, exists
//   switches    collide, autosnap, raymask, layouts, draw
//   dispatch    cmd_model_rows, cmd_model
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/dm_token.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "base/plain_text.h"
#include "props/props_internal.h"
#include "props/props_text.h"
#include "props/props.h"

namespace {

/* ---- helpers ---- */

bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!isfinite(v[i]) || fabsf(v[i]) > 1e6f)
            return false;
    return true;
}

void refuse_numbers(const char *what) { props_log("[props] %s: numbers must be finite (within 1e6)", what); }

/* A sub-command's "<id|last>" and up to four numbers (v holds their
 * defaults): the usage line with fewer than need fields, the finite check,
 * then the prop (null when any of these fails; each logs). */
prop_record *id_and_numbers(const char *rest, float *v, int n, int need, const char *usage, const char *word)
{
    char id[16] = "";
    float t[4] = { 0, 0, 0, 0 };
    memcpy(t, v, sizeof(float) * (size_t)n);
    if (sscanf(rest, "%15s %f %f %f %f", id, &t[0], &t[1], &t[2], &t[3]) < need) {
        props_log("[props] usage: %s", usage);
        return nullptr;
    }
    memcpy(v, t, sizeof(float) * (size_t)n);
    if (!finite_all(v, n)) {
        refuse_numbers(word);
        return nullptr;
    }
    return props_find(id);
}

bool attached_refuses(const prop_record *r, const char *word)
{
    if (!r->attach_part)
        return false;
    props_log("[props] #%u is attached to the %s: %s doesn't apply (use move/rot, or detach first)", r->local_id,
              props_part_name(r->attach_part), word);
    return true;
}

void world_of(const prop_record *r, double pos[3], float q[4])
{
    placement_world(&r->place, pos);
    quat_read(&r->place, q);
}

/* ---- spawn ---- */

void cmd_model_spawn(const char *rest)
{
    props_spawn_args a;
    if (!props_parse_spawn(rest, &a)) {
        props_log("[props] usage: model spawn <name|token|/path.pmd> [metres ahead] [metres right] [look] [variant]");
        return;
    }
    if (!isfinite(a.ahead) || !isfinite(a.right) || fabsf(a.ahead) > 1e6f || fabsf(a.right) > 1e6f) {
        refuse_numbers("spawn");
        return;
    }
    char path[PROPS_PATH_MAX + 1];
    if (!model_catalog_resolve(a.name, path, sizeof path))
        return;
    if (!props_path_ok(path)) {
        char shown[PROPS_PATH_MAX * 4 + 1];
        text_clean(shown, sizeof shown, path, strlen(path));
        props_log("[props] spawn: %s isn't a .pmd in the game's files", shown);
        return;
    }
    uint64_t look = 0, variant = 0;
    if (!token_from_text(a.look, &look) || !token_from_text(a.variant, &variant) || !look || !variant) {
        props_log("[props] look/variant must be tokens (a-z0-9_, max 12)");
        return;
    }
    double pos[3];
    float q[4];
    if (!props_truck_offset(a.ahead, a.right, 0, pos, q))
        return;
    if (props_autosnap && !props_ground_probe(pos, nullptr))
        props_log("[props] spawn: no ground hit below; using the truck's road plane");
    if (!props_joined()) {
        placement p;
        props_placement_from_world(&p, pos, q);
        prop_record *r = props_spawn_model(path, look, variant, &p, 0, 0);
        if (!r)
            return;
        props_last_id = r->local_id;
        props_last_is_server = false;
        if (props_autosnap && props_level_on_ground(r->model, pos, q, "spawn", r->actor)) {
            props_placement_from_world(&r->place, pos, q);
            props_push_placement(r);
        }
        props_log("[props] #%u spawned %s (look %s, variant %s) at (%.1f, %.1f, %.1f), %.0f m ahead %.0f m right",
                  r->local_id, path, a.look, a.variant, pos[0], pos[1], pos[2], a.ahead, a.right);
        return;
    }
    prop_state s = {};
    memcpy(s.pos, pos, sizeof s.pos);
    memcpy(s.rot, q, sizeof s.rot);
    s.look = look;
    s.variant = variant;
    snprintf(s.model, sizeof s.model, "%s", path);
    bool sent = net_send_prop(&s);
    if (sent) {
        props_pending_creates++;
        props_last_id = 0;
        props_last_is_server = true;
    }
    props_log("[props] create request %s to the server: %s at (%.1f, %.1f, %.1f)", props_sent_word(sent), path, pos[0],
              pos[1], pos[2]);
}

/* ---- list ---- */

void cmd_model_list()
{
    props_log("[props] %d live, drawing %s, %u draw calls%s%s", props_live_count(),
              props_block->drawing_on ? "on" : "off", (unsigned)props_draw_calls,
              props_draw_faulted ? ", DRAW FAULTED" : "", props_joined() ? "; joined: spawns go to the server" : "");
    for (auto &r : props_block->table) {
        if (r.state != PROP_LIVE)
            continue;
        char who[48] = "local";
        if (r.server_id)
            snprintf(who, sizeof who, "server %u by player %u", r.server_id, r.owner);
        double w[3];
        placement_world(&r.place, w);
        props_log("[props]  #%u (%s) %.160s at (%.1f, %.1f, %.1f) model %p flags %08x", r.local_id, who, r.path, w[0],
                  w[1], w[2], (void *)(uintptr_t)r.model,
                  props_model_ok(r.model) ? game_u32_guarded(r.model + MODEL_FLAGS) : 0);
        if (r.attach_part) {
            bool ours = props_our_player(r.attach_player);
            props_log("[props]     attached to %s %s: right %.2f up %.2f ahead %.2f%s", ours ? "our" : "a remote",
                      props_part_name(r.attach_part), r.rel.x, r.rel.y, -r.rel.z,
                      r.attach_missing ? " (part missing: hidden)" : "");
            if (!ours)
                props_log("[props]     (player %u)", r.attach_player);
        }
        if (r.light_mode)
            props_log("[props]     light %s (now %s)", props_light_mode_name(r.light_mode),
                      r.light_applied == 0xFF ? "?" : r.light_applied ? "on" : "off");
    }
}

/* ---- edits ---- */

void cmd_model_despawn_all()
{
    bool joined = props_joined();
    bool sent = joined && net_send_prop_remove(0);
    for (auto &r : props_block->table)
        if (r.state == PROP_LIVE && (!r.server_id || !joined))
            props_queue(&r);
    const char *server = !joined ? "" : sent ? " (server props: request sent)" : " (server props: request not sent)";
    props_log("[props] despawn all%s", server);
}

void cmd_model_despawn(const char *rest)
{
    prop_record *r = props_find_first_word(rest, nullptr);
    if (!r)
        return;
    if (r->server_id && props_joined()) {
        bool sent = net_send_prop_remove(r->server_id);
        props_log("[props] remove request for server prop %u %s", r->server_id, props_sent_word(sent));
        return;
    }
    props_queue(r);
    props_log("[props] #%u despawn queued", r->local_id);
}

void cmd_model_nudge(const char *rest)
{
    float v[4] = { 0, 0, 0, 0 };
    prop_record *r = id_and_numbers(rest, v, 4, 4, "model nudge <id|last> <dx> <dy> <dz> [yaw deg]", "nudge");
    if (!r || attached_refuses(r, "nudge"))
        return;
    double pos[3];
    float q[4];
    world_of(r, pos, q);
    for (int i = 0; i < 3; i++)
        pos[i] += v[i];
    if (v[3] != 0)
        quat_rotate_yaw(q, v[3]);
    if (!props_position_ok(pos)) {
        props_log("[props] nudge: position out of range");
        return;
    }
    props_commit_placement(r, pos, q, "nudge");
}

void cmd_model_move(const char *rest)
{
    float v[3] = { 0, 0, 0 }; // ahead, right, up
    prop_record *r = id_and_numbers(rest, v, 3, 2, "model move <id|last> <ahead> [right] [up]", "move");
    if (!r)
        return;
    if (r->attach_part) {
        props_relative rel = r->rel;
        rel.x += v[1];
        rel.y += v[2];
        rel.z -= v[0];
        const float offset[3] = { rel.x, rel.y, rel.z };
        if (!props_attach_offset_ok(offset)) {
            props_log("[props] move: offsets must stay within %.0f m of the part", PROPS_ATTACH_OFFSET_MAX);
            return;
        }
        if (r->server_id && props_joined()) {
            bool sent = props_send_attach(r, r->attach_part, r->attach_player, &rel);
            props_log("[props] move request for server prop %u %s", r->server_id, props_sent_word(sent));
            return;
        }
        r->rel = rel;
        props_log("[props] #%u offset on the %s: right %.2f up %.2f ahead %.2f", r->local_id,
                  props_part_name(r->attach_part), rel.x, rel.y, -rel.z);
        return;
    }
    double a[3], b[3];
    float q[4];
    if (!props_truck_offset(0, 0, 0, a, q) || !props_truck_offset(v[0], v[1], v[2], b, q))
        return;
    double pos[3];
    world_of(r, pos, q);
    for (int i = 0; i < 3; i++)
        pos[i] += b[i] - a[i];
    if (!props_position_ok(pos)) {
        props_log("[props] move: position out of range");
        return;
    }
    props_commit_placement(r, pos, q, "move");
}

void cmd_model_rot(const char *rest)
{
    float deg = 0;
    prop_record *r = id_and_numbers(rest, &deg, 1, 2, "model rot <id|last> <degrees>", "rot");
    if (!r)
        return;
    if (r->attach_part) {
        props_relative rel = r->rel;
        float q[4];
        quat_read(&rel, q);
        quat_rotate_yaw(q, deg);
        quat_write(&rel, q);
        if (r->server_id && props_joined()) {
            bool sent = props_send_attach(r, r->attach_part, r->attach_player, &rel);
            props_log("[props] rotate request for server prop %u %s", r->server_id, props_sent_word(sent));
            return;
        }
        r->rel = rel;
        props_log("[props] #%u turned %.0f deg on the %s", r->local_id, deg, props_part_name(r->attach_part));
        return;
    }
    double pos[3];
    float q[4];
    world_of(r, pos, q);
    quat_rotate_yaw(q, deg);
    props_commit_placement(r, pos, q, "rotate");
}

void cmd_model_here(const char *rest)
{
    float v[2] = { 10.0f, 0.0f };
    prop_record *r = id_and_numbers(rest, v, 2, 1, "model here <id|last> [ahead] [right]", "here");
    if (!r || attached_refuses(r, "here"))
        return;
    double pos[3];
    float q[4];
    if (!props_truck_offset(v[0], v[1], 0, pos, q))
        return;
    if (props_autosnap && !props_level_on_ground(r->model, pos, q, "here", r->actor))
        props_log("[props] here: no ground hit below; using the truck's road plane");
    props_commit_placement(r, pos, q, "here");
}

void cmd_model_ray(const char *rest)
{
    float ahead = 10.0f;
    sscanf(rest, "%f", &ahead);
    if (!finite_all(&ahead, 1)) {
        refuse_numbers("ray");
        return;
    }
    double p[3];
    float q[4];
    if (!props_truck_offset(ahead, 0, 0, p, q))
        return;
    if (!props_physics_scene()) {
        props_log("[props] ray: physics scene not found");
        return;
    }
    props_hit h;
    if (!props_raycast_down(p[0], p[1] + 20.0, p[2], 60.0, &h, props_ray_filter)) {
        props_log("[props] ray at %.0f m ahead: no hit (filter %08x)", ahead, props_ray_filter);
        return;
    }
    props_log("[props] ray at %.0f m ahead: hit (%.2f, %.2f, %.2f), %.2f m from the start, normal (%.2f %.2f %.2f), "
              "actor %p, substance %u; truck-plane height there %.2f",
              ahead, h.sector_x * 512.0 + h.x, h.y, h.sector_z * 512.0 + h.z, h.fraction * 60.0, h.normal[0],
              h.normal[1], h.normal[2], (void *)(uintptr_t)h.actor, h.substance, p[1]);
}

void cmd_model_bounds(const char *rest)
{
    prop_record *r = props_find_first_word(rest, nullptr);
    if (!r)
        return;
    uint64_t t = game_u64_guarded(r->model + MODEL_BOX_DESCRIPTOR);
    uint64_t box = t && probe_read(t, BOX_DESCRIPTOR_SIZE) ? game_u64_guarded(t + BOX_DESCRIPTOR_BOX) : 0;
    float f[24];
    if (!box || !game_copy_guarded(f, box, sizeof f)) {
        props_log("[props] bounds: unreadable (t %p)", (void *)(uintptr_t)t);
        return;
    }
    for (int i = 0; i < 6; i++)
        props_log("[props] bounds +%02x: %9.3f %9.3f %9.3f %9.3f", i * 16, f[4 * i], f[4 * i + 1], f[4 * i + 2],
                  f[4 * i + 3]);
}

void cmd_model_detach(const char *rest)
{
    prop_record *r = props_find_first_word(rest, nullptr);
    if (!r)
        return;
    if (!r->attach_part) {
        props_log("[props] #%u isn't attached", r->local_id);
        return;
    }
    props_update_attached(r);
    if (r->server_id && props_joined()) {
        props_relative zero = { 0, 0, 0, 0, 1, 0, 0, 0 };
        bool sent = props_send_attach(r, 0, 0, &zero);
        props_log("[props] detach request for server prop %u %s", r->server_id, props_sent_word(sent));
        return;
    }
    r->attach_part = 0;
    r->attach_missing = 0;
    props_push_placement(r);
    if (props_collision_on)
        props_create_collision(r);
    double w[3];
    placement_world(&r->place, w);
    props_log("[props] #%u detached at (%.1f, %.1f, %.1f)", r->local_id, w[0], w[1], w[2]);
}

void cmd_model_light(const char *rest)
{
    char id[16] = "", word[16] = "";
    if (sscanf(rest, "%15s %15s", id, word) < 2) {
        props_log("[props] usage: model light <id|last> on|off|headlights|!headlights|beacons|!beacons|default");
        return;
    }
    int mode = props_light_mode_parse(word);
    if (mode < 0) {
        props_log("[props] light: unknown mode '%s'", word);
        return;
    }
    prop_record *r = props_find(id);
    if (!r)
        return;
    uint32_t hookups = 0;
    int32_t flares = props_count_flares(r->model, &hookups);
    if (!hookups)
        props_log("[props] #%u has no light hookups; the mode is stored but changes nothing", r->local_id);
    if (r->server_id && props_joined()) {
        prop_state s;
        props_to_state(r, &s);
        s.light_mode = (uint8_t)mode;
        bool sent = net_send_prop(&s);
        props_log("[props] light request for server prop %u %s (%s)", r->server_id, props_sent_word(sent),
                  props_light_mode_names[mode]);
        return;
    }
    r->light_mode = (uint8_t)mode;
    r->light_applied = 0xFF;
    props_log("[props] #%u light %s (%d blinking flare(s))", r->local_id, props_light_mode_names[mode], flares);
}

void cmd_model_exists(const char *rest)
{
    char shown[PROPS_PATH_MAX * 4 + 1];
    text_clean(shown, sizeof shown, rest, strnlen(rest, PROPS_PATH_MAX));
    props_log("[props] exists %s: %s (prop path %s)", shown,
              strnlen(rest, PROPS_PATH_MAX) < PROPS_PATH_MAX && props_game_file_exists(rest) ? "yes" : "no",
              props_path_ok(rest) ? "ok" : "refused");
}

/* ---- switches ---- */

void cmd_model_collide(bool on)
{
    props_collision_on = on;
    for (auto &r : props_block->table) {
        if (r.state != PROP_LIVE)
            continue;
        if (!props_collision_on || r.attach_part)
            props_remove_collision(&r);
        else if (on && !props_create_collision(&r) && !props_collision_on)
            break; // a fault switched collision off: no more builds
    }
    props_log("[props] collision %s", props_collision_on ? "on" : "off");
}

void cmd_model_autosnap(bool on)
{
    props_autosnap = on;
    props_log("[props] autosnap %s", props_autosnap ? "on" : "off");
}

void cmd_model_raymask(const char *rest)
{
    props_ray_filter = (uint32_t)strtoul(rest, nullptr, 16);
    props_log("[props] ray filter %08x", props_ray_filter);
}

/* save, load, layouts and delete: op 1 to 4 of the layout request. */
void model_layout(uint8_t op, const char *name)
{
    size_t n = strlen(name);
    if (op != 3 && (n == 0 || n > 32)) {
        props_log("[props] layout names are 1 to 32 bytes");
        return;
    }
    if (!net_send_layout_cmd(op, op == 3 ? nullptr : name))
        props_log("[props] layouts live on the server: connect first (net connect ...)");
}

void cmd_model_draw(bool on)
{
    props_block->drawing_on = on ? 1 : 0;
    if (on) {
        props_draw_faulted = 0;
        props_fault_reported = false; // a new fault is reported again
    }
    props_log("[props] drawing %s", on ? "on" : "off");
}

/* ---- dispatch ---- */

typedef const cmd_call &call;

} // namespace

/* The sub-commands in match order (the first match wins); "" is the text
 * without a word. */
const cmd_row cmd_model_rows[] = {
    { "", CMD_EXACT, [](call) { cmd_model_list(); }, "" },
    { "spawn ", CMD_PREFIX, [](call c) { cmd_model_spawn(c.rest); },
      "spawn <name|token|/path.pmd> [metres ahead] [metres right] [look] [variant]" },
    { "list", CMD_EXACT, [](call) { cmd_model_list(); } },
    { "despawn all", CMD_EXACT, [](call) { cmd_model_despawn_all(); }, "" },
    { "despawn ", CMD_PREFIX, [](call c) { cmd_model_despawn(c.rest); }, "despawn <id|last|all>" },
    { "nudge ", CMD_PREFIX, [](call c) { cmd_model_nudge(c.rest); }, "nudge <id|last> <dx> <dy> <dz> [yaw deg]" },
    { "search ", CMD_PREFIX, [](call c) { cmd_model_search(c.rest); }, "search <words>" },
    { "move ", CMD_PREFIX, [](call c) { cmd_model_move(c.rest); }, "move <id|last> <ahead> [right] [up]" },
    { "rot ", CMD_PREFIX, [](call c) { cmd_model_rot(c.rest); }, "rot <id|last> <degrees>" },
    { "here ", CMD_PREFIX, [](call c) { cmd_model_here(c.rest); }, "here <id|last> [ahead] [right]" },
    { "ray", CMD_WORD_DEFAULT, [](call c) { cmd_model_ray(c.rest ? c.rest : ""); }, "ray [metres]" },
    { "snap ", CMD_PREFIX, [](call c) { cmd_model_snap_level(c.rest); }, "snap <id|last>" },
    { "level ", CMD_PREFIX, [](call c) { cmd_model_snap_level(c.rest); }, "level <id|last>" },
    { "bounds ", CMD_PREFIX, [](call c) { cmd_model_bounds(c.rest); }, "bounds <id|last>" },
    { "attach ", CMD_PREFIX, [](call c) { cmd_model_attach(c.rest); },
      "attach <id|last> truck|cabin|roof|trailer[@player] [ahead right up [yaw]]" },
    { "detach ", CMD_PREFIX, [](call c) { cmd_model_detach(c.rest); }, "detach <id|last>" },
    { "light ", CMD_PREFIX, [](call c) { cmd_model_light(c.rest); },
      "light <id|last> on|off|headlights|!headlights|beacons|!beacons|default" },
    { "hookups ", CMD_PREFIX, [](call c) { cmd_model_hookups(c.rest); }, "hookups <id|last>" },
    { "exists ", CMD_PREFIX, [](call c) { cmd_model_exists(c.rest); }, "exists <name|token|/path.pmd>" },
    { "collide on", CMD_EXACT, [](call) { cmd_model_collide(true); }, "collide on|off" },
    { "collide off", CMD_EXACT, [](call) { cmd_model_collide(false); }, "" },
    { "autosnap on", CMD_EXACT, [](call) { cmd_model_autosnap(true); }, "autosnap on|off" },
    { "autosnap off", CMD_EXACT, [](call) { cmd_model_autosnap(false); }, "" },
    { "raymask ", CMD_PREFIX, [](call c) { cmd_model_raymask(c.rest); }, "raymask <hex>" },
    { "save ", CMD_PREFIX, [](call c) { model_layout(1, c.rest); }, "save <name>" },
    { "load ", CMD_PREFIX, [](call c) { model_layout(2, c.rest); }, "load <name>" },
    { "layouts", CMD_EXACT, [](call) { model_layout(3, ""); } },
    { "delete ", CMD_PREFIX, [](call c) { model_layout(4, c.rest); }, "delete <name>" },
    { "draw on", CMD_EXACT, [](call) { cmd_model_draw(true); }, "draw on|off" },
    { "draw off", CMD_EXACT, [](call) { cmd_model_draw(false); }, "" },
};
const int cmd_model_row_count = (int)(sizeof cmd_model_rows / sizeof cmd_model_rows[0]);

void cmd_model(const char *text)
{
    if (!props_block)
        return;
    if (cmd_run_family(cmd_model_rows, cmd_model_row_count, text, nullptr))
        return;
    // A listed word without what it needs gets its form; a word no row has
    // gets every word, from the rows.
    char usage[200];
    if (cmd_usage_of_word(cmd_model_rows, cmd_model_row_count, text, usage, sizeof usage)) {
        props_log("[props] usage: model %s", usage);
        return;
    }
    char shown[512], words[300];
    const char *t = text_skip_blanks(text);
    text_clean(shown, sizeof shown, t, strnlen(t, 400));
    cmd_words_text(cmd_model_rows, cmd_model_row_count, words, sizeof words);
    props_log("[props] unknown: model %s (%s)", shown, words);
}
