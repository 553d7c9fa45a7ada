/* A player's text file read by its path, on the Windows side: the shared
 * reader (dm_config_file.h) with the ANSI code page's conversion, so that
 * every line of config.ini, cmd.txt, favorites.txt, models.txt, a spawn
 * list or imgui.ini reaches the code as UTF-8, whatever the editor saved.
 *
 * What it holds:
 * - dm_ansi_line_to_utf8: one line of the ANSI code page as UTF-8
 * - config_file_read_max, config_file_read: a file by path as UTF-8 text */
#pragma once
#include <windows.h>
#include <stdlib.h>
#include "dm_config_file.h"

/* The n bytes of the system's ANSI code page (an editor's "ANSI") as UTF-8
 * into out (room bytes, NUL-terminated); the byte count, or -1 when they do
 * not convert or fit. A NUL byte stays a NUL byte. */
static inline long dm_ansi_line_to_utf8(const char *line, size_t n, char *out, size_t room)
{
    if (room == 0 || n > 0x3FFFFFFF)
        return -1;
    if (n == 0) {
        out[0] = 0;
        return 0;
    }
    int units = MultiByteToWideChar(CP_ACP, 0, line, (int)n, nullptr, 0);
    wchar_t *wide = units > 0 ? (wchar_t *)malloc((size_t)units * sizeof *wide) : nullptr;
    int k = wide ? MultiByteToWideChar(CP_ACP, 0, line, (int)n, wide, units) : 0;
    int bytes = k > 0 && room - 1 <= 0x7FFFFFFF
                    ? WideCharToMultiByte(CP_UTF8, 0, wide, k, out, (int)(room - 1), nullptr, nullptr)
                    : 0;
    free(wide);
    if (bytes <= 0) {
        out[0] = 0;
        return -1;
    }
    out[bytes] = 0;
    return bytes;
}

/* Reads the file at path (UTF-8) as UTF-8 text, at most its first max bytes
 * (cut set when it is longer). False when it cannot be opened or read (out
 * empty; free it all the same). */
static inline bool config_file_read_max(const char *path, size_t max, config_file *out)
{
    return config_file_read_bytes(path, max, dm_ansi_line_to_utf8, out);
}

/* config_file_read_max with CONFIG_FILE_MAX. */
static inline bool config_file_read(const char *path, config_file *out)
{
    return config_file_read_max(path, CONFIG_FILE_MAX, out);
}
