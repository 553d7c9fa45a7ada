// The plug-in's own reader of config.ini: integer keys, first line wins (the
// core takes the last). The file's bytes and the line rule are the ones the
// core reads the file with (dm_player_file.h). A config.ini that is there but
// cannot be read (another program holds it) gives the default, said in a line.
#include "host.h"
#include <stdio.h>
#include <string.h>
#include "dm_player_file.h"
#include "dm_config_line.h"
#include "dm_file.h"

int32_t host_config_get_int(const char *key, int32_t def, char *text, size_t size)
{
    snprintf(text, size, "%d", def);
    char path[DM_PATH_MAX];
    snprintf(path, sizeof path, "%sconfig.ini", host_base_dir);
    config_file f = {};
    int32_t result = def;
    bool read = config_file_read(path, &f);
    unsigned long error = read ? 0 : GetLastError();
    if (read) {
        char line[CONFIG_LINE_MAX], value[CONFIG_LINE_MAX];
        size_t pos = 0;
        bool nul;
        // A line with a NUL byte is no setting (the core says it).
        while (config_file_next(&f, &pos, line, sizeof line, &nul)) {
            if (nul || !config_line_value(line, key, value, sizeof value))
                continue;
            int32_t v;
            if (config_number(value, &v)) {
                result = v;
                snprintf(text, size, "%s", value);
            } else {
                host_log("[host] config: %s = '%s' refused (" CONFIG_DIGITS_RULE "); using %d", key, value, def);
            }
            break;
        }
    } else if (dm_file_attributes(path) != INVALID_FILE_ATTRIBUTES) {
        host_log("[host] config: can't read %s (error %lu); %s = %d (its default) until the game starts again", path,
                 error, key, def);
    }
    config_file_free(&f);
    return result;
}
