// Each fact about the game's memory has one home and one name: an offset,
// slot, routine or class address of 0x100 or more is written in a layout
// header (game_mem.h or a folder's *_game.h), nowhere else, and no game
// address stands there under two names (as an offset from game_base or as a
// game VA alike). Read from the code of core/ (comments and literals left
// out), so a copy cannot come back.
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>
#include "source_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path core_dir = DM_CORE_DIR;

const unsigned long long game_preferred_base = 0x140000000ULL;

/* Hex definitions of 0x100 or more outside the layout headers that are not
 * game memory, "file name" (the file by its path below core/). */
const std::set<std::string> not_game_memory = {
    // the core's own file and section magics
    "base/shared_section.cpp legacy_magic", "base/shared_section.cpp views_magic",
    "runtime/reload_blocks.h RELOAD_CORE_MAGIC", "runtime/reload_blocks.h RELOAD_TRAILER_MAGIC",
    "runtime/reload_blocks.h RELOAD_NET_MAGIC", "props/props_internal.h PROPS_MAGIC",
    // the layout of the hook blocks the core allocates
    "base/inline_hook.h HOOK_BLOCK_SIZE", "base/inline_hook.h HOOK_BLOCK_DATA",
    "base/inline_hook.cpp block_trampoline_unwind",
    // how much of the player block and the truck the memory recorder copies
    "runtime/diagnostics.cpp memrec_block_bytes", "runtime/diagnostics.cpp memrec_truck_bytes",
    // how much of game_ctrl the cargo dump searches
    "vehicles/vehicle_commands.cpp ctrl_scan_bytes",
    // "none" values of the core's own fields
    "runtime/diagnostics.cpp watch_truck_flags", "runtime/diagnostics.cpp watch_slot248",
    "net/net_client_state.h NET_NO_TRAFFIC_SLOT", "ui/nametags.h DM_TAG_NAME_NONE", "props/props_table.cpp props_ray_filter",
};

bool is_layout_header(const std::string &name)
{
    std::string file = fs::path(name).filename().string();
    return file == "game_mem.h" || (file.size() > 7 && file.compare(file.size() - 7, 7, "_game.h") == 0);
}

struct definition {
    std::string where; /* "file:line" */
    std::string name;
    unsigned long long value;
};

int line_of(const std::string &code, size_t at) { return 1 + (int)std::count(code.begin(), code.begin() + at, '\n'); }

/* The hex numbers of an initializer. */
void hex_values(const std::string &text, std::vector<unsigned long long> *out)
{
    static const std::regex hex(R"(\b0[xX]([0-9A-Fa-f]+))");
    for (std::sregex_iterator m(text.begin(), text.end(), hex), end; m != end; ++m)
        out->push_back(std::stoull((*m)[1].str(), nullptr, 16));
}

/* Every name a file defines to hex numbers: #define NAME 0x..., and const or
 * constexpr declarations, each declarator of a list and each number of an
 * array or structure initializer under the declared name. Colours
 * (ui_rgb(0x...)) are not read. */
std::vector<definition> definitions_of(const std::string &name, const std::string &text)
{
    std::vector<definition> out;
    static const std::regex colour(R"(ui_rgb\s*\([^)]*\))");
    std::string code = std::regex_replace(source_code_only(text), colour, "ui_rgb()");
    static const std::regex define(R"(#\s*define\s+([A-Za-z_]\w*)[ \t]+\(?\s*(0[xX][0-9A-Fa-f]+)[uUlL]*\s*\)?[ \t]*(\n|$))");
    for (std::sregex_iterator m(code.begin(), code.end(), define), end; m != end; ++m)
        out.push_back({ name + ":" + std::to_string(line_of(code, m->position())), (*m)[1].str(),
                        std::stoull((*m)[2].str(), nullptr, 16) });
    static const std::regex declaration(
        R"(\b(?:const|constexpr)\s+(?:unsigned\s+|struct\s+)?[A-Za-z_][\w:]*(?:\s*\*)?\s+([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*=)");
    static const std::regex next_declarator(R"(^\s*([A-Za-z_]\w*)\s*(?:\[[^\]]*\])?\s*=)");
    for (std::sregex_iterator m(code.begin(), code.end(), declaration), end; m != end; ++m) {
        std::string declared = (*m)[1].str();
        size_t at = m->position() + m->length();
        for (;;) {
            // The initializer: up to a ',' or ';' outside brackets.
            int depth = 0;
            size_t i = at;
            for (; i < code.size(); i++) {
                char c = code[i];
                if (c == '(' || c == '{' || c == '[')
                    depth++;
                else if (c == ')' || c == '}' || c == ']')
                    depth--;
                else if (depth <= 0 && (c == ',' || c == ';'))
                    break;
                if (depth < 0)
                    break;
            }
            std::vector<unsigned long long> values;
            hex_values(code.substr(at, i - at), &values);
            for (unsigned long long v : values)
                out.push_back({ name + ":" + std::to_string(line_of(code, at)), declared, v });
            if (i >= code.size() || code[i] != ',')
                break;
            std::smatch more;
            std::string rest = code.substr(i + 1, 200);
            if (!std::regex_search(rest, more, next_declarator))
                break;
            declared = more[1].str();
            at = i + 1 + more.length();
        }
    }
    return out;
}

/* How each call of the access layer (game_mem.h) takes its address: the
 * argument that is a game address (an object plus a field offset), the one
 * that is an offset on its own, the one that is a size to probe; -1 none. */
struct access_form {
    const char *name;
    int address, offset, size;
};
const access_form access_forms[] = {
    { "game_read_guarded", 0, -1, -1 },      { "game_read_guarded_or_zero", 0, -1, -1 },
    { "game_u64_guarded", 0, -1, -1 },       { "game_u32_guarded", 0, -1, -1 },
    { "game_read_or_fault", 0, -1, -1 },     { "game_write_or_fault", 0, -1, -1 },
    { "game_write_guarded", 0, -1, -1 },     { "game_read_guarded_text", 0, -1, -1 },
    { "game_copy_guarded", 1, -1, -1 },      { "game_copy_unprobed", 1, -1, -1 },
    { "game_copy_or_fault", 1, -1, -1 },     { "game_bytes_write", 0, -1, -1 },
    { "game_bytes_read", 1, -1, -1 },        { "game_bytes_equal", 0, -1, -1 },
    { "game_chars", 0, -1, -1 },             { "game_ptr", 0, -1, -1 },
    { "game_field", 0, 1, -1 },              { "game_array", 0, 1, -1 },
    { "game_addr", -1, 0, -1 },              { "game_fn", -1, 0, -1 },
    { "game_image_value", -1, 0, -1 },       { "probe_read", 0, -1, 1 },
    { "game_take", 1, -1, 2 },
};

/* The top-level arguments of the call whose '(' is at open, and where the
 * call ends. */
std::vector<std::string> call_arguments(const std::string &code, size_t open, size_t *end)
{
    std::vector<std::string> args(1);
    int depth = 0;
    size_t i = open;
    for (; i < code.size(); i++) {
        char c = code[i];
        if (c == '(' || c == '[' || c == '{') {
            if (depth++ == 0)
                continue;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0)
                break;
        } else if (c == ',' && depth == 1) {
            args.emplace_back();
            continue;
        }
        args.back() += c;
    }
    *end = i;
    return args;
}

/* The terms of a sum at its top level ("a + b->c + (d + 1)": a, b->c, (d + 1)). */
std::vector<std::string> sum_terms(const std::string &expr)
{
    std::vector<std::string> terms(1);
    int depth = 0;
    for (char c : expr) {
        if (c == '(' || c == '[')
            depth++;
        else if (c == ')' || c == ']')
            depth--;
        if (c == '+' && depth == 0) {
            terms.emplace_back();
            continue;
        }
        terms.back() += c;
    }
    for (std::string &t : terms) {
        size_t a = t.find_first_not_of(" \t\n"), b = t.find_last_not_of(" \t\n");
        t = a == std::string::npos ? "" : t.substr(a, b + 1 - a);
    }
    return terms;
}

/* A number written in the code, without its suffix: "0x48", "296". */
bool is_number(const std::string &t)
{
    static const std::regex number(R"((0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*)");
    return std::regex_match(t, number);
}

/* The names a file gives a number of its own (const or not, at any scope):
 * uint32_t off = 0x48; constexpr size_t n = 296. 0 is a start, not an offset. */
std::set<std::string> number_names_of(const std::string &code)
{
    std::set<std::string> out;
    static const std::regex named(
        R"(\b(?:u?int(?:8|16|32|64)_t|size_t|unsigned|int|long|uintptr_t|auto)\s+([A-Za-z_]\w*)\s*=\s*((?:0[xX][0-9A-Fa-f]+|[0-9]+)[uUlL]*)\s*[;,])");
    for (std::sregex_iterator m(code.begin(), code.end(), named), end; m != end; ++m)
        if (std::stoull((*m)[2].str(), nullptr, 0) != 0)
            out.insert((*m)[1].str());
    return out;
}

/* Game memory reached at a written number, "file:line: term": in any call of
 * the access layer, an address whose sum has a number among its terms
 * (x + 0x48, x + NAME + 4; a term with a product, x + 8 * i, is an index),
 * an offset argument that is or adds a number (game_field<T>(x, 0x48),
 * game_field<T>(x, NAME + 4), game_addr(0x36B8D70)), a term that is a name
 * the file gives a number (uint32_t off = 0x48; x + off), a probe's size
 * written as a number (probe_read(x, 296), game_take(&t, x, 296)); and a
 * cast deref of (x + number); and memory reached through game_ptr, whose
 * pointer is for log lines (memcpy(game_ptr(x), ...), static_cast<const
 * char *>(game_ptr(x))). Not layout headers: they define the names. */
std::vector<std::string> raw_reads_of(const std::string &name, const std::string &text)
{
    std::vector<std::string> out;
    std::string code = source_code_only(text);
    std::set<std::string> locals = number_names_of(code);
    auto flag = [&](size_t at, const std::string &term) {
        out.push_back(name + ":" + std::to_string(line_of(code, at)) + ": " + term);
    };
    auto check_sum = [&](size_t at, const std::string &expr, bool whole_is_offset) {
        std::vector<std::string> terms = sum_terms(expr);
        for (size_t k = 0; k < terms.size(); k++) {
            const std::string &t = terms[k];
            if (t.find('*') != std::string::npos || (k == 0 && !whole_is_offset && terms.size() > 1 && !is_number(t)))
                continue; /* an index, or the object the offsets are added to */
            if ((is_number(t) && std::stoull(t, nullptr, 0) != 0) || locals.count(t))
                flag(at, t);
        }
    };
    static const std::regex call(R"(\b(game_\w+|probe_read)\s*(?:<(?:[^<>()]|<[^<>]*>)*>)?\s*\()");
    for (std::sregex_iterator m(code.begin(), code.end(), call), end; m != end; ++m) {
        const access_form *form = nullptr;
        for (const access_form &f : access_forms)
            if ((*m)[1].str() == f.name)
                form = &f;
        if (!form)
            continue;
        size_t at = m->position(), close;
        std::vector<std::string> args = call_arguments(code, at + m->length() - 1, &close);
        auto arg = [&](int i) { return i >= 0 && i < (int)args.size() ? args[(size_t)i] : std::string(); };
        if (form->address >= 0)
            check_sum(at, arg(form->address), false);
        if (form->offset >= 0)
            check_sum(at, arg(form->offset), true);
        std::vector<std::string> size = sum_terms(arg(form->size));
        if (form->size >= 0 && size.size() == 1 && ((is_number(size[0]) && size[0] != "0") || locals.count(size[0])))
            flag(at, size[0]);
    }
    static const std::regex cast(
        R"(\*\s*\(\s*(?:const\s+)?(?:volatile\s+)?\w+\s*\*\s*\)\s*\(uintptr_t\)\s*\(\s*[\w.>-]+\s*\+\s*(0[xX][0-9A-Fa-f]+|[0-9]+)\s*\))");
    for (std::sregex_iterator m(code.begin(), code.end(), cast), end; m != end; ++m)
        if (std::stoull((*m)[1].str(), nullptr, 0) != 0)
            flag(m->position(), (*m)[1].str());
    // game_ptr is for log lines: bytes go through game_bytes_write and its kin.
    static const std::regex through_pointer(
        R"(\b(?:mem(?:cpy|cmp|move|set)|str(?:n?cpy|n?cmp|len))\s*\([^;]*\bgame_ptr\s*\(|_cast\s*<[^>]*>\s*\(\s*game_ptr\b)");
    for (std::sregex_iterator m(code.begin(), code.end(), through_pointer), end; m != end; ++m)
        flag(m->position(), "game_ptr");
    return out;
}

/* A game address as an offset from game_base: VAs at the preferred base are
 * taken back to their offset. */
unsigned long long as_offset(unsigned long long v)
{
    return v >= game_preferred_base && v < game_preferred_base + 0x10000000ULL ? v - game_preferred_base : v;
}

/* Values of 0x100 or more that stand under several names, each of another
 * object (a field of one object at the offset of another's, a size, a bit),
 * and those names: no two of them are one fact. Any other name with the
 * value, or a name listed twice, is one fact under two names. */
const std::map<unsigned long long, std::set<std::string>> coincidences = {
    // model flag bit; traffic manager +; convoy vehicle +
    { 0x100, { "MODEL_LOADED", "TRAFFIC_MGR_COUNT", "key_time" } },
    // light hookup +; our setup block's size
    { 0x110, { "LIGHT_TYPE", "SETUP_BLOCK_SIZE" } },
    // cvar +; model +; a definition's wheel radii, and the model's bytes read up to its box
    { 0x118, { "CVAR_CACHED_VALUE", "MODEL_DESCRIPTOR" } },
    { 0x120, { "CVAR_ZERO_WORD", "MODEL_BOX_DESCRIPTOR", "radii" } },
    { 0x128, { "MODEL_BOX_READ", "radius_count" } },
    // the shadow's f object +; convoy vehicle +
    { 0x154, { "f", "status" } },
    // definition +; economy +; light +; truck data +
    { 0x1A0, { "DEF_TRAILER_DEF", "GAME_ECONOMY_SECONDS", "LIGHT_1A0", "engine" } },
    { 0x1B0, { "LIGHT_FRAME", "cargo" } },
    // AI car model +; convoy vehicle +; definition +
    { 0x1B8, { "AI_MODEL_FLAGS", "key_previous", "trailer_next" } },
    { 0x1C8, { "body_unfix", "nav_mode" } },
    // actor +; convoy vehicle +
    { 0x1F8, { "definition", "key_mode" } },
    // car definition +; light mode bit; navigation +; trailer actor +; the
    // game's own bit of a vehicle's light word
    { 0x200, { "CAR_DEF_COLOURS", "LIGHT_BEACONS", "nav_ahead", "tr_physics", "game_own" } },
    { 0x208, { "CAR_DEF_COLOUR_COUNT", "nav_ahead_count" } },
    { 0x210, { "AI_CAR_MODEL", "LIGHT_REGISTERED" } },
    // light +; a truck definition's size; convoy vehicle +
    { 0x218, { "LIGHT_LAMP", "vehicle_def_size", "velocity_previous" } },
    { 0x220, { "mgr_events", "nav_setter_a" } },
    { 0x228, { "LIGHT_INTENSITY", "flags", "mgr_count" } },
    { 0x230, { "nav_avoid_count", "stamp" } },
    { 0x240, { "FLARE_DISABLED", "mgr_next_uid" } },
    { 0x248, { "nav_setter_b", "slot248" } },
    { 0x270, { "model", "nav_revision" } },
    // two fields of the convoy vehicle's net object and its vehicle
    { 0x290, { "definition", "vehicle" } },
    // game_ctrl +; player block +
    { 0x438, { "ctrl_trailer_defs", "f438" } },
    // game_ctrl + the environment; the shadow routine's first argument + (not
    // known to be game_ctrl)
    { 0x998, { "GAME_CTRL_ENVIRONMENT", "k_object" } },
    { 0x45E8, { "GAME_ENV_RAIN", "k" } },
    // cabin slots +; trailer actor +
    { 0xFB8, { "VEHICLE_CABIN_SLOTS", "tr_joint" } },
};

/* "value: name (where), name (where)" for each game address or field (0x100
 * or more, as an offset) that stands under more than one name, or under one
 * name in more than one file, unless those names are its coincidences. */
std::vector<std::string> two_names(const std::vector<definition> &defs)
{
    std::map<unsigned long long, std::map<std::string, std::string>> names_of; /* "name file" -> where */
    for (const definition &d : defs) {
        unsigned long long v = as_offset(d.value);
        std::string file = d.where.substr(0, d.where.rfind(':'));
        if (v >= 0x100 && v < 0x10000000ULL && !not_game_memory.count(file + " " + d.name))
            names_of[v].emplace(d.name + " " + file, d.where);
    }
    std::vector<std::string> out;
    for (const auto &v : names_of) {
        auto known = coincidences.find(v.first);
        std::set<std::string> names;
        bool listed = known != coincidences.end();
        for (const auto &n : v.second) {
            std::string just = n.first.substr(0, n.first.find(' '));
            listed = listed && known->second.count(just) && names.insert(just).second;
        }
        if (v.second.size() > 1 && !listed) {
            char hex[24];
            snprintf(hex, sizeof hex, "0x%llX:", v.first);
            std::string line = hex;
            for (const auto &n : v.second)
                line += " " + n.first.substr(0, n.first.find(' ')) + " (" + n.second + ")";
            out.push_back(line);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string s;
    for (const std::string &l : lines)
        s += "\n  " + l;
    return s;
}

struct source {
    std::string name; /* path below core/ */
    std::string text;
};

std::vector<source> core_sources()
{
    std::vector<source> out;
    for (const auto &f : fs::recursive_directory_iterator(core_dir)) {
        std::string e = f.path().extension().string();
        if (f.is_regular_file() && (e == ".cpp" || e == ".h"))
            out.push_back({ fs::relative(f.path(), core_dir).generic_string(), source_read(f.path()) });
    }
    return out;
}

} // namespace

TEST(game_facts, TheReaderFindsDefinitionsButNotCommentsOrLiterals)
{
    const char *text = "#define GAME_OFF_A 0x36B8E00u /* 0x1234 */\n"
                       "const uint32_t veh_lights = 0x2A0, veh_steer = 0x690; // 0x999\n"
                       "constexpr uint64_t cls_va = 0x141E22410;\n"
                       "const uint32_t sounds[2] = { 0x1E730,\n 0x1E740 };\n"
                       "core_log(\"at 0x142256940\"); x = 0x500;\n";
    std::vector<definition> d = definitions_of("t", text);
    std::vector<std::string> got;
    for (const definition &x : d)
        got.push_back(x.where + " " + x.name + " " + std::to_string(x.value));
    std::sort(got.begin(), got.end());
    std::vector<std::string> expect = { "t:1 GAME_OFF_A 57380352", "t:2 veh_lights 672", "t:2 veh_steer 1680",
                                        "t:3 cls_va 5400306704",  "t:4 sounds 124720",     "t:4 sounds 124736" };
    EXPECT_EQ(got, expect);
}

/* Every form the access layer offers, each on a line of its own with a
 * number where a name belongs; the named forms beside them pass. */
TEST(game_facts, RawReadsAtAWrittenOffsetAreFound)
{
    const char *text = "uint32_t f = game_read_guarded_or_zero<uint32_t>(truck + 0x2A0);\n"
                       "uint64_t w = game_u64_guarded(block + 0x150), s = game_u64_guarded(block + 0x18);\n"
                       "float k = *(const float *)(uintptr_t)(light + 0x45E8);\n"
                       "game_field<float>(vehicle, 0x690) = 1; // game_u64_guarded(x + 0x999)\n"
                       "uint64_t named = game_u64_guarded(block + actor_off::lights);\n"
                       "int32_t i = game_read_or_fault<int32_t>(first + 8), j = game_u64_guarded(data + 8 * k);\n"
                       "bool r = probe_read(model, 296) && probe_read(box, BOX_SIZE) && game_read_guarded(row + 8, &o);\n"
                       "game_copy_guarded(&v, x + 0x48, sizeof v); game_copy_guarded(&v, x + NAMED, sizeof v);\n"
                       "game_write_guarded<uint32_t>(x + 0x4C, 1); game_write_guarded(x + NAMED, &v, 4);\n"
                       "game_read_guarded_text(x + 0x50, text, sizeof text);\n"
                       "memcpy(game_ptr(x + 0x48), p, 12); game_bytes_write(x + 0x54, p, 12);\n"
                       "float *a = game_array<float>(x, 0x58), *b = game_array<float>(x, NAMED);\n"
                       "game_field<uint32_t>(x, NAMED + 4) = 0; game_field<uint32_t>(x + 4, NAMED) = 0;\n"
                       "uint32_t off = 0x48; uint64_t at = 0; uint64_t y = game_u64_guarded(x + off);\n"
                       "uint64_t t = game_take(&taken, model, 296), u = game_take(&taken, model, sizeof(placement));\n"
                       "game_bytes_read(&v, x + NAMED + 0x10, 4); game_chars(x + 0x60); game_addr(0x36B8D70);\n"
                       "memcmp(game_ptr(x + NAMED), p, 4); n = f(static_cast<const char *>(game_ptr(name)));\n";
    std::vector<std::string> expect = { "t:1: 0x2A0",  "t:10: 0x50", "t:11: 0x48", "t:11: game_ptr", "t:11: 0x54", "t:12: 0x58",
                                        "t:13: 4",     "t:13: 4",    "t:14: off",  "t:15: 296",  "t:16: 0x10",
                                        "t:16: 0x36B8D70", "t:16: 0x60", "t:2: 0x150", "t:2: 0x18",  "t:3: 0x45E8",
                                        "t:4: 0x690",  "t:6: 8",     "t:7: 296",   "t:7: 8",     "t:8: 0x48",
                                        "t:9: 0x4C",   "t:17: game_ptr", "t:17: game_ptr" };
    std::vector<std::string> got = raw_reads_of("t", text);
    std::sort(got.begin(), got.end());
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(got, expect);
}

TEST(game_facts, OneAddressUnderTwoNamesIsFoundInEitherForm)
{
    std::vector<definition> defs = {
        { "a.h:1", "world_controller", 0x36B8E00 },    { "b.cpp:2", "off_session", 0x36B8E00 },
        { "a.h:3", "physics_class_va", 0x141E22410 },  { "c.h:4", "GAME_OFF_PHYSICS_CLASS", 0x1E22410 },
        { "a.h:5", "lights", 0x2A0 },                  { "d.h:6", "VEHICLE_LIGHTS", 0x2A0 },
        { "a.h:7", "table", 0x1422E79C8 },             { "a.h:8", "table", 0x1422E79C8 },
        { "e.cpp:9", "class_va", 0x141E22411 },        { "f.cpp:10", "class_va", 0x141E22411 },
        // Listed coincidences pass; a name more at such a value, or a listed
        // name twice, does not.
        { "g.h:11", "CVAR_ZERO_WORD", 0x120 },         { "h.h:12", "MODEL_BOX_DESCRIPTOR", 0x120 },
        { "g.h:13", "MODEL_BOX_READ", 0x128 },         { "i.h:14", "box_end", 0x128 },
        { "j.h:15", "LIGHT_FRAME", 0x1B0 },            { "k.h:16", "LIGHT_FRAME", 0x1B0 },
    };
    std::vector<std::string> expect = {
        "0x128: MODEL_BOX_READ (g.h:13) box_end (i.h:14)",
        "0x1B0: LIGHT_FRAME (j.h:15) LIGHT_FRAME (k.h:16)",
        "0x2A0: VEHICLE_LIGHTS (d.h:6) lights (a.h:5)",
        "0x1E22410: GAME_OFF_PHYSICS_CLASS (c.h:4) physics_class_va (a.h:3)",
        "0x1E22411: class_va (e.cpp:9) class_va (f.cpp:10)",
        "0x36B8E00: off_session (b.cpp:2) world_controller (a.h:1)",
    };
    EXPECT_EQ(two_names(defs), expect);
}

TEST(game_facts, GameMemoryIsWrittenOnlyInTheLayoutHeaders)
{
    std::vector<source> sources = core_sources();
    // The check would pass on an empty tree: make sure it reads the headers.
    size_t header_defs = 0;
    std::vector<std::string> bad, raw;
    for (const source &s : sources) {
        std::vector<definition> defs = definitions_of(s.name, s.text);
        if (is_layout_header(s.name)) {
            header_defs += defs.size();
            continue;
        }
        for (const definition &d : defs)
            if (d.value >= 0x100 && !not_game_memory.count(s.name + " " + d.name)) {
                char hex[24];
                snprintf(hex, sizeof hex, "0x%llX", d.value);
                bad.push_back(d.where + ": " + d.name + " = " + hex);
            }
        std::vector<std::string> r = raw_reads_of(s.name, s.text);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    EXPECT_GT(sources.size(), 100u);
    EXPECT_GT(header_defs, 100u);
    EXPECT_TRUE(bad.empty()) << "game memory defined outside the layout headers (move it to game_mem.h or the "
                                "folder's *_game.h):"
                             << joined(bad);
    EXPECT_TRUE(raw.empty()) << "game memory read at a written offset (name it in a layout header):" << joined(raw);
}

TEST(game_facts, NoGameAddressHasTwoNames)
{
    std::vector<definition> all;
    for (const source &s : core_sources()) {
        std::vector<definition> defs = definitions_of(s.name, s.text);
        all.insert(all.end(), defs.begin(), defs.end());
    }
    std::vector<std::string> dup = two_names(all);
    EXPECT_TRUE(dup.empty()) << "one game address under two names (keep one; the other goes in its comment):"
                             << joined(dup);
}
