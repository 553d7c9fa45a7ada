// The console lines the UI queues on the render thread (a join, a Settings
// change) for the game thread to run: a bounded ring under a lock.
#include <windows.h>
#include "ui/ui_internal.h"

namespace {

SRWLOCK ui_command_lock = SRWLOCK_INIT;
ui_command_ring ui_command_queue;

} // namespace

int ui_post_command(const char *line)
{
    AcquireSRWLockExclusive(&ui_command_lock);
    bool ok = ui_ring_push(&ui_command_queue, line);
    ReleaseSRWLockExclusive(&ui_command_lock);
    return ok ? 1 : 0;
}

int ui_post_commands(const char *const *lines, int n)
{
    AcquireSRWLockExclusive(&ui_command_lock);
    bool ok = ui_ring_push_all(&ui_command_queue, lines, n);
    ReleaseSRWLockExclusive(&ui_command_lock);
    return ok ? 1 : 0;
}

int ui_commands_take(char lines[DM_UI_QUEUE_SLOTS][DM_UI_LINE_MAX])
{
    AcquireSRWLockExclusive(&ui_command_lock);
    int n = ui_ring_take(&ui_command_queue, lines);
    ReleaseSRWLockExclusive(&ui_command_lock);
    return n;
}

void ui_commands_clear()
{
    AcquireSRWLockExclusive(&ui_command_lock);
    ui_command_queue.count = 0;
    ReleaseSRWLockExclusive(&ui_command_lock);
}
