// The kick and ban notice: the game thread publishes the newest kick record
// (ui_notice_publish), and the render thread shows it in a small window in
// the upper middle of the screen, in and outside UI mode. A kick closes
// itself after 30 s; a ban stays until OK is pressed in UI mode. Its sizes
// follow the UI scale like the rest of the UI, since its title is drawn in
// the scaled bold font and would be cut off in a window of fixed width.
#include <windows.h>
#include <string.h>
#include "imgui.h"
#include "ui/ui_internal.h"

namespace {

/* published by the game thread */
SRWLOCK ui_notice_lock = SRWLOCK_INIT;
net_kick_record ui_notice_record;
uint32_t notice_generation;
uint32_t notice_last_number; /* game thread only */

/* the render thread's window */
net_kick_record notice;
uint32_t seen_generation;
bool showing;
double shown_at;

} // namespace

void ui_notice_reset()
{
    notice_last_number = 0;
    notice = {};
    seen_generation = 0;
    showing = false;
    shown_at = 0;
}

void ui_notice_publish()
{
    net_kick_record rec;
    memset(&rec, 0, sizeof rec);
    if (ui_net()->get_kick_info(&rec) && rec.notice != notice_last_number) {
        notice_last_number = rec.notice;
        AcquireSRWLockExclusive(&ui_notice_lock);
        ui_notice_record = rec;
        notice_generation++;
        ReleaseSRWLockExclusive(&ui_notice_lock);
    }
}

bool ui_notice_copy(uint32_t *seen, net_kick_record *out)
{
    if (notice_generation == *seen)
        return false;
    bool copied = false;
    AcquireSRWLockShared(&ui_notice_lock);
    if (notice_generation != 0) {
        *out = ui_notice_record;
        *seen = notice_generation;
        copied = true;
    }
    ReleaseSRWLockShared(&ui_notice_lock);
    return copied;
}

void ui_notice_dialog(const dm_ui_frame_args *args)
{
    if (ui_notice_copy(&seen_generation, &notice)) {
        showing = true;
        shown_at = ImGui::GetTime();
    }
    if (!showing)
        return;
    bool banned = notice.kind == 5;
    if (!banned && ImGui::GetTime() - shown_at > 30.0) {
        showing = false;
        return;
    }
    ImGui::SetNextWindowPos(ImVec2(args->width * 0.5f, args->height * 0.3f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    float sc = ui_get_scale();
    float width = 480 * sc;
    if (width > args->width)
        width = args->width;
    ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Always);
    if (ImGui::Begin("###dm_notice", nullptr,
                     ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings)) {
        uint32_t accent = banned ? DM_UI_RED : DM_UI_YELLOW;
        ImVec2 p = ImGui::GetWindowPos();
        ImVec2 sz = ImGui::GetWindowSize();
        ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + 6 * sc, p.y + sz.y), accent, ImGui::GetStyle().WindowRounding,
                                                  ImDrawFlags_RoundCornersLeft);
        ui_push_font(ui_fonts()[2], 24);
        if (const char *icon = ui_icon(DM_ICON_WARNING)) {
            ImGui::PushStyleColor(ImGuiCol_Text, accent);
            ImGui::TextUnformatted(icon);
            ImGui::PopStyleColor();
            ImGui::SameLine();
        }
        ImGui::TextUnformatted(banned ? "Banned from the server" : "Kicked from the server");
        ui_pop_font();
        if (notice.text[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, DM_UI_TEXT2);
            ImGui::TextWrapped("Reason: %s", notice.text);
            ImGui::PopStyleColor();
        }
        ImGui::Spacing();
        ImGui::TextWrapped("You can keep driving in single player. Multiplayer is off.");
        ImGui::Spacing();
        if (args->ui_mode) {
            if (ImGui::Button("OK", ImVec2(120 * sc, 0)))
                showing = false;
        } else {
            ImGui::TextDisabled("F2, then OK, to dismiss.");
        }
    }
    ImGui::End();
}
