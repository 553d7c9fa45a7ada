// The network recording: a CSV file of the local truck's sampled states at
// 10 rows a second, written by the vehicle glue with each successful sample,
// flushed every 50 rows and when it is closed. "net record" opens and closes
// it. Every row, flush and the close are checked (dm_file_writer.h): a
// recording that a full disk cuts stops there and says so, never "stopped
// (n rows)". No windows.h.
#include <stdio.h>
#include <string.h>
#include "dm_file_writer.h"
#include "dm_own_files.h"
#include "net/net_csv.h"
#include "net/net_internal.h"

namespace {

struct recording_file {
    bool open;
    dm_file_writer file;
    char path[DM_PATH_MAX];
    uint32_t rows;
} recording;

} // namespace

bool net_recording_is_open() { return recording.open; }

void net_recording_start(const char *base_dir, const char *name)
{
    char path[DM_PATH_MAX];
    const char *dir = dm_path_is_full(name) || !base_dir ? "" : base_dir;
    int n = snprintf(path, sizeof path, "%s%s", dir, name);
    if (n > DM_PATH_LEN_MAX) { // never a cut name, which would be another file
        net_log("[core] net: can't open %s%s (more than %u characters)", dir, name, (unsigned)DM_PATH_LEN_MAX);
        return;
    }
    // A recording never replaces one of the system's own files or folders.
    if (n <= 0 || !dm_recording_path_allowed(name) ||
        !dm_writer_open(&recording.file, path, DM_WRITER_CRLF)) {
        net_log("[core] net: can't open %s", path);
        return;
    }
    recording.open = true;
    snprintf(recording.path, sizeof recording.path, "%s", path);
    recording.rows = 0;
    dm_writer_put_text(&recording.file, NET_CSV_HEADER "\n");
    net_log("[core] net: recording the local truck at %u Hz to %s (see README.md)", 10u, path);
}

void net_recording_stop_logged()
{
    if (!recording.open)
        return;
    uint32_t rows = recording.rows;
    if (net_recording_close())
        net_log("[core] net: recording stopped (%u rows)", rows);
}

bool net_recording_close()
{
    if (!recording.open)
        return false;
    recording.open = false;
    if (!dm_writer_close(&recording.file)) {
        net_log("[core] net: can't write %s (error %lu); recording stopped, the file is cut", recording.path,
                recording.file.error);
        return false;
    }
    return true;
}

void net_recording_write(double now, const net_pose *pose)
{
    if (!recording.open || !pose)
        return;
    char row[512];
    if (net_csv_row(row, sizeof row, now, pose) < 0)
        return;
    // A row that did not reach the file ends the recording (the close says so).
    if (!dm_writer_put_text(&recording.file, row)) {
        net_recording_close();
        return;
    }
    recording.rows++;
    if (recording.rows % 50 == 0 && !dm_writer_flush(&recording.file))
        net_recording_close();
}
