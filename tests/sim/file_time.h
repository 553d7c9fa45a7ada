/* A file's last-write time set to now + delta seconds: what makes the
 * plug-in's hot reload see the core file changed; or set to another file's,
 * as a copy tool that keeps times leaves it. For the tests (fixture.h) and
 * the benchmarks alike; no test framework. */
#pragma once
#include <windows.h>
#include <stdint.h>
#include <string>
#include "dm_file.h"

namespace fx {

inline bool write_time_set(const std::string &path, const FILETIME &ft)
{
    HANDLE h = dm_file_create(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
    CloseHandle(h);
    return ok;
}

inline bool touch_file(const std::string &path, double delta_seconds)
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER u;
    u.LowPart = ft.dwLowDateTime;
    u.HighPart = ft.dwHighDateTime;
    u.QuadPart += (int64_t)(delta_seconds * 1e7);
    ft.dwLowDateTime = u.LowPart;
    ft.dwHighDateTime = u.HighPart;
    return write_time_set(path, ft);
}

/* path gets the last-write time of from. */
inline bool write_time_copy(const std::string &from, const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA attr;
    return dm_file_attributes_ex(from.c_str(), &attr) && write_time_set(path, attr.ftLastWriteTime);
}

} // namespace fx
