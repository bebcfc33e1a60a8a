/*
 * check_file.cpp - does the host's file hold an LZX archive?
 *
 * Only the signature at the file's current position is tested; the host
 * hands files over at their start, and nothing puts the position back.
 */
#include "plugin.h"

BOOL WINAPI plugin_check_file(host_file file)
{
    if (!plugin_host_ready())
        return 0;
    return lzx_check(file) == LZX_OK ? 1 : 0;
}
