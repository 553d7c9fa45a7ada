// The "model" command family: place, list, move, turn, level, attach,
// light and remove props; switch drawing, collision and autosnap; layout
// requests. While joined, a change to a server prop goes to the server as a
// request and the echo applies it. Game thread (the dispatcher).
//
// Index of this file:
//   helpers     numbers, the doesn't-apply line
//   spawn       cmd_model_spawn
//   list        the status and one block per live prop
//   edits       despawn, nudge, move, rot, here, ray, bounds, detach, light, exists
//   switches    collide, autosnap, raymask, layouts, draw
//   dispatch    cmd_model_rows, cmd_model
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/dm_token.h"
#include "base/game_mem.h"
#include "net/net.h"
#include "base/plain_text.h"
#include "props/props_internal.h"
#include "props/props.h"

namespace {

/* ---- helpers ---- */

/* The row's numbers from argument first on (within PROPS_NUMBER_MAX), as
 * the game's floats; v holds the defaults of those left out. */
void numbers_of(const cmd_call &call, int first, float *v, int n)
{
    for (int i = 0; i < n; i++)
        v[i] = (float)cmd_number(call, first + i, v[i]);
}

// Returns true, after logging why, when the prop is attached to a part. Nudge and here work in
// world coordinates, so they refuse attached props. Move and rot edit the attach offset instead
// and don't use this check.
bool attached_refuses(const prop_record *r, const char *word)
{
    if (!r->attach_part)
        return false;
    props_log("[props] #%u is attached to the %s: %s doesn't apply (use move/rot, or detach first)", r->local_id,
              props_part_name(r->attach_part), word);
    return true;
}

// Both edit paths start from the prop's current world position (doubles) and rotation quaternion,
// then hand the edited pair to props_commit_placement.
void world_of(const prop_record *r, double pos[3], float q[4])
{
    placement_world(&r->place, pos);
    quat_read(&r->place, q);
}

/* ---- spawn ---- */

void cmd_model_spawn(const cmd_call &call)
{
    // The row's name, metres ahead and right, and look and variant tokens.
    struct {
        // When an argument is left out, the prop goes 10 m ahead and 0 m right, and the look and
        // variant are the "default" token text.
        const char *name;
        float ahead, right;
        const char *look, *variant;
    } a = { cmd_text(call, 0), (float)cmd_number(call, 1, 10.0), (float)cmd_number(call, 2, 0.0),
            cmd_given(call, 3) ? cmd_text(call, 3) : "default", cmd_given(call, 4) ? cmd_text(call, 4) : "default" };
    // One byte more than PROPS_PATH_MAX so a path of full length still gets its terminator.
    char path[PROPS_PATH_MAX + 1];
    // A failed resolve ends the command without a message of its own here.
    if (!model_catalog_resolve(a.name, path, sizeof path))
        return;
    if (!props_path_ok(path)) {
        // Sized at four times the path limit so the cleaned copy of any path fits in the log line.
        char shown[PROPS_PATH_MAX * 4 + 1];
        text_clean(shown, sizeof shown, path, strlen(path));
        props_log("[props] spawn: %s isn't a .pmd in the game's files", shown);
        return;
    }
    // Both tokens start at 0 before the look and variant texts are converted into them.
    uint64_t look = 0, variant = 0;
    token_from_text(a.look, &look);
    token_from_text(a.variant, &variant);
    double pos[3];
    float q[4];
    // Gives the world point ahead and right of the truck, along with the truck's rotation. If
    // there is no truck placement, nothing is spawned.
    if (!props_truck_offset(a.ahead, a.right, 0, pos, q))
        return;
    // With autosnap on, a failed ground probe only warns. The spawn still goes ahead at the
    // truck-plane height.
    if (props_autosnap && !props_ground_probe(pos, nullptr))
        props_log("[props] spawn: no ground hit below; using the truck's road plane");
    // Not joined: the prop is created here and now. Joined: only a create request goes out, and
    // the prop appears when the server echoes it.
    if (!props_joined()) {
        placement p;
        props_placement_from_world(&p, pos, q);
        prop_record *r = props_spawn_model(path, look, variant, &p, 0, 0);
        if (!r)
            return;
        // Remembering the id lets later commands address this prop as "last".
        props_last_id = r->local_id;
        props_last_is_server = false;
        // Leveling may change pos and q. Only when it succeeds are they written back into the
        // record and pushed to the model.
        if (props_autosnap && props_level_on_ground(r->model, pos, q, "spawn", r->actor)) {
            props_placement_from_world(&r->place, pos, q);
            props_push_placement(r);
        }
        props_log("[props] #%u spawned %s (look %s, variant %s) at (%.1f, %.1f, %.1f), %.0f m ahead %.0f m right",
                  r->local_id, path, a.look, a.variant, pos[0], pos[1], pos[2], a.ahead, a.right);
        return;
    }
    // Zeroing the state leaves every field not set below at 0.
    prop_state s = {};
    memcpy(s.pos, pos, sizeof s.pos);
    memcpy(s.rot, q, sizeof s.rot);
    s.look = look;
    s.variant = variant;
    snprintf(s.model, sizeof s.model, "%s", path);
    // The server's id is not known until the echo arrives. So props_last_id becomes 0, a pending
    // create is counted, and "last" is marked as a server prop.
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
    // The header line also reports a draw fault and whether spawns are being routed to the server.
    props_log("[props] %d live, drawing %s, %u draw calls%s%s", props_live_count(),
              props_block->drawing_on ? "on" : "off", (unsigned)props_draw_calls,
              props_draw_faulted ? ", DRAW FAULTED" : "", props_joined() ? "; joined: spawns go to the server" : "");
    // Free and queued slots are skipped; only live props are listed.
    for (auto &r : props_block->table) {
        if (r.state != PROP_LIVE)
            continue;
        // snprintf truncates the owner text to the 48-byte buffer.
        char who[48] = "local";
        if (r.server_id)
            snprintf(who, sizeof who, "server %u by player %u", r.server_id, r.owner);
        double w[3];
        placement_world(&r.place, w);
        // The path is capped at 160 characters in the log. The model's flags are read only when
        // props_model_ok accepts the model; otherwise 0 is printed.
        props_log("[props]  #%u (%s) %.160s at (%.1f, %.1f, %.1f) model %p flags %08x", r.local_id, who, r.path, w[0],
                  w[1], w[2], (void *)(uintptr_t)r.model,
                  props_model_ok(r.model) ? game_u32_guarded(r.model + MODEL_FLAGS) : 0);
        if (r.attach_part) {
            bool ours = props_our_player(r.attach_player);
            // "Ahead" is printed as -rel.z, the same sign move uses when it writes rel.z.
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
    // When joined, a single remove request with id 0 covers the server props, and only local props
    // are queued. When not joined, every live prop is queued, server ids included.
    bool joined = props_joined();
    // Short-circuit evaluation means nothing is sent unless joined.
    bool sent = joined && net_send_prop_remove(0);
    for (auto &r : props_block->table)
        if (r.state == PROP_LIVE && (!r.server_id || !joined))
            props_queue(&r);
    const char *server = !joined ? "" : sent ? " (server props: request sent)" : " (server props: request not sent)";
    props_log("[props] despawn all%s", server);
}

void cmd_model_despawn(const cmd_call &call)
{
    // Any other value of the first argument is a prop id or "last", which props_find resolves.
    if (cmd_word(call, 0) == 1) { // all
        cmd_model_despawn_all();
        return;
    }
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    // A server prop is only asked for. The record stays until the server's answer removes it.
    if (r->server_id && props_joined()) {
        bool sent = net_send_prop_remove(r->server_id);
        props_log("[props] remove request for server prop %u %s", r->server_id, props_sent_word(sent));
        return;
    }
    // Removal is deferred: the prop goes into the queue rather than being torn down inside the
    // command.
    props_queue(r);
    props_log("[props] #%u despawn queued", r->local_id);
}

void cmd_model_nudge(const cmd_call &call)
{
    // dx, dy and dz are world-axis offsets, and the fourth value is yaw; all default to 0.
    // Example: nudge last 0 1 0 raises the prop 1 m and leaves its rotation unchanged.
    float v[4] = { 0, 0, 0, 0 };
    numbers_of(call, 1, v, 4);
    prop_record *r = props_find(call, 0);
    if (!r || attached_refuses(r, "nudge"))
        return;
    double pos[3];
    float q[4];
    world_of(r, pos, q);
    for (int i = 0; i < 3; i++)
        pos[i] += v[i];
    // Yaw is applied only when it is non-zero, so a plain shift leaves q exactly as it was read.
    if (v[3] != 0)
        quat_rotate_yaw(q, v[3]);
    // Range is checked before the commit, so a rejected nudge leaves the prop where it was.
    if (!props_position_ok(pos)) {
        props_log("[props] nudge: position out of range");
        return;
    }
    props_commit_placement(r, pos, q, "nudge");
}

void cmd_model_move(const cmd_call &call)
{
    // Unlike nudge, these offsets follow the truck's heading: ahead, right and up.
    float v[3] = { 0, 0, 0 }; // ahead, right, up
    numbers_of(call, 1, v, 3);
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    // An attached prop moves within its offset from the part. Right goes to rel.x, up to rel.y,
    // and ahead to -rel.z. Example: rel (0,0,0) with move last 2 1 0.5 gives rel (1, 0.5, -2).
    if (r->attach_part) {
        props_relative rel = r->rel;
        rel.x += v[1];
        rel.y += v[2];
        rel.z -= v[0];
        const float offset[3] = { rel.x, rel.y, rel.z };
        // The new offset is checked before anything changes, so a rejected move keeps the old
        // offset.
        if (!props_attach_offset_ok(offset)) {
            props_log("[props] move: offsets must stay within %.0f m of the part", PROPS_ATTACH_OFFSET_MAX);
            return;
        }
        // The request carries the new offset, but r->rel keeps the old one until the server's echo
        // applies it.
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
    // Two truck offsets, one at the truck and one at (ahead, right, up), differ by the move
    // expressed along world axes. Example: move last 5 moves the prop 5 m along the truck's
    // forward line wherever the prop stands. The q from these calls is overwritten by world_of, so
    // the prop keeps its own rotation.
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

void cmd_model_rot(const cmd_call &call)
{
    // Defaults to 0 degrees, so a missing angle is a no-op turn.
    float deg = (float)cmd_number(call, 1, 0);
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    // An attached prop turns inside its relative orientation. The quaternion is read from and
    // written back to the copy of rel, not to the world placement.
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
    // A free prop turns in place: its position is committed unchanged, with yaw added to its
    // rotation.
    double pos[3];
    float q[4];
    world_of(r, pos, q);
    quat_rotate_yaw(q, deg);
    props_commit_placement(r, pos, q, "rotate");
}

void cmd_model_here(const cmd_call &call)
{
    // Same defaults as spawn. The prop is re-placed at that spot and takes the truck's rotation,
    // not its own.
    float v[2] = { 10.0f, 0.0f };
    numbers_of(call, 1, v, 2);
    prop_record *r = props_find(call, 0);
    if (!r || attached_refuses(r, "here"))
        return;
    double pos[3];
    float q[4];
    if (!props_truck_offset(v[0], v[1], 0, pos, q))
        return;
    // A failed leveling only warns. The truck-plane point and rotation are committed anyway.
    if (props_autosnap && !props_level_on_ground(r->model, pos, q, "here", r->actor))
        props_log("[props] here: no ground hit below; using the truck's road plane");
    props_commit_placement(r, pos, q, "here");
}

void cmd_model_ray(const cmd_call &call)
{
    // A diagnostic that casts the same downward ray that leveling relies on, with the current
    // filter.
    float ahead = (float)cmd_number(call, 0, 10.0);
    double p[3];
    float q[4];
    if (!props_truck_offset(ahead, 0, 0, p, q))
        return;
    if (!props_physics_scene()) {
        props_log("[props] ray: physics scene not found");
        return;
    }
    props_hit h;
    // The ray starts 20 m above the truck-plane point and runs 60 m down. It therefore finds
    // surfaces from 20 m above to 40 m below that point.
    if (!props_raycast_down(p[0], p[1] + 20.0, p[2], 60.0, &h, props_ray_filter)) {
        props_log("[props] ray at %.0f m ahead: no hit (filter %08x)", ahead, props_ray_filter);
        return;
    }
    // Hit x and z are rebuilt from 512 m sectors. Example: sector_x 3 and x 10.5 give 3*512 + 10.5
    // = 1546.5. The distance is the fraction of the 60 m ray.
    props_log("[props] ray at %.0f m ahead: hit (%.2f, %.2f, %.2f), %.2f m from the start, normal (%.2f %.2f %.2f), "
              "actor %p, substance %u; truck-plane height there %.2f",
              ahead, h.sector_x * 512.0 + h.x, h.y, h.sector_z * 512.0 + h.z, h.fraction * 60.0, h.normal[0],
              h.normal[1], h.normal[2], (void *)(uintptr_t)h.actor, h.substance, p[1]);
}

void cmd_model_bounds(const cmd_call &call)
{
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    // Follows model, then box descriptor, then box. The descriptor is probed for its full size
    // before its box pointer is read, and a null at either step ends the command.
    uint64_t t = game_u64_guarded(r->model + MODEL_BOX_DESCRIPTOR);
    uint64_t box = t && probe_read(t, BOX_DESCRIPTOR_SIZE) ? game_u64_guarded(t + BOX_DESCRIPTOR_BOX) : 0;
    // Reads 24 floats (96 bytes) and prints them as six rows of four, labelled with byte offsets
    // +00 to +50.
    float f[24];
    if (!box || !game_copy_guarded(f, box, sizeof f)) {
        props_log("[props] bounds: unreadable (t %p)", (void *)(uintptr_t)t);
        return;
    }
    for (int i = 0; i < 6; i++)
        props_log("[props] bounds +%02x: %9.3f %9.3f %9.3f %9.3f", i * 16, f[4 * i], f[4 * i + 1], f[4 * i + 2],
                  f[4 * i + 3]);
}

void cmd_model_detach(const cmd_call &call)
{
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    if (!r->attach_part) {
        props_log("[props] #%u isn't attached", r->local_id);
        return;
    }
    // Runs while attach_part still names the part, before the link is cleared.
    props_update_attached(r);
    if (r->server_id && props_joined()) {
        // Part 0 and player 0 in the request ask the server to detach.
        props_relative zero = { 0, 0, 0, 0, 1, 0, 0, 0 };
        bool sent = props_send_attach(r, 0, 0, &zero);
        props_log("[props] detach request for server prop %u %s", r->server_id, props_sent_word(sent));
        return;
    }
    // Locally, the link is cleared and the current placement is pushed. Collision is rebuilt only
    // when it is switched on, since collide keeps attached props without it.
    r->attach_part = 0;
    r->attach_missing = 0;
    props_push_placement(r);
    if (props_collision_on)
        props_create_collision(r);
    double w[3];
    placement_world(&r->place, w);
    props_log("[props] #%u detached at (%.1f, %.1f, %.1f)", r->local_id, w[0], w[1], w[2]);
}

void cmd_model_light(const cmd_call &call)
{
    int mode = cmd_word(call, 1); // PROPS_LIGHT_MODE_WORDS: the modes' order
    prop_record *r = props_find(call, 0);
    if (!r)
        return;
    uint32_t hookups = 0;
    // Hookups and blinking flares are counted first. The mode is stored even when there are no
    // hookups.
    int32_t flares = props_count_flares(r->model, &hookups);
    if (!hookups)
        props_log("[props] #%u has no light hookups; the mode is stored but changes nothing", r->local_id);
    if (r->server_id && props_joined()) {
        // The whole prop state goes out with only light_mode changed, because a prop request
        // carries a full state.
        prop_state s;
        props_to_state(r, &s);
        s.light_mode = (uint8_t)mode;
        bool sent = net_send_prop(&s);
        props_log("[props] light request for server prop %u %s (%s)", r->server_id, props_sent_word(sent),
                  props_light_mode_names[mode]);
        return;
    }
    r->light_mode = (uint8_t)mode;
    // Setting 0xFF marks the mode as not yet applied, so it is applied afresh and the list shows
    // "?" until then.
    r->light_applied = 0xFF;
    props_log("[props] #%u light %s (%d blinking flare(s))", r->local_id, props_light_mode_names[mode], flares);
}

/* A name, a catalog token or a path, resolved as "spawn" resolves it (a
 * failure there says why), then the path's answer. */
void cmd_model_exists(const cmd_call &call)
{
    char path[PROPS_PATH_MAX + 1];
    if (!model_catalog_resolve(cmd_text(call, 0), path, sizeof path))
        return;
    char shown[PROPS_PATH_MAX * 4 + 1];
    // strnlen bounds the read to PROPS_PATH_MAX bytes.
    text_clean(shown, sizeof shown, path, strnlen(path, PROPS_PATH_MAX));
    // A path that fills the whole limit answers "no" without asking the file system. The "ok" or
    // "refused" check is separate from whether the file exists.
    props_log("[props] exists %s: %s (prop path %s)", shown,
              strnlen(path, PROPS_PATH_MAX) < PROPS_PATH_MAX && props_game_file_exists(path) ? "yes" : "no",
              props_path_ok(path) ? "ok" : "refused");
}

/* ---- switches ---- */

void cmd_model_collide(bool on)
{
    // Turning collision off removes it from every live prop. Turning it on builds it for free
    // props and removes it from attached ones.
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
    // Only the flag is set. Spawn and here read it on their next use, and props already placed are
    // not re-levelled.
    props_autosnap = on;
    props_log("[props] autosnap %s", props_autosnap ? "on" : "off");
}

void cmd_model_raymask(const cmd_call &call)
{
    // A mask that is left out becomes 0.
    props_ray_filter = (uint32_t)cmd_bits(call, 0, 0);
    props_log("[props] ray filter %08x", props_ray_filter);
}

/* save, load, layouts and delete: op 1 to 4 of the layout request, with
 * the row's name (1 to PROPS_LAYOUT_NAME_MAX bytes) but for layouts. */
void model_layout(uint8_t op, const cmd_call &call)
{
    // Op 3 (layouts) sends no name. A false return is reported as not being connected.
    if (!net_send_layout_cmd(op, op == 3 ? nullptr : cmd_text(call, 0)))
        props_log("[props] layouts live on the server: connect first (net connect ...)");
}

void cmd_model_draw(bool on)
{
    // Switching on also clears the fault flags, so drawing resumes and a later fault is reported
    // again.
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
 * without a word. A prop is "last" or its id; numbers are metres ahead,
 * right and up, or degrees, within PROPS_NUMBER_MAX; an attach offset
 * within PROPS_ATTACH_OFFSET_MAX. */
#define PROP_ID CMD_INT(0, 1, UINT32_MAX, "last")
// Metres and degrees share the same bound, PROPS_NUMBER_MAX, and differ only in the unit shown in
// messages.
#define PROP_METRES(flags) CMD_FLOAT((flags), -PROPS_NUMBER_MAX, PROPS_NUMBER_MAX, " m")
#define PROP_DEGREES(flags) CMD_FLOAT((flags), -PROPS_NUMBER_MAX, PROPS_NUMBER_MAX, " degrees")
// Attach offsets are optional and bounded by PROPS_ATTACH_OFFSET_MAX, the same limit move enforces
// on the summed offset.
#define PROP_OFFSET CMD_FLOAT(CMD_OPTIONAL, -PROPS_ATTACH_OFFSET_MAX, PROPS_ATTACH_OFFSET_MAX, " m")
#define PROP_LOOK CMD_TOKEN(CMD_OPTIONAL, nullptr)
#define PROP_LAYOUT CMD_TEXT(0, PROPS_LAYOUT_NAME_MAX, nullptr)
// Row order matters because the first match wins. The empty row catches bare "model" and lists the
// props. "Collide", "autosnap" and "draw" are exact rows, so any other word after them is unknown.
const cmd_row cmd_model_rows[] = {
    { "", CMD_EXACT, [](call) { cmd_model_list(); }, "" },
    { "spawn ", CMD_PREFIX, cmd_model_spawn,
      "spawn <name|token|/path.pmd> [metres ahead] [metres right] [look] [variant]",
      CMD_ARGS(CMD_NAME(0, PROPS_PATH_MAX), PROP_METRES(CMD_OPTIONAL), PROP_METRES(CMD_OPTIONAL), PROP_LOOK,
               PROP_LOOK) },
    { "list", CMD_EXACT, [](call) { cmd_model_list(); } },
    { "despawn ", CMD_PREFIX, cmd_model_despawn, "despawn <id|last|all>",
      CMD_ARGS(CMD_INT(0, 1, UINT32_MAX, "last|all")) },
    { "nudge ", CMD_PREFIX, cmd_model_nudge, "nudge <id|last> <dx> <dy> <dz> [yaw deg]",
      CMD_ARGS(PROP_ID, PROP_METRES(0), PROP_METRES(0), PROP_METRES(0), PROP_DEGREES(CMD_OPTIONAL)) },
    { "search ", CMD_PREFIX, [](call c) { cmd_model_search(cmd_text(c, 0)); }, "search <words>",
      CMD_ARGS(CMD_TEXT(0, PROPS_PATH_MAX, nullptr)) },
    { "move ", CMD_PREFIX, cmd_model_move, "move <id|last> <ahead> [right] [up]",
      CMD_ARGS(PROP_ID, PROP_METRES(0), PROP_METRES(CMD_OPTIONAL), PROP_METRES(CMD_OPTIONAL)) },
    { "rot ", CMD_PREFIX, cmd_model_rot, "rot <id|last> <degrees>", CMD_ARGS(PROP_ID, PROP_DEGREES(0)) },
    { "here ", CMD_PREFIX, cmd_model_here, "here <id|last> [ahead] [right]",
      CMD_ARGS(PROP_ID, PROP_METRES(CMD_OPTIONAL), PROP_METRES(CMD_OPTIONAL)) },
    { "ray", CMD_WORD_DEFAULT, cmd_model_ray, "ray [metres]", CMD_ARGS(PROP_METRES(CMD_OPTIONAL)) },
    { "snap ", CMD_PREFIX, cmd_model_snap_level, "snap <id|last>", CMD_ARGS(PROP_ID) },
    { "level ", CMD_PREFIX, cmd_model_snap_level, "level <id|last>", CMD_ARGS(PROP_ID) },
    { "bounds ", CMD_PREFIX, cmd_model_bounds, "bounds <id|last>", CMD_ARGS(PROP_ID) },
    { "attach ", CMD_PREFIX, cmd_model_attach,
      "attach <id|last> truck|cabin|roof|trailer[@player] [ahead right up [yaw]]",
      CMD_ARGS(PROP_ID, CMD_CHOICE(CMD_ANY_CASE | CMD_AT_PLAYER, "truck|cabin|roof|trailer"), PROP_OFFSET,
               PROP_OFFSET, PROP_OFFSET, PROP_DEGREES(CMD_OPTIONAL)) },
    { "detach ", CMD_PREFIX, cmd_model_detach, "detach <id|last>", CMD_ARGS(PROP_ID) },
    { "light ", CMD_PREFIX, cmd_model_light,
      "light <id|last> on|off|headlights|!headlights|beacons|!beacons|default",
      CMD_ARGS(PROP_ID, CMD_CHOICE(CMD_ANY_CASE, PROPS_LIGHT_MODE_WORDS)) },
    { "hookups ", CMD_PREFIX, cmd_model_hookups, "hookups <id|last>", CMD_ARGS(PROP_ID) },
    { "exists ", CMD_PREFIX, cmd_model_exists, "exists <name|token|/path.pmd>",
      CMD_ARGS(CMD_TEXT(0, PROPS_PATH_MAX, nullptr)) },
    { "collide on", CMD_EXACT, [](call) { cmd_model_collide(true); }, "collide on|off" },
    { "collide off", CMD_EXACT, [](call) { cmd_model_collide(false); }, "" },
    { "autosnap on", CMD_EXACT, [](call) { cmd_model_autosnap(true); }, "autosnap on|off" },
    { "autosnap off", CMD_EXACT, [](call) { cmd_model_autosnap(false); }, "" },
    { "raymask ", CMD_PREFIX, cmd_model_raymask, "raymask <hex>", CMD_ARGS(CMD_HEX32(0)) },
    { "save ", CMD_PREFIX, [](call c) { model_layout(1, c); }, "save <name>", CMD_ARGS(PROP_LAYOUT) },
    { "load ", CMD_PREFIX, [](call c) { model_layout(2, c); }, "load <name>", CMD_ARGS(PROP_LAYOUT) },
    { "layouts", CMD_EXACT, [](call c) { model_layout(3, c); } },
    { "delete ", CMD_PREFIX, [](call c) { model_layout(4, c); }, "delete <name>", CMD_ARGS(PROP_LAYOUT) },
    { "draw on", CMD_EXACT, [](call) { cmd_model_draw(true); }, "draw on|off" },
    { "draw off", CMD_EXACT, [](call) { cmd_model_draw(false); }, "" },
};
// The count is derived from the array, so it stays in step when rows are added or removed.
const int cmd_model_row_count = (int)(sizeof cmd_model_rows / sizeof cmd_model_rows[0]);

// Without props_block, every handler that walks the table would have nothing to read. The command
// fails before any row runs.
bool cmd_model(const char *text)
{
    if (!props_block)
        return false;
    // A listed word without what it takes gets its form; a word no row has
    // gets every word, from the rows.
    char answer[300];
    // Usage and refusal both return false after logging the answer text. Only an unknown first
    // word falls through to the listing below.
    switch (cmd_run_family(cmd_model_rows, cmd_model_row_count, text, nullptr, answer, sizeof answer)) {
    case CMD_RAN: return true;
    case CMD_USAGE: props_log("[props] usage: model %s", answer); return false;
    case CMD_REFUSED: props_log("[props] model %s", answer); return false;
    case CMD_UNKNOWN: break;
    }
    char shown[512], words[300];
    const char *t = text_skip_blanks(text);
    // The echo is cleaned and capped at the first 400 bytes after the leading blanks.
    text_clean(shown, sizeof shown, t, strnlen(t, 400));
    // The word list is built from the rows themselves, so it always matches the table.
    cmd_words_text(cmd_model_rows, cmd_model_row_count, words, sizeof words);
    props_log("[props] unknown: model %s (%s)", shown, words);
    return false;
}
