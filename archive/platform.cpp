/*
 * platform.cpp - letter-case folding for the name lookup
 *
 * See platform.h for why this is not strcasecmp off Windows.
 */
#include "platform.h"

#ifdef _WIN32
#include <string.h>

int lzx_stricmp(const char *left, const char *right)
{
    return _stricmp(left, right);
}

#else

static unsigned char fold_ascii(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

int lzx_stricmp(const char *left, const char *right)
{
    const unsigned char *l = reinterpret_cast<const unsigned char *>(left);
    const unsigned char *r = reinterpret_cast<const unsigned char *>(right);
    while (*l != 0 && fold_ascii(*l) == fold_ascii(*r)) {
        l++;
        r++;
    }
    return fold_ascii(*l) - fold_ascii(*r);
}

#endif
