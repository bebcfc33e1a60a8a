/*
 * list_members.c - a program outside this project that uses the installed
 * library, in plain C (so it also shows that the public headers are):
 *
 *   list_members ARCHIVE         prints "SIZE NAME" for each member once
 *                                it has been unpacked and verified
 *   list_members --write ARCHIVE writes an archive of two packed members
 *                                that share the name song.mod
 *
 * The stdio and malloc tables come ready-made, and each member is unpacked
 * by its entry, so the second song.mod is unpacked as itself, not as the
 * first one, which is all a lookup by name finds.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <lzx.h>
#include <lzx_ready.h>
#include <lzx_unpack.h>
#include <lzx_writer.h>

static int list_members(char *path)
{
    lzx_archive *archive;
    if (lzx_init_ready() != LZX_OK || lzx_open(path, &archive) != LZX_OK)
        return 1;
    int failures = 0;
    for (lzx_entry *e = archive->first_entry; e != NULL; e = e->next) {
        uint8_t *bytes = malloc(e->unpacked_size + 1);
        if (bytes == NULL || lzx_unpack_entry(e, bytes, NULL) != LZX_OK) {
            printf("%s: failed\n", e->name);
            failures++;
        } else {
            printf("%u %s\n", (unsigned)e->unpacked_size, e->name);
        }
        free(bytes);
    }
    lzx_close(archive);
    lzx_shutdown();
    return failures != 0;
}

static uint32_t write_file(void *file, const void *data, uint32_t count)
{
    return (uint32_t)fwrite(data, 1, count, (FILE *)file);
}

static int write_two_songs(const char *path)
{
    static uint8_t second[3000];
    const lzx_writer_options options = {9, 0, 0, 0};
    const lzx_member song = {"song.mod", NULL, lzx_make_date(1997, 12, 23, 19, 37, 36),
                             LZX_ATTRIBUTE_READ | LZX_ATTRIBUTE_WRITE};
    FILE *file = fopen(path, "wb");
    lzx_sink sink = {write_file, file};
    lzx_writer *writer = NULL;
    int ok = file != NULL && lzx_init_ready() == LZX_OK &&
             lzx_writer_open(&sink, &options, &writer) == LZX_OK &&
             lzx_writer_add(writer, &song, (const uint8_t *)"first song\n", 11) == LZX_OK &&
             lzx_writer_add(writer, &song, second, sizeof second) == LZX_OK &&
             lzx_writer_finish(writer) == LZX_OK;
    lzx_writer_close(writer);
    lzx_shutdown();
    if (file != NULL && fclose(file) != 0)
        ok = 0;
    return !ok;
}

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "--write") == 0)
        return write_two_songs(argv[2]);
    if (argc == 2)
        return list_members(argv[1]);
    fprintf(stderr, "usage: list_members [--write] ARCHIVE\n");
    return 2;
}
