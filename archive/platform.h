/*
 * platform.h - the runtime calls behind the name lookup
 *
 * On Windows the plug-in uses the C runtime's own _strdup, _stricmp and
 * free, as the host's other plug-ins do. Elsewhere the library brings its
 * own, because strcasecmp folds by the current locale while the lookup
 * must fold exactly A to Z onto a to z and nothing else.
 *
 * lzx_strdup and lzx_strfree live in their own object file, so that a
 * test can link a copy that fails in their place.
 */
#ifndef LZX_PLATFORM_H
#define LZX_PLATFORM_H

/* A copy of text from the runtime's heap, or null. */
char *lzx_strdup(const char *text);

/* Gives back a copy made by lzx_strdup. */
void lzx_strfree(char *copy);

/* 0 when equal with A to Z folded onto a to z; every other byte matches
 * only itself. Non-zero otherwise (only equality is used). */
int lzx_stricmp(const char *left, const char *right);

#endif /* LZX_PLATFORM_H */
