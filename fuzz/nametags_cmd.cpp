// The nametags and cam commands' arguments as any text: the metres of a
// "nametags dist" line are finite, within f32 and not negative, a cam dump's
// length lies in 1..0x1000 and its offsets stay within the array.
#include <math.h>
#include <string>
#include "fuzz_check.h"
#include "ui/nametags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *d, size_t len)
{
    std::string text((const char *)d, len);
    double metres = -1;
    if (nametags_parse_dist(text.c_str(), &metres))
        FUZZ_CHECK(isfinite(metres) && metres >= 0 && isfinite((float)metres));

    uint32_t length = 0;
    uint64_t offsets[9];
    offsets[8] = 0x5A5A5A5A;
    int n = cam_dump_parse(text.c_str(), &length, offsets, 8);
    FUZZ_CHECK(length >= 1 && length <= 0x1000 && n >= 0 && n <= 8 && offsets[8] == 0x5A5A5A5A);
    return 0;
}
