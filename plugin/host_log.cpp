// drovemark.log: one writer for the plug-in and the core. Each line is
// formatted whole into a bounded buffer and written once under the log's own
// lock, so lines from several threads never interleave and a late writer
// never touches a closed file.
//
// Every line's write and flush is checked (dm_file_writer.h). A line that
// cannot be written (a full disk) is counted; the game thread says the
// first of a run once in the game's own log (host_log_failure), and the
// first line that gets through again is preceded by one that says how many
// were lost.
#include "host.h"
#include <stdarg.h>
#include <stdio.h>
#include "dm_file.h"
#include "dm_file_writer.h"

static SRWLOCK log_lock = SRWLOCK_INIT;
static bool log_open;
static dm_file_writer log_out;
static char log_path[DM_PATH_MAX];
static unsigned log_lost;           // lines not written since the last that was
static unsigned long log_lost_error; // the error of the last of them
static bool log_lost_said;          // the game's log was told of this run

bool host_log_open(const char *path)
{
    AcquireSRWLockExclusive(&log_lock);
    log_open = dm_writer_open(&log_out, path, DM_WRITER_APPEND | DM_WRITER_DENY_WRITE | DM_WRITER_CRLF);
    DWORD error = log_open ? 0 : log_out.error;
    snprintf(log_path, sizeof log_path, "%s", path);
    log_lost = 0;
    log_lost_said = false;
    ReleaseSRWLockExclusive(&log_lock);
    SetLastError(error); // the open's, for the caller's message
    return log_open;
}

bool host_log_close()
{
    AcquireSRWLockExclusive(&log_lock);
    bool ok = !log_open || dm_writer_close(&log_out);
    DWORD error = ok ? 0 : log_out.error;
    log_open = false;
    ReleaseSRWLockExclusive(&log_lock);
    SetLastError(error);
    return ok;
}

/* One line to the file, checked; log_lock held. */
static bool log_put(const char *line, size_t len)
{
    if (dm_writer_put(&log_out, line, len) && dm_writer_flush(&log_out))
        return true;
    log_lost++;
    log_lost_error = log_out.error;
    log_out.error = 0; // the next line tries again
    return false;
}

extern "C" void host_log(const char *fmt, ...)
{
    char line[2048];
    SYSTEMTIME t;
    GetLocalTime(&t);
    int n = snprintf(line, sizeof line, "%02d:%02d:%02d.%03d ", t.wHour, t.wMinute, t.wSecond,
                     t.wMilliseconds);
    va_list ap;
    va_start(ap, fmt);
    int m = vsnprintf(line + n, sizeof line - n - 1, fmt, ap);
    va_end(ap);
    size_t len = n + (m < 0 ? 0 : (size_t)m);
    if (len > sizeof line - 2)
        len = sizeof line - 2; // cut, but the line still ends
    line[len++] = '\n';
    line[len] = 0;
    AcquireSRWLockExclusive(&log_lock);
    if (log_open) {
        if (log_lost) {
            // The lines lost before this one, said in their place.
            char said[160];
            int k = snprintf(said, sizeof said, "%.*s[host] log: %u lines could not be written (error %lu)\n", n,
                             line, log_lost, log_lost_error);
            unsigned lost = log_lost;
            bool ok = log_put(said, (size_t)k);
            log_lost = ok ? 0 : lost;
            if (ok)
                log_lost_said = false;
        }
        if (!log_lost)
            log_put(line, len);
        else
            log_lost++; // still no room: this one is lost too
    }
    ReleaseSRWLockExclusive(&log_lock);
}

bool host_log_failure(char *text, size_t size)
{
    AcquireSRWLockExclusive(&log_lock);
    bool say = log_open && log_lost && !log_lost_said;
    if (say) {
        snprintf(text, size, "[drovemark] can't write %s (error %lu); its lines are lost until it can be written",
                 log_path, log_lost_error);
        log_lost_said = true;
    }
    ReleaseSRWLockExclusive(&log_lock);
    return say;
}
