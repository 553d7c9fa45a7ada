// The UI's fonts and scale: the three UI fonts (with the icon font merged in
// where Windows has it) loaded once per Dear ImGui context, and the theme
// built again whenever the scale the screen and the UI size give changes.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include "dm_file.h"
#include "dm_guard.h"
#include "dm_windows_dir.h"
#include "imgui.h"
#include "base/core.h"
#include "ui/ui_internal.h"

namespace {

ImFont *fonts[3];
bool icons_on; // the icon font is merged into all three fonts
ImGuiContext *fonts_context;
float applied_scale;
float ui_scale = 1.0f;
bool ui_off;

bool file_exists(const char *path) { return dm_file_attributes(path) != INVALID_FILE_ATTRIBUTES; }

ImFont *ui_load_font(const char *key, const char *file, float size)
{
    ImGuiIO &io = ImGui::GetIO();
    for (ImFont *f : io.Fonts->Fonts)
        if (f && strcmp(f->GetDebugName(), key) == 0)
            return f; // the atlas outlives the core: a reloaded core finds its fonts here
    char dir[MAX_PATH], path[MAX_PATH];
    dm_windows_dir(dir, sizeof dir);
    snprintf(path, sizeof path, "%s\\Fonts\\%s", dir, file);
    if (!file_exists(path)) {
        core_log("[core] ui: font %s missing", path);
        return nullptr;
    }
    ImFontConfig cfg;
    snprintf(cfg.Name, sizeof cfg.Name, "%s", key);
    ImFont *font = io.Fonts->AddFontFromFileTTF(path, size, &cfg, nullptr);
    if (!font)
        return nullptr;
    char icons[MAX_PATH];
    snprintf(icons, sizeof icons, "%s\\Fonts\\SegoeIcons.ttf", dir);
    if (!file_exists(icons))
        snprintf(icons, sizeof icons, "%s\\Fonts\\segmdl2.ttf", dir);
    if (file_exists(icons)) {
        ImFontConfig merge;
        merge.MergeMode = true;
        merge.GlyphOffset = ImVec2(0, size * 0.12f);
        snprintf(merge.Name, sizeof merge.Name, "%s+icons", key);
        io.Fonts->AddFontFromFileTTF(icons, size, &merge, nullptr);
    }
    core_log("[core] ui: font %s (%s, %.0f px)", key, file, size);
    return font;
}

// Whether the icon font was merged into this font: its sources then hold the
// one named "<key>+icons" (also for a font a reloaded core finds in the atlas).
bool font_has_icons(ImFont *font)
{
    if (!font)
        return false;
    char name[sizeof(ImFontConfig::Name) + 8];
    snprintf(name, sizeof name, "%s+icons", font->GetDebugName());
    for (ImFontConfig *src : font->Sources)
        if (src && strcmp(src->Name, name) == 0)
            return true;
    return false;
}

void ui_setup_fonts_and_scale(float height)
{
    ImGuiContext *ctx = ImGui::GetCurrentContext();
    ImGuiIO &io = ImGui::GetIO();
    if (ctx != fonts_context) {
        fonts_context = ctx;
        applied_scale = 0;
        fonts[0] = ui_load_font("dm-regular", "segoeui.ttf", 18.0f);
        fonts[1] = ui_load_font("dm-semibold", "seguisb.ttf", 18.0f);
        fonts[2] = ui_load_font("dm-bold", "segoeuib.ttf", 18.0f);
        if (!fonts[1])
            fonts[1] = fonts[0];
        if (!fonts[2])
            fonts[2] = fonts[1];
        if (fonts[0])
            io.FontDefault = fonts[0];
        icons_on = font_has_icons(fonts[0]) && font_has_icons(fonts[1]) && font_has_icons(fonts[2]);
    }
    float scale = ui_compute_scale(height, ui_get_size());
    if (scale == applied_scale)
        return;
    ui_scale = scale;
    applied_scale = scale;
    ui_apply_theme(scale);
    core_log("[core] ui: scale %.2f (screen %.0f px high, UI size %.0f%%)", scale, height,
                  ui_get_size() * 100.0f);
}


} // namespace

void ui_fonts_reset()
{
    fonts_context = nullptr;
    applied_scale = 0;
    ui_scale = 1.0f;
    ui_off = false;
}

bool ui_prepare(float height)
{
    if (ui_off)
        return false;
    dm_seh_fault fault = {};
    if (dm_guarded([height] { ui_setup_fonts_and_scale(height); }, &fault))
        return true;
    ui_off = true;
    core_log("[core] ui: font/theme setup faulted (0x%08lx); core UI off", fault.code);
    return false;
}

ImFont **ui_fonts() { return fonts; }
const char *ui_icon(const char *glyph) { return icons_on ? glyph : nullptr; }
float ui_get_scale() { return ui_scale; }
