// The online services' workers stopped together, with a bounded wait, when
// the plug-in drops a faulted core without its shutdown (dm_core_unhook).
// Each worker holds its own reference on the core, so one that outlives the
// wait never runs unmapped code.
#include "online/online.h"
#include "online/servers.h"

bool core_workers_stop_bounded()
{
    bool servers_stopped = servers_stop();
    update_shutdown();
    return servers_stopped;
}
