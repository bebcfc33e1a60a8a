/*
 * name_copy.cpp - the one allocation outside the lzx_mem table
 *
 * lzx_extract copies the requested name to turn its backslashes into
 * slashes. The copy comes from the C runtime (msvcrt's _strdup and free on
 * Windows), not from the caller's table, and lives only for the lookup.
 * Kept apart from platform.cpp so that tests can link a failing copy.
 */
#include "platform.h"

#include <stdlib.h>
#include <string.h>

#ifdef _WIN32

char *lzx_strdup(const char *text)
{
    return _strdup(text);
}

#else

char *lzx_strdup(const char *text)
{
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(size));
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

#endif

void lzx_strfree(char *copy)
{
    free(copy);
}
