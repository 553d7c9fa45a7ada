/* Plain text every floor reads and writes: the blanks of a console line,
 * and text from outside made safe to log. Pure logic. plain_text.cpp.
 * (A console line's words and numbers are read by one parser, against
 * its row's arguments: cmd_args.h.)
 *
 * Index
 *   blanks       text_is_blank, text_skip_blanks
 *   logged text  text_clean
 */
#pragma once
#include <stddef.h>
#include <stdint.h>

/* ---- blanks ---- */
/* Blanks are spaces, tabs, CR and LF. */
bool text_is_blank(char c);
const char *text_skip_blanks(const char *text);

/* ---- logged text ---- */
/* Copies len bytes of text that someone else controls (a server, a file),
 * replacing control bytes (below 0x20 and 0x7F) with '?', so a logged line
 * cannot be forged. Returns out. */
const char *text_clean(char *out, size_t cap, const char *text, size_t len);
