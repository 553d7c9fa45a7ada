// The figures README.md and docs/ give a player, each against the constant
// of the code it stands for: a sentence changed or a constant changed alone
// fails here. Read from the sources of the tree.
#include <gtest/gtest.h>
#include <stdio.h>
#include <filesystem>
#include <regex>
#include <string>
#include "source_text.h"

namespace fs = std::filesystem;

namespace {

const fs::path source_root = DM_SOURCE_ROOT;

/* A text with every run of blanks and line ends as one blank: a sentence of
 * the docs wraps anywhere. */
std::string flowing(const std::string &text)
{
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    return out;
}

struct fact {
    const char *doc;     /* the file a player reads */
    const char *said;    /* its sentence, the figure as %lf */
    const char *source;  /* the file of the constant */
    const char *defined; /* a regular expression whose group 1 is the constant */
    double offset;       /* what the figure is more than the constant */
};

TEST(docs_facts, EveryFigureIsTheCodesOwn)
{
    const fact facts[] = {
        // The soak's reloads are counted in game time, not on a watch.
        { "README.md", "a core reload every %lf s of game time", "bench/soak.cpp",
          R"(reload_every = ([0-9.]+); /\* game seconds \*/)", 0 },
        { "README.md", "`reloads` reloads every %lf s of game time", "bench/soak.cpp",
          R"(reloads_only \? ([0-9.]+) : reload_every)", 0 },
        { "README.md", "for that many minutes of wall time (%lf by default)", "bench/soak.cpp",
          R"(atof\(argv\[1\]\) : ([0-9.]+);)", 0 },
        // A console line, and a file name on one.
        { "README.md", "one a line of at most %lf characters", "core/base/cmd_args.h",
          R"(#define CMD_LINE_MAX (\d+))", 0 },
        { "docs/files.md", "a line of more than %lf characters is refused whole", "core/base/cmd_args.h",
          R"(#define CMD_LINE_MAX (\d+))", 0 },
        { "docs/architecture.md", "A line of more than %lf characters", "core/base/cmd_args.h",
          R"(#define CMD_LINE_MAX (\d+))", 0 },
        // A command's file, the network recording's too: DM_PATH_LEN_MAX
        // characters, one less than DM_PATH_MAX bytes with its end.
        { "README.md", "a file name of %lf characters fits", "include/dm_api.h",
          R"(#define DM_PATH_MAX (\d+)[\s\S]*#define DM_PATH_LEN_MAX \(DM_PATH_MAX - 1\))", -1 },
        { "README.md", "is used as it is (at most %lf characters", "include/dm_api.h",
          R"(#define DM_PATH_MAX (\d+)[\s\S]*#define DM_PATH_LEN_MAX \(DM_PATH_MAX - 1\))", -1 },
        // config.ini's keys.
        { "README.md", "A name is at most %lf bytes", "core/base/config_text.h", R"(#define CONFIG_NAME_MAX (\d+))", 0 },
        { "README.md", "| `port` | %lf |", "core/base/config_text.h", R"(#define CONFIG_DEFAULT_PORT (\d+))", 0 },
        { "README.md", "at most %lf characters (a longer name is never cut)", "core/base/config_text.h",
          R"(#define CONFIG_SERVER_MAX (\d+))", 0 },
        { "README.md", "at most %lf characters (never cut)", "core/base/config_text.h",
          R"(#define CONFIG_URL_MAX (\d+))", 0 },
        { "README.md", "a whole percentage %lf", "core/ui/ui_pure.h", R"(#define DM_UI_SCALE_MIN (\d+))", 0 },
        { "README.md", "a whole percentage 60..%lf", "core/ui/ui_pure.h", R"(#define DM_UI_SCALE_MAX (\d+))", 0 },
        // The favourites.
        { "README.md", "(%lf servers at most", "core/online/servers.h", R"(#define SERVERS_MAX (\d+))", 0 },
        { "README.md", "your favourites are full (%lf)", "core/online/servers.h", R"(#define SERVERS_MAX (\d+))", 0 },
        // Auto-connect.
        { "README.md", "loaded, tries again every %lf s", "core/runtime/auto_connect_step.cpp",
          R"(s->next_attempt = in->now \+ ([0-9.]+);\n\s*s->refusal_handled = false)", 0 },
        { "README.md", "main menu for more than %lf s", "core/runtime/auto_connect_step.cpp",
          R"(in->now - s->left_game > ([0-9.]+)\))", 0 },
        { "README.md", "(a full server is tried again after %lf s)", "core/runtime/auto_connect_step.cpp",
          R"(s->next_attempt = in->now \+ ([0-9.]+);\n\s*r.action = AUTO_FULL)", 0 },
        // The console, the core file, the samples and the recording.
        { "README.md", "the core takes the file within %lf s", "core/runtime/core_frame.cpp",
          R"(next_poll_time = info->seconds \+ ([0-9.]+);)", 0 },
        { "README.md", "(the first frame at least %lf s after the last state", "core/runtime/net_frame_step.cpp",
          R"(const double sample_period = ([0-9.]+);)", 0 },
        { "README.md", "it is flushed every %lf rows", "core/net/net_recording.cpp", R"(recording.rows % (\d+) == 0)", 0 },
        // Name tags, the clone fallback, the updater.
        { "README.md", "with the tags on, out to %lf m", "core/ui/nametags.h", R"(#define DM_TAGS_DEFAULT_RANGE ([0-9.]+)f)",
          0 },
        { "README.md", "`nametags dist <m>` (more than %lf m,", "core/ui/nametags.h",
          R"(#define DM_TAGS_MIN_RANGE ([0-9.]+))", 0 },
        { "README.md", "`nametags dist <m>` (more than 10 m, at most %lf m)", "core/ui/nametags.h",
          R"(#define DM_TAGS_MAX_RANGE ([0-9.]+))", 0 },
        { "README.md", "a clone of ours when none comes within %lf s", "core/vehicles/remote_glue_clone.cpp",
          R"(const double list_wait = ([0-9.]+);)", 0 },
        { "README.md", "`manifest.txt` %lf s after start", "core/online/update.cpp", R"(#define FIRST_WAIT_S (\d+)u)", 0 },
    };
    for (const fact &f : facts) {
        SCOPED_TRACE(std::string(f.doc) + ": " + f.said);
        std::string doc = flowing(source_read(source_root / f.doc));
        // The first place the whole sentence stands, the figure read from it.
        std::string said = f.said, start = said.substr(0, said.find('%')), whole = said + "%n";
        double figure = 0;
        bool found = false;
        for (size_t at = doc.find(start); !found && at != std::string::npos; at = doc.find(start, at + 1)) {
            int n = 0;
            found = sscanf(doc.c_str() + at, whole.c_str(), &figure, &n) == 1 && n > 0;
        }
        std::string source = source_read(source_root / f.source);
        std::smatch m;
        bool defined = std::regex_search(source, m, std::regex(f.defined));
        EXPECT_TRUE(found) << "not said";
        EXPECT_TRUE(defined) << f.source << " defines no " << f.defined;
        if (found && defined) {
            EXPECT_EQ(figure, std::stod(m[1].str()) + f.offset) << f.source;
        }
    }
}

} // namespace
