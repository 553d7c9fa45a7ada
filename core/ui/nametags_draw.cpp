// Name tags on screen and their console commands.
//
// Index of this file:
//   settings, start and stop
//   drawing (render thread)
//   the nametags command
//   the cam command: dump and projection report
#include <windows.h>
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include "base/cmd_table.h"
#include "base/core.h"
#include "base/game_mem.h"
#include "imgui.h"
#include "ui/nametags.h"
#include "ui/ui.h"
#include "ui/ui_internal.h"

/* ---- settings, start and stop ---- */

namespace {

// Single values: the game thread writes them, the render thread reads them.
volatile uint8_t tags_on = 1;
// Set whole by the nametags command on the game thread; the render thread reads it once per draw,
// so a change takes effect from the next frame.
volatile float tags_range = DM_TAGS_DEFAULT_RANGE;

// Refilled in place by view_snapshot_copy at the start of every draw; it is kept at file scope
// rather than on the stack because it holds DM_TAGS_MAX tag records.
view_snapshot draw_copy; /* render thread only */

} // namespace

void nametags_init(const dm_host_api *)
{
    // Each core start begins with tags on at the default range, whatever the previous core had
    // set.
    tags_on = 1;
    tags_range = DM_TAGS_DEFAULT_RANGE;
    // Drops any earlier snapshot, so nametags_draw draws nothing until view_snapshot_update
    // publishes again.
    view_reset();
    // Registered after the reset, so the first draw already sees the fresh settings and the empty
    // snapshot.
    ui_add_draw_callback(nametags_draw);
}

// The settings are left as they are; the next nametags_init sets them again.
void nametags_shutdown() { ui_remove_draw_callback(nametags_draw); }

bool nametags_enabled() { return tags_on != 0; }
float nametags_range() { return tags_range; }

/* ---- drawing (render thread) ---- */

namespace {

// Splits 0xRRGGBB into its channels and adds the opacity. For example, 0xFF8000 with alpha 128
// gives R 255, G 128, B 0 and A 128.
uint32_t colour_of(uint32_t rrggbb, int alpha)
{
    return IM_COL32((rrggbb >> 16) & 0xFF, (rrggbb >> 8) & 0xFF, rrggbb & 0xFF, alpha);
}

} // namespace

void draw_outlined_text(ImDrawList *dl, ImFont *font, float size, float x, float y, uint32_t colour,
                           const char *text)
{
    static const float around[8][2] = { { -1, -1 }, { -1, 0 }, { -1, 1 }, { 0, -1 },
                                        { 0, 1 },   { 1, -1 }, { 1, 0 },  { 1, 1 } };
    // Keeps only the alpha bits, so the outline is black at the text's own opacity and fades out
    // with it.
    uint32_t black = colour & IM_COL32_A_MASK;
    // Eight copies, each shifted one pixel sideways or diagonally, make the outline; the coloured
    // text is drawn last so it lies on top.
    for (auto &o : around)
        dl->AddText(font, size, ImVec2(x + o[0], y + o[1]), black, text);
    dl->AddText(font, size, ImVec2(x, y), colour, text);
}

void nametags_draw(const dm_ui_frame_args *args)
{
    // Nothing is drawn when tags are off, when nothing has been published yet, or when the camera
    // could not be read in the frame of that snapshot.
    if (!tags_on || !view_snapshot_copy(&draw_copy) || !draw_copy.valid)
        return;
    ImDrawList *dl = ImGui::GetBackgroundDrawList();
    ImFont *font = ImGui::GetFont();
    float base = ImGui::GetFontSize();
    // Read once, so every tag in this frame uses the same range even if the command changes it
    // during the draw.
    double range = tags_range;
    const cam_view *view = &draw_copy.view;
    // Clamped to 0..DM_TAGS_MAX, so a bad count can never index past tags.
    int count = draw_copy.count < 0 ? 0 : draw_copy.count > DM_TAGS_MAX ? DM_TAGS_MAX : draw_copy.count;
    for (int i = 0; i < count; i++) {
        const tag_record *r = &draw_copy.tags[i];
        float sx, sy, depth;
        // Anchors behind the camera or less than 0.1 m in front of it are skipped.
        if (!cam_project(view, r->anchor, args->width, args->height, &sx, &sy, &depth))
            continue;
        // Straight-line distance, not depth along the view. Because of the check below, t stays
        // within 0..1, and the dist row keeps the range above 10 m, so the division never divides
        // by zero.
        double dist = cam_distance(view, r->anchor);
        if (dist > range)
            continue;
        double t = dist / range;
        // For example, at range 500 and dist 450, t is 0.9, alpha is (1 - 0.5) * 255 = 127, and
        // the size factor is 1.35 - 0.495 = 0.855.
        int alpha = tag_alpha(t);
        float size = base * tag_size_factor(t);
        char prefix[DM_TAG_PREFIX_MAX];
        tag_prefix(r->tag, prefix);
        float prefix_w = prefix[0] ? font->CalcTextSizeA(size, FLT_MAX, 0.0f, prefix).x : 0.0f;
        ImVec2 name_size = font->CalcTextSizeA(size, FLT_MAX, 0.0f, r->name);
        // Prefix and name together are centred on the anchor's screen x, and their bottom sits on
        // its screen y. Flooring aligns them to whole pixels. For example, sx 960 with a prefix 40
        // wide and a name 100 wide gives left 890.
        float left = floorf(sx - (prefix_w + name_size.x) / 2.0f);
        float top = floorf(sy - name_size.y);
        if (prefix[0])
            draw_outlined_text(dl, font, size, left, top, colour_of(r->tag_colour, alpha), prefix);
        uint32_t name_rgb = r->name_colour == DM_TAG_NAME_NONE ? 0xFFFFFF : r->name_colour;
        draw_outlined_text(dl, font, size, left + prefix_w, top, colour_of(name_rgb, alpha), r->name);
    }
}

/* ---- the nametags command ---- */

namespace {

/* The range as set: a whole number of metres without a fraction, any
 * other with the fraction it was given (10.5 is never shown as 10). */
void nametags_report() { core_log("[nametags] %s, max %g m", tags_on ? "on" : "off", (double)tags_range); }

void cmd_nametags_on_off(bool on)
{
    tags_on = on ? 1 : 0;
    nametags_report();
}

void cmd_nametags_dist(const cmd_call &call)
{
    // The row's float argument, with the present range as the fallback.
    tags_range = (float)cmd_number(call, 0, tags_range);
    nametags_report();
}

} // namespace

/* "" is the text without a word: the settings. */
const cmd_row cmd_nametags_rows[] = {
    { "", CMD_EXACT, [](const cmd_call &) { nametags_report(); }, "nametags on|off|dist <m>" },
    { "on", CMD_EXACT, [](const cmd_call &) { cmd_nametags_on_off(true); }, "" },
    { "off", CMD_EXACT, [](const cmd_call &) { cmd_nametags_on_off(false); }, "" },
    { "dist ", CMD_PREFIX, cmd_nametags_dist, "",
      CMD_ARGS(CMD_FLOAT(CMD_ABOVE, DM_TAGS_MIN_RANGE, DM_TAGS_MAX_RANGE, " m")) },
};
// Computed from the array, so adding a row needs no change here.
const int cmd_nametags_row_count = (int)(sizeof cmd_nametags_rows / sizeof cmd_nametags_rows[0]);

void cmd_nametags(const cmd_call &call)
{
    char answer[300];
    // A refused range is said with the range kept.
    cmd_outcome outcome =
        cmd_run_family(cmd_nametags_rows, cmd_nametags_row_count, call.rest, call.info, answer, sizeof answer);
    // A refused row means its argument fell outside the row's limits. Any other outcome that did
    // not run shows the usage text.
    if (outcome == CMD_REFUSED)
        core_log("[nametags] %s; using %g m", answer, (double)tags_range);
    else if (outcome != CMD_RAN)
        core_log("[nametags] usage: %s", answer);
}

/* ---- the cam command: dump and projection report ---- */

namespace {

/* The row's length (none or 0: 0xC0 bytes) and the chain's offsets. */
void cam_dump(const cmd_call &call)
{
    // A hexadecimal argument, at most DM_CAM_DUMP_MAX per the row.
    uint32_t length = (uint32_t)cmd_bits(call, 0, 0);
    if (length == 0)
        length = DM_CAM_DUMP_DEFAULT;
    const uint64_t *offsets = call.args->offsets;
    int hops = call.args->offset_count;
    uint64_t at = 0;
    // The chain starts at game_ctrl plus the first offset. Each further offset is added to the
    // pointer read at the current address, and the last address is dumped, not read as a pointer.
    // For example, +10 +20 gives at = *(ctrl + 0x10) + 0x20.
    if (hops > 0) {
        uint64_t ctrl = 0;
        if (!game_read_guarded(game_addr(GAME_OFF_CTRL), &ctrl) || !ctrl) {
            core_log("[cam] no game_ctrl");
            return;
        }
        at = ctrl + offsets[0];
        for (int i = 1; i < hops; i++) {
            uint64_t next = 0;
            if (!game_read_guarded(at, &next) || !next) {
                core_log("[cam] chain: null/unreadable at %p", game_ptr(at));
                return;
            }
            at = next + offsets[i];
        }
    } else {
        // Without offsets, the active camera object itself is dumped.
        at = cam_get_active();
        if (!at) {
            core_log("[cam] no camera (no profile loaded?)");
            return;
        }
    }
    core_log("[cam] dump %p", game_ptr(at));
    // Each step covers 16 bytes, so a length that is not a multiple of 16 rounds up: 0x18 dumps
    // two rows, 32 bytes in all.
    for (uint32_t off = 0; off < length; off += 16) {
        uint32_t w[4];
        // The dump stops at the first unreadable row; the rows before it are already logged.
        if (!game_copy_guarded(w, at + off, sizeof w)) {
            core_log("[cam] unreadable at +%x", off);
            return;
        }
        float f[4];
        // Shows the same bits as floats, copied rather than cast.
        memcpy(f, w, sizeof f);
        core_log("[cam] +%03x: %08x %08x %08x %08x | %11.4f %11.4f %11.4f %11.4f", off, w[0], w[1], w[2], w[3],
                 (double)f[0], (double)f[1], (double)f[2], (double)f[3]);
    }
}

void cam_w2s_report()
{
    // A fixed reference screen, not the window's real size.
    const float w = 1920, h = 1080;
    cam_view view;
    uint64_t camera = cam_get_active();
    if (!camera || !cam_view_from(camera, &view)) {
        core_log("[cam] no camera / bad fov");
        return;
    }
    core_log("[cam] pos %.2f %.2f %.2f fwd %.3f %.3f %.3f tan_h %.4f tan_v %.4f", view.pos[0], view.pos[1],
             view.pos[2], (double)view.forward[0], (double)view.forward[1], (double)view.forward[2],
             (double)view.tan_h, (double)view.tan_v);
    uint64_t truck = 0, ctrl = 0;
    // The truck is reported only when game_ctrl reads as non-zero and a local truck exists.
    if (game_read_guarded(game_addr(GAME_OFF_CTRL), &ctrl) && ctrl && (truck = game_local_truck()) != 0) {
        placement p = {};
        if (game_object_placement(truck, &p) != GAME_PLACEMENT_OK)
            memset(&p, 0, sizeof p); // no answer: the world origin
        double world[3] = { placement_world_x(&p), p.y, placement_world_z(&p) };
        float sx, sy, depth;
        // When the truck is behind the camera, sx and sy come back as 0 and the log reads BEHIND
        // with the depth.
        bool seen = cam_project(&view, world, w, h, &sx, &sy, &depth);
        core_log("[cam] our truck %.1f %.1f %.1f -> %s %.0f, %.0f (depth %.1f m, 1920x1080)", world[0], world[1],
                 world[2], seen ? "screen" : "BEHIND", (double)sx, (double)sy, (double)depth);
    }
    // Static because the snapshot is large; only the game thread runs this report.
    static view_snapshot s; // game thread only
    if (!view_snapshot_copy(&s))
        return;
    int count = s.count < 0 ? 0 : s.count > DM_TAGS_MAX ? DM_TAGS_MAX : s.count;
    for (int i = 0; i < count; i++) {
        const tag_record *r = &s.tags[i];
        float sx, sy, depth;
        // Unlike the draw, there is no range check here: every published tag is reported.
        bool seen = cam_project(&view, r->anchor, w, h, &sx, &sy, &depth);
        core_log("[cam] tag %u '%s' [%s] -> %s %.0f, %.0f (depth %.1f m)", r->id, r->name, r->tag,
                 seen ? "screen" : "BEHIND", (double)sx, (double)sy, (double)depth);
    }
}

} // namespace

/* dump's length and offsets are hexadecimal. */
const cmd_row cmd_cam_rows[] = {
    { "dump", CMD_PREFIX, cam_dump, "cam dump [len] [+off ...]",
      CMD_ARGS(CMD_HEX(CMD_OPTIONAL, 0, DM_CAM_DUMP_MAX, nullptr), CMD_OFFSETS(DM_CAM_DUMP_HOPS)) },
    { "w2s", CMD_PREFIX, [](const cmd_call &) { cam_w2s_report(); }, "cam w2s" },
};
const int cmd_cam_row_count = (int)(sizeof cmd_cam_rows / sizeof cmd_cam_rows[0]);

void cmd_cam(const cmd_call &call)
{
    // Usage and refusal texts are logged through core_log with the given prefixes.
    cmd_run_family_answered(cmd_cam_rows, cmd_cam_row_count, call.rest, call.info, "[cam] usage: ", "[cam] ", core_log);
}
