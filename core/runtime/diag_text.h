/* The diagnostic commands' bounds, which their rows declare
 * (runtime/console_rows.h). Pure: the fuzz target of console lines reads
 * them too. */
#pragma once

/* "peek": "+offset" hops after the address. */
#define PEEK_MAX_HOPS 32

/* "memrec": a file name in the base directory of at most this many
 * characters, and the seconds: at least one, so that the start line never
 * says "0 s"; at most a day (about 120 GB at 1.4 MB a second). */
#define MEMREC_NAME_MAX 127
#define MEMREC_SECONDS_MIN 1.0
#define MEMREC_SECONDS_MAX 86400.0
