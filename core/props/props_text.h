/* The texts props read: the lines of the model catalog (models.txt) and
 * its search. Pure: no game memory, no windows.h. props_text.cpp. (The
 * "model" command's arguments are checked by its rows, base/cmd_args.h.) */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* models.txt: one line (without its line end or with it) cut into token,
 * name, spare and path; false for fewer than four tab-separated fields.
 * The path ends at the first tab, CR or LF; a fifth field is ignored. */
#define PROPS_CATALOG_LINE_MAX 1024
typedef struct props_catalog_fields {
    const char *field[4];
    size_t length[4];
} props_catalog_fields;
bool props_catalog_line(const char *line, props_catalog_fields *out);
/* Whether an entry matches the query: every blank-separated word is a
 * substring (case ignored) of the token, the name or the path; a query
 * without words matches nothing. */
bool props_catalog_matches(const char *query, const char *token, const char *name, const char *path);
bool props_same_nocase(const char *a, const char *b);
