// The pure parts of server jobs (see job_text.h).
//
// Index
//   tokens
//   tags
//   numbers
//   texts
#include "world/job_text.h"
#include "base/dm_token.h"
#include <math.h>
#include <stdlib.h>
#include <string.h>

/* ---- tokens ---- */

uint64_t job_token_from_text(const char *text)
{
    // Holds up to 12 characters and the NUL; the length check above keeps the copy inside it.
    char lower[13];
    size_t n = strlen(text);
    if (n == 0 || n > 12)
        return 0;
    // The loop runs to n inclusive, so the NUL is copied too. Only A to Z are folded; any other
    // byte passes through unchanged for token_from_text to accept or refuse, so "Cargo" becomes
    // "cargo".
    for (size_t i = 0; i <= n; i++)
        lower[i] = (text[i] >= 'A' && text[i] <= 'Z') ? (char)(text[i] - 'A' + 'a') : text[i];
    uint64_t token = 0;
    return token_from_text(lower, &token) ? token : 0;
}

bool job_split_name(const char *name, char company[32], char city[32])
{
    const char *dot = strchr(name, '.');
    if (!dot)
        return false;
    // a is the length before the first dot and b the length after it, so "abc.de.f" gives "abc"
    // and "de.f". The 31 limit leaves room for the NUL in each 32-byte buffer.
    size_t a = (size_t)(dot - name), b = strlen(dot + 1);
    if (a > 31 || b > 31)
        return false;
    memcpy(company, name, a);
    company[a] = 0;
    // Copying b + 1 bytes brings the city's NUL along.
    memcpy(city, dot + 1, b + 1);
    return true;
}

/* ---- tags ---- */

void job_tag_offer(job_tags *t, uint64_t offer)
{
    // 0 marks an empty place, so it is never stored, and a duplicate is ignored.
    if (!offer || job_is_tagged(t, offer))
        return;
    for (auto &slot : t->offers)
        if (!slot) {
            slot = offer;
            return;
        }
    // Shifts places 1 to 31 down by one, dropping whatever sits in place 0.
    memmove(t->offers, t->offers + 1, sizeof t->offers - sizeof t->offers[0]);
    t->offers[JOB_TAGS_MAX - 1] = offer;
}

void job_untag_offer(job_tags *t, uint64_t offer)
{
    // A 0 offer would match every empty place, so it clears nothing.
    for (auto &slot : t->offers)
        if (offer && slot == offer)
            slot = 0;
}

bool job_is_tagged(const job_tags *t, uint64_t offer)
{
    if (!offer)
        return false;
    for (uint64_t slot : t->offers)
        if (slot == offer)
            return true;
    return false;
}

/* ---- numbers ---- */

static int compare_doubles(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

double job_median(double *values, size_t count)
{
    if (!count)
        return -1.0;
    qsort(values, count, sizeof *values, compare_doubles);
    // Sorts the caller's array in place. For a count of 4, index 2 is the upper of the two middle
    // values.
    return values[count / 2];
}

uint16_t job_km_from_metres(double metres, double ratio)
{
    double km = metres * ratio;
    // NaN fails every comparison, so it also gives 1. A value of 0.4 km gives 1, and 70000 gives
    // 65000.
    if (!(km >= 1.0)) // also nan
        return 1;
    if (km > 65000.0)
        return 65000;
    return (uint16_t)lround(km);
}

/* ---- texts ---- */

size_t job_row_text(char out[JOB_ROW_TEXT_SIZE], const char *name, size_t length)
{
    // sizeof of the literal counts its NUL. The text fits when prefix + length is at most 511,
    // which keeps one byte for the terminator.
    size_t prefix = sizeof JOB_ROW_PREFIX - 1;
    if (prefix + length > JOB_ROW_TEXT_SIZE - 1)
        return 0;
    memcpy(out, JOB_ROW_PREFIX, prefix);
    memcpy(out + prefix, name, length);
    out[prefix + length] = 0;
    return prefix + length;
}
