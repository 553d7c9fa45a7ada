/* Writing a file in pieces, for both libraries: every file the system writes
 * as it goes rather than whole (drovemark.log, the network recording, a
 * memrec recording) goes through here. A file rewritten whole goes through
 * dm_file_replace (dm_file_replace.h) instead.
 *
 * Every piece, the flush and the close are checked, and the first failure
 * is kept with its error, so that the caller can say "can't write" where it
 * would otherwise say it wrote. The C runtime's streams cannot be trusted
 * for this (Wine's fclose returns 0 when its final flush fails on a full
 * disk); the writer keeps a buffer of its own over the C runtime's
 * low-level calls, so that it needs no windows.h and builds natively too.
 *
 * Errors are Windows error codes on Windows (ERROR_DISK_FULL, 112, for a
 * full disk) and errno values elsewhere.
 *
 * Index:
 *   the writer   dm_file_writer, its flags
 *   the calls    dm_writer_open, dm_writer_put, dm_writer_flush, dm_writer_close */
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <string.h>
#include "dm_file_stream.h"
#ifdef _WIN32
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

/* ---- the writer ---- */

enum : unsigned {
    DM_WRITER_APPEND = 1u,     /* add to the end of the file that is there (else it starts empty) */
    DM_WRITER_DENY_WRITE = 2u, /* others may read it while it is open, never write it (Windows) */
    DM_WRITER_CRLF = 4u,       /* each "\n" put is written as "\r\n", as a Windows text file has it */
};

#define DM_WRITER_BUFFER 8192

struct dm_file_writer {
    int fd = -1;
    unsigned flags = 0;
    unsigned long error = 0; /* the first failure; 0 none. A caller that goes on after one clears it. */
    size_t used = 0;
    char buffer[DM_WRITER_BUFFER];
};

/* ---- the calls ---- */

namespace dm_writer_detail {

#ifdef _WIN32
/* The Windows error of the C runtime call that just failed: its own when it
 * set one, else the one its errno stands for. */
static inline unsigned long failed(void)
{
    unsigned long e = _doserrno;
    if (e)
        return e;
    switch (errno) {
    case ENOSPC:
        return 112; // ERROR_DISK_FULL
    case EACCES:
        return 5; // ERROR_ACCESS_DENIED
    case ENOENT:
        return 3; // ERROR_PATH_NOT_FOUND
    case EBADF:
        return 6; // ERROR_INVALID_HANDLE
    default:
        return 29; // ERROR_WRITE_FAULT
    }
}
static inline void clear(void)
{
    _doserrno = 0;
    errno = 0;
}
#define DM_WRITER_SHORT 112ul // a short write is a full disk
#else
static inline unsigned long failed(void) { return errno ? (unsigned long)errno : (unsigned long)EIO; }
static inline void clear(void) { errno = 0; }
#define DM_WRITER_SHORT ((unsigned long)ENOSPC)
#endif

/* n bytes straight to the file; false (error kept) unless all of them went. */
static inline bool write_all(dm_file_writer *w, const char *p, size_t n)
{
    while (n > 0) {
        unsigned chunk = n > (1u << 30) ? (1u << 30) : (unsigned)n;
        clear();
#ifdef _WIN32
        int put = _write(w->fd, p, chunk);
#else
        long put = (long)write(w->fd, p, chunk);
#endif
        if (put < 0 || (put == 0 && chunk > 0)) {
            w->error = put < 0 ? failed() : DM_WRITER_SHORT;
            return false;
        }
        p += put;
        n -= (size_t)put;
    }
    return true;
}

static inline bool put_raw(dm_file_writer *w, const char *p, size_t n)
{
    if (w->used + n > sizeof w->buffer) {
        // The buffer goes first; a piece larger than it goes straight after.
        size_t held = w->used;
        w->used = 0;
        if (!write_all(w, w->buffer, held))
            return false;
        if (n > sizeof w->buffer)
            return write_all(w, p, n);
    }
    memcpy(w->buffer + w->used, p, n);
    w->used += n;
    return true;
}

} // namespace dm_writer_detail

/* Opens path (UTF-8) for writing; false with w->error set when it cannot. */
static inline bool dm_writer_open(dm_file_writer *w, const char *path, unsigned flags)
{
    w->fd = -1;
    w->flags = flags;
    w->error = 0;
    w->used = 0;
    dm_writer_detail::clear();
    int how = O_WRONLY | O_CREAT | ((flags & DM_WRITER_APPEND) ? O_APPEND : O_TRUNC);
#ifdef _WIN32
    wchar_t wide[DM_WIDE_PATH_MAX];
    if (dm_wide_from_utf8(path, wide, DM_WIDE_PATH_MAX) < 0) {
        w->error = 123; // ERROR_INVALID_NAME
        return false;
    }
    w->fd = _wsopen(wide, how | _O_BINARY | _O_NOINHERIT, (flags & DM_WRITER_DENY_WRITE) ? _SH_DENYWR : _SH_DENYNO,
                    _S_IREAD | _S_IWRITE);
#else
    w->fd = open(path, how | O_CLOEXEC, 0644);
#endif
    if (w->fd < 0) {
        w->error = dm_writer_detail::failed();
        return false;
    }
    return true;
}

/* Adds size bytes; false once anything put so far failed to reach the file. */
static inline bool dm_writer_put(dm_file_writer *w, const void *data, size_t size)
{
    if (w->fd < 0 || w->error)
        return false;
    const char *p = (const char *)data;
    if (!(w->flags & DM_WRITER_CRLF))
        return dm_writer_detail::put_raw(w, p, size);
    while (size > 0) {
        const char *nl = (const char *)memchr(p, '\n', size);
        size_t n = nl ? (size_t)(nl - p) : size;
        if (!dm_writer_detail::put_raw(w, p, n) || (nl && !dm_writer_detail::put_raw(w, "\r\n", 2)))
            return false;
        n += nl ? 1 : 0;
        p += n;
        size -= n;
    }
    return true;
}

static inline bool dm_writer_put_text(dm_file_writer *w, const char *text)
{
    return dm_writer_put(w, text, strlen(text));
}

/* Hands what is buffered to the system (another reader sees it); false once
 * anything failed. What did not go is dropped. */
static inline bool dm_writer_flush(dm_file_writer *w)
{
    if (w->fd < 0 || w->error) {
        w->used = 0;
        return false;
    }
    size_t held = w->used;
    w->used = 0;
    return dm_writer_detail::write_all(w, w->buffer, held);
}

/* Flushes, brings the file to the disk and closes it. True only when every
 * byte put since the open reached the file; otherwise w->error says why.
 * The writer is closed either way. */
static inline bool dm_writer_close(dm_file_writer *w)
{
    if (w->fd < 0)
        return false;
    if (dm_writer_flush(w)) {
        dm_writer_detail::clear();
#ifdef _WIN32
        if (_commit(w->fd) != 0)
#else
        if (fsync(w->fd) != 0)
#endif
            w->error = dm_writer_detail::failed();
    }
    dm_writer_detail::clear();
#ifdef _WIN32
    int closed = _close(w->fd);
#else
    int closed = close(w->fd);
#endif
    if (closed != 0 && !w->error)
        w->error = dm_writer_detail::failed();
    w->fd = -1;
    return w->error == 0;
}
