// The real core whose start throws a C++ exception after the draw hook went
// in: props_init, the first step of the start after the hook's decision,
// is wrapped at link time (CMakeLists.txt) to run and then throw.
#include <stdexcept>
#include "dm_api.h"

extern "C" void __real__Z10props_initPK11dm_host_api(const dm_host_api *api);

extern "C" void __wrap__Z10props_initPK11dm_host_api(const dm_host_api *api)
{
    __real__Z10props_initPK11dm_host_api(api);
    throw std::runtime_error("the start fails after the hook went in");
}
