/* Writing a file whole, for both libraries: every file the system rewrites
 * (config.ini, favorites.txt, servers_cache.json, state.json, cmd.txt given
 * back, a defdump list, imgui.ini, identity.key, the updater's downloads)
 * goes through here. A file written as it goes (the log, the recordings)
 * goes through dm_file_writer (dm_file_writer.h).
 *
 * The text goes into a temporary file beside the target with the Win32 file
 * API, every byte of it checked (the C runtime's streams cannot be trusted
 * to report a failed final flush: Wine's fclose returns 0 when it fails on
 * a full disk), is flushed to the disk, and is then moved over the target
 * in one write-through move. On any failure the temporary file is deleted
 * and the target keeps every byte it had; the caller gets false and the
 * Windows error, and says so in its log. */
#pragma once
#include <windows.h>
#include "dm_file.h"

enum : unsigned {
    DM_REPLACE_NO_FLUSH = 1u,   /* skip the flush (a file rewritten several times a second), never the checks */
    DM_REPLACE_NEVER_OVER = 2u, /* fail with ERROR_ALREADY_EXISTS rather than replace a file that is there */
};

/* Why a write failed: the Windows error, and whether the text was written
 * whole and only the move failed. */
struct dm_replace_error {
    DWORD code;
    bool in_move;
};

/* The calling thread's last error, never 0 for a call that failed. */
static inline DWORD dm_replace_last_error()
{
    DWORD e = GetLastError();
    return e ? e : ERROR_WRITE_FAULT;
}

/* The size bytes of data as the file at path, through tmp (a name in the
 * same folder). True once the target holds exactly them. */
static inline bool dm_file_replace(const char *path, const char *tmp, const void *data, size_t size, unsigned flags,
                                   dm_replace_error *why = nullptr)
{
    dm_replace_error e = { 0, false };
    HANDLE f = dm_file_create(tmp, GENERIC_WRITE, 0, CREATE_ALWAYS);
    if (f == INVALID_HANDLE_VALUE) {
        e.code = dm_replace_last_error();
    } else {
        const char *p = (const char *)data;
        size_t left = size;
        while (left > 0 && !e.code) {
            DWORD chunk = left > (1u << 30) ? (1u << 30) : (DWORD)left, put = 0;
            if (!WriteFile(f, p, chunk, &put, nullptr))
                e.code = dm_replace_last_error();
            else if (put != chunk)
                e.code = ERROR_DISK_FULL; // a short write is a full disk
            p += put;
            left -= put;
        }
        if (!e.code && !(flags & DM_REPLACE_NO_FLUSH) && !FlushFileBuffers(f))
            e.code = dm_replace_last_error();
        if (!CloseHandle(f) && !e.code)
            e.code = dm_replace_last_error();
        DWORD move = MOVEFILE_WRITE_THROUGH | ((flags & DM_REPLACE_NEVER_OVER) ? 0 : MOVEFILE_REPLACE_EXISTING);
        if (!e.code && !dm_file_move(tmp, path, move)) {
            e.code = dm_replace_last_error();
            e.in_move = true;
        }
        if (e.code)
            dm_file_delete(tmp);
    }
    if (why)
        *why = e;
    SetLastError(e.code);
    return e.code == 0;
}
