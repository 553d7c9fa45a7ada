// The vehicle commands' files (see vehicle_args.h).
//
// Index
//   files        vcmd_path, vcmd_is_own_file
//   spawn list   spawnlist_read
#include "vehicles/vehicle_args.h"
#include <ctype.h>
#include <string.h>
#include "dm_own_files.h"

/* ---- files ---- */

bool vcmd_path(char *out, size_t size, const char *base_dir, const char *name)
{
    // snprintf returns the untruncated length, so n >= size catches a cut result. DM_PATH_LEN_MAX
    // is a separate, stricter cap. For example, base "C:\d\" and name "a.txt" give "C:\d\a.txt".
    int n = snprintf(out, size, "%s%s", dm_path_is_full(name) ? "" : base_dir, name);
    return n >= 0 && (size_t)n < size && n <= DM_PATH_LEN_MAX;
}

bool vcmd_is_own_file(const char *full_path, const char *base_dir)
{
    const char *name = full_path;
    // name ends up just after the last separator. For "C:\d\f.txt", dir is 5 and name is "f.txt".
    for (const char *c = full_path; *c; c++)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    size_t dir = (size_t)(name - full_path), base = strlen(base_dir);
    // The base directory ends in a separator; so does the path's folder.
    if (dir != base)
        return false;
    for (size_t i = 0; i < dir; i++) {
        // Both sides map '/' to '\' and compare with tolower, one byte at a time.
        char a = full_path[i] == '/' ? '\\' : full_path[i];
        char b = base_dir[i] == '/' ? '\\' : base_dir[i];
        if (tolower((unsigned char)a) != tolower((unsigned char)b))
            return false;
    }
    return dm_own_file_name(name, strlen(name));
}

/* ---- spawn list ---- */

int spawnlist_read(const config_file *f, char list[LOOK_LIST_MAX * LOOK_ENTRY_SIZE], config_nul_lines *nuls)
{
    int count = 0, kind;
    size_t used = 0, pos = 0, end = config_file_whole_len(f), n;
    const char *line;
    while (count < LOOK_LIST_MAX && config_list_next(f->text, end, &pos, nuls, &line, &n, &kind)) {
        // Skipped lines use no space in list and do not count toward LOOK_LIST_MAX.
        if (kind != CONFIG_LIST_ENTRY || n >= LOOK_ENTRY_SIZE)
            continue;
        // Entries are packed by length, not placed in fixed slots: "ab" then "cde" take bytes 0-2
        // and 3-6. Since n < LOOK_ENTRY_SIZE, the total never exceeds the array.
        memcpy(list + used, line, n);
        list[used + n] = 0;
        used += n + 1;
        count++;
    }
    return count;
}
