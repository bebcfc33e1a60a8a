/*
 * tovrin_plugin.h - the archive plug-in interface of the Tovrin player
 *
 * What crosses between the player (the host) and an archive plug-in, as
 * both sides see it: the face procedure through which the plug-in fetches
 * the host's function tables, the entries of those tables that the LZX
 * plug-in uses, and the six-field record the plug-in hands back. The
 * plug-in, the stand-in host and the tests all build on this one header,
 * so the two sides cannot drift apart.
 *
 * Everything here is a 32-bit Windows value and every function on either
 * side is stdcall (WINAPI): the player is a 32-bit stdcall program, and a
 * mismatch would unbalance the stack on the first call.
 */
#ifndef TOVRIN_PLUGIN_H
#define TOVRIN_PLUGIN_H

#include <stdint.h>
#include <windows.h>

/* A file that the host has opened: opaque to the plug-in, which only
 * passes it back to the host's file functions. */
typedef void *host_file;

/* The host's tables are arrays of stdcall function pointers of differing
 * types; an entry is stored as this generic type and cast back to its own
 * type at the call site. */
typedef void(WINAPI *host_entry)(void);

/* Returns the function table of a face, or null. */
typedef const host_entry *(WINAPI *host_face_proc)(uint32_t face);

enum host_face : uint32_t {
    HOST_FACE_MISC = 0,
    HOST_FACE_FILE = 2,
};

/* Entries of the file table (face 2) that the plug-in calls. */
enum host_file_entry : uint32_t {
    HOST_FILE_SIZE = 4,
    HOST_FILE_READ = 7,
    HOST_FILE_SEEK = 8,
    HOST_FILE_TELL = 9,
};

typedef uint32_t(WINAPI *host_file_size_fn)(host_file file);
typedef uint32_t(WINAPI *host_file_read_fn)(host_file file, void *buffer, uint32_t count);
/* Exactly 1 when the position was set; anything else is a failure. */
typedef int32_t(WINAPI *host_file_seek_fn)(host_file file, uint32_t position);
typedef uint32_t(WINAPI *host_file_tell_fn)(host_file file);

/* Entries of the miscellaneous table (face 0) that the plug-in calls. */
enum host_misc_entry : uint32_t {
    HOST_MISC_ALLOC = 2,
    HOST_MISC_FREE = 4,
};

typedef void *(WINAPI *host_alloc_fn)(uint32_t size);
typedef void(WINAPI *host_free_fn)(void *block);

/* The record an archive plug-in hands to the host. type_names is the
 * archive type's name, a NUL, its file extension, a NUL and one more NUL.
 * Blocks returned by get_file_list and unpack come from the host's
 * allocator and belong to the host. */
struct tovrin_archive_plugin {
    uint32_t flags;
    const char *type_names;
    BOOL(WINAPI *check_file)(host_file file);
    char *(WINAPI *get_file_list)(host_file file);
    uint8_t *(WINAPI *unpack)(host_file file, const char *name, uint32_t *size);
    void(WINAPI *about)(HWND owner);
};

/* The plug-in's one export, by this undecorated name. */
typedef const tovrin_archive_plugin *(WINAPI *tovrin_get_interface_fn)(uint32_t face,
                                                                      host_face_proc face_proc);
#define TOVRIN_GET_INTERFACE_NAME "TOVRINARC_GetInterface"

#ifdef __cplusplus
static_assert(sizeof(void *) == 4, "the Tovrin player is a 32-bit program");
static_assert(sizeof(tovrin_archive_plugin) == 24, "the record is six 32-bit fields");
#endif

#endif /* TOVRIN_PLUGIN_H */
