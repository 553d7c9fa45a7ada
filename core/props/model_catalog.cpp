// The model catalog: models.txt in the base directory (token, name, spare,
// path per tab-separated line), loaded once per core once it is there (a
// use that finds none says so, and the next use looks again), resolving a
// spawn's name to a model path and searching by words. The file is read as
// every player's text file is (dm_player_file.h), each line as every list
// file's (dm_config_file.h: without the blanks and tabs at its ends, a
// comment, an empty line and a lone 0x1A skipped, a line holding a NUL byte
// skipped and said); the line rules are pure (props_text.cpp).
//
// Index of this file:
//   entries     the catalog in file order
//   loading     model_catalog_load
//   searching   the matches, the search command's lines
//   resolving   model_catalog_resolve
//   freeing     model_catalog_destroy
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "base/core.h"
#include "dm_player_file.h"
#include "dm_env.h"
#include "base/plain_text.h"
#include "props/props_internal.h"
#include "props/props_text.h"

namespace {

/* ---- entries ---- */

/* The most entries a catalog holds: a file beyond it is cut there. */
#define MODEL_CATALOG_MAX 65536
/* The most of models.txt read: room for that many entries of whole lines. */
#define MODEL_CATALOG_FILE_MAX ((size_t)MODEL_CATALOG_MAX * PROPS_CATALOG_LINE_MAX)

struct catalog_entry {
    char *field[4]; /* token, name, spare, path */
};
catalog_entry *entries;
size_t entry_count, entry_capacity;
bool loaded; // models.txt was read: its models are the catalog until the core goes

char *copy(const char *p, size_t n)
{
    char *s = (char *)malloc(n + 1);
    if (s) {
        memcpy(s, p, n);
        s[n] = 0;
    }
    return s;
}

void append(const props_catalog_fields &f)
{
    if (entry_count == entry_capacity) {
        size_t cap = entry_capacity ? entry_capacity * 2 : 64;
        catalog_entry *grown = (catalog_entry *)realloc(entries, cap * sizeof *entries);
        if (!grown)
            return;
        entries = grown;
        entry_capacity = cap;
    }
    catalog_entry e;
    for (int i = 0; i < 4; i++)
        e.field[i] = copy(f.field[i], f.length[i]);
    if (!e.field[0] || !e.field[1] || !e.field[2] || !e.field[3]) {
        for (char *s : e.field)
            free(s);
        return;
    }
    entries[entry_count++] = e;
}

} // namespace

/* ---- loading ---- */

bool model_catalog_load()
{
    if (loaded)
        return entry_count > 0;
    char appdata[DM_PATH_MAX];
    if (dm_env_get("LOCALAPPDATA", appdata, sizeof appdata) <= 0)
        return false; // not set, or too long to name the file
    char path[DM_PATH_MAX];
    int n = snprintf(path, sizeof path, "%s\\drovemark\\models.txt", appdata);
    if (n < 0 || n >= (int)sizeof path)
        return false; // a path cut short would name another file
    // Read whole as bytes: in text mode a 0x1A byte would end the catalog.
    config_file f = {};
    if (!config_file_read_max(path, MODEL_CATALOG_FILE_MAX, &f)) {
        config_file_free(&f);
        props_log("[props] no model catalog at %s (README.md says how to make models.txt)", path);
        return false; // looked for again at the next use
    }
    loaded = true;
    if (f.cut)
        props_log("[props] model catalog: models.txt is longer than %zu bytes; the rest is skipped",
                  MODEL_CATALOG_FILE_MAX);
    size_t pos = 0, end = config_file_whole_len(&f), k;
    const char *text;
    int kind;
    config_nul_lines nuls = {};
    while (config_list_next(f.text, end, &pos, &nuls, &text, &k, &kind)) {
        // An over-long line is skipped whole.
        if (kind != CONFIG_LIST_ENTRY || k >= PROPS_CATALOG_LINE_MAX)
            continue;
        char line[PROPS_CATALOG_LINE_MAX];
        memcpy(line, text, k);
        line[k] = 0;
        props_catalog_fields fields;
        if (!props_catalog_line(line, &fields))
            continue;
        if (entry_count == MODEL_CATALOG_MAX) {
            props_log("[props] model catalog: stopped at %d models; the rest of models.txt is skipped",
                      MODEL_CATALOG_MAX);
            break;
        }
        append(fields);
    }
    config_file_free(&f);
    config_nul_say(&nuls, "models.txt", props_log, "[props] model catalog: ");
    props_log("[props] model catalog: %zu models", entry_count);
    return entry_count > 0;
}

/* ---- searching ---- */

static size_t matches(const char *query, const catalog_entry **out, size_t cap)
{
    size_t n = 0;
    if (!model_catalog_load())
        return 0;
    for (size_t i = 0; i < entry_count; i++)
        if (props_catalog_matches(query, entries[i].field[0], entries[i].field[1], entries[i].field[3])) {
            if (n < cap)
                out[n] = &entries[i];
            n++;
        }
    return n;
}

static void list_line(const catalog_entry *e)
{
    props_log("[props]   %-12s %-40s %s", e->field[0], e->field[1], e->field[3]);
}

void cmd_model_search(const char *query)
{
    const catalog_entry *found[25];
    size_t n = matches(query, found, 25);
    char shown[256];
    text_clean(shown, sizeof shown, query, strnlen(query, 160));
    props_log("[props] search '%s': %zu model(s)", shown, n);
    for (size_t i = 0; i < n && i < 25; i++)
        list_line(found[i]);
}

/* ---- resolving ---- */

bool model_catalog_resolve(const char *arg, char *out, size_t size)
{
    if (arg[0] == '/') {
        snprintf(out, size, "%s", arg);
        return true;
    }
    if (!model_catalog_load())
        return false;
    for (size_t i = 0; i < entry_count; i++)
        if (props_same_nocase(entries[i].field[0], arg)) {
            snprintf(out, size, "%s", entries[i].field[3]);
            return true;
        }
    const catalog_entry *found[10];
    size_t n = matches(arg, found, 10);
    char shown[256];
    text_clean(shown, sizeof shown, arg, strnlen(arg, 160));
    if (n == 1) {
        snprintf(out, size, "%s", found[0]->field[3]);
        return true;
    }
    if (n == 0) {
        props_log("[props] no model matches '%s' (model search <words>)", shown);
        return false;
    }
    props_log("[props] '%s' matches %zu models; spawn one by its token:", shown, n);
    for (size_t i = 0; i < n && i < 10; i++)
        list_line(found[i]);
    return false;
}

/* ---- freeing ---- */

void model_catalog_destroy()
{
    for (size_t i = 0; i < entry_count; i++)
        for (char *s : entries[i].field)
            free(s);
    free(entries);
    entries = nullptr;
    entry_count = entry_capacity = 0;
    loaded = false;
}
