// The UI's theme: Dear ImGui's style built whole from the dark colours, the
// theme's sizes and colours, then the scale, so nothing compounds.
#include <stdint.h>
#include "imgui.h"
#include "ui/ui_internal.h"

namespace {

void set_colour(ImGuiStyle &st, ImGuiCol idx, uint32_t packed) { st.Colors[idx] = ImGui::ColorConvertU32ToFloat4(packed); }

} // namespace

// The theme on a fresh style: default sizes, dark colours, the theme's
// fields, then the scale. Built whole each time so nothing compounds.
void ui_apply_theme(float scale)
{
    ImGuiStyle &cur = ImGui::GetStyle();
    ImGuiStyle st;
    ImGui::StyleColorsDark(&st);
    st.WindowPadding = ImVec2(18, 16);
    st.WindowRounding = 12;
    st.WindowBorderSize = 0;
    st.WindowTitleAlign = ImVec2(0.5f, 0.5f);
    st.ChildRounding = 10;
    st.ChildBorderSize = 0;
    st.PopupRounding = 10;
    st.PopupBorderSize = 1;
    st.FramePadding = ImVec2(12, 8);
    st.FrameRounding = 7;
    st.FrameBorderSize = 0;
    st.ItemSpacing = ImVec2(10, 9);
    st.ItemInnerSpacing = ImVec2(8, 6);
    st.ScrollbarSize = 10;
    st.ScrollbarRounding = 7;
    st.GrabMinSize = 12;
    st.GrabRounding = 7;
    st.TabRounding = 7;
    const uint32_t clear = 0;
    set_colour(st, ImGuiCol_Text, DM_UI_TEXT);
    set_colour(st, ImGuiCol_TextDisabled, DM_UI_MUTED);
    set_colour(st, ImGuiCol_WindowBg, ui_rgb(0x12151A, 247));
    set_colour(st, ImGuiCol_ChildBg, clear);
    set_colour(st, ImGuiCol_PopupBg, DM_UI_PANEL);
    set_colour(st, ImGuiCol_Border, DM_UI_LINE);
    set_colour(st, ImGuiCol_BorderShadow, clear);
    set_colour(st, ImGuiCol_FrameBg, ui_rgb(0x0F1216));
    set_colour(st, ImGuiCol_FrameBgHovered, ui_rgb(0x16191E));
    set_colour(st, ImGuiCol_FrameBgActive, ui_rgb(0x181C22));
    set_colour(st, ImGuiCol_TitleBg, DM_UI_PANEL);
    set_colour(st, ImGuiCol_TitleBgActive, DM_UI_PANEL);
    set_colour(st, ImGuiCol_TitleBgCollapsed, DM_UI_PANEL);
    set_colour(st, ImGuiCol_MenuBarBg, DM_UI_PANEL);
    set_colour(st, ImGuiCol_ScrollbarBg, clear);
    set_colour(st, ImGuiCol_ScrollbarGrab, DM_UI_LINE);
    set_colour(st, ImGuiCol_ScrollbarGrabHovered, DM_UI_MUTED);
    set_colour(st, ImGuiCol_ScrollbarGrabActive, DM_UI_TEXT2);
    set_colour(st, ImGuiCol_CheckMark, DM_UI_INK);
    // This Dear ImGui has no separate colour for a ticked box's frame; the
    // checkbox wrapper (ui_checkbox) paints it with the accent instead.
    set_colour(st, ImGuiCol_SliderGrab, DM_UI_ACCENT);
    set_colour(st, ImGuiCol_SliderGrabActive, DM_UI_ACCENT_LIGHT);
    set_colour(st, ImGuiCol_Button, DM_UI_CARD_HOT);
    set_colour(st, ImGuiCol_ButtonHovered, DM_UI_LINE);
    set_colour(st, ImGuiCol_ButtonActive, DM_UI_MUTED);
    set_colour(st, ImGuiCol_Header, DM_UI_CARD);
    set_colour(st, ImGuiCol_HeaderHovered, DM_UI_CARD_HOT);
    set_colour(st, ImGuiCol_HeaderActive, DM_UI_CARD_HOT);
    set_colour(st, ImGuiCol_Separator, DM_UI_LINE);
    set_colour(st, ImGuiCol_SeparatorHovered, DM_UI_ACCENT);
    set_colour(st, ImGuiCol_SeparatorActive, DM_UI_ACCENT);
    set_colour(st, ImGuiCol_ResizeGrip, clear);
    set_colour(st, ImGuiCol_ResizeGripHovered, DM_UI_ACCENT);
    set_colour(st, ImGuiCol_ResizeGripActive, DM_UI_ACCENT_LIGHT);
    set_colour(st, ImGuiCol_TabHovered, DM_UI_CARD_HOT);
    set_colour(st, ImGuiCol_Tab, DM_UI_CARD);
    set_colour(st, ImGuiCol_TabSelected, DM_UI_CARD_HOT);
    set_colour(st, ImGuiCol_TextSelectedBg, ui_rgb(0xFF8C1A, 102));
    set_colour(st, ImGuiCol_NavCursor, DM_UI_ACCENT);
    st.Colors[ImGuiCol_ModalWindowDimBg] = ImVec4(0, 0, 0, 0.55f);
    st.ScaleAllSizes(scale);
    // Font sizing belongs to the running frame, not to the theme.
    st.FontSizeBase = cur.FontSizeBase;
    st.FontScaleDpi = cur.FontScaleDpi;
    st._NextFrameFontSizeBase = cur._NextFrameFontSizeBase;
    st.FontScaleMain = scale;
    cur = st;
    ImGui::GetIO().ConfigDebugHighlightIdConflicts = false;
}
