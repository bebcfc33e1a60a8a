/*
 * entry.cpp - the module's face to the host: DLL entry, export, record
 *
 * The host loads the module and calls TOVRINARC_GetInterface, which
 * fetches the host's file and miscellaneous tables, sets up the archive
 * library over the adapters and returns the one constant record of
 * operations. Every call repeats the whole set-up, so the tables kept are
 * always those of the latest call. Nothing is ever shut down: the library
 * holds nothing that outlives a request.
 */
#include "plugin.h"

const host_entry *host_misc = nullptr;

/* The archive type's name and its file extension, each ended by a NUL,
 * then one more NUL to close the list (the literal's own NUL). */
static const char plugin_type_names[18] = "LZX archives\0lzx\0";

extern const tovrin_archive_plugin plugin_interface = {
    1,
    plugin_type_names,
    plugin_check_file,
    plugin_get_file_list,
    plugin_unpack,
    plugin_about,
};

/* Exported undecorated by the module-definition file. */
extern "C" const tovrin_archive_plugin *WINAPI TOVRINARC_GetInterface(uint32_t face,
                                                                     host_face_proc face_proc)
{
    if (face != 0)
        return nullptr;
    /* Both tables are asked for and stored before either is tested, so a
     * host that lacks one still sees both requests, file face first. */
    host_files = face_proc(HOST_FACE_FILE);
    host_misc = face_proc(HOST_FACE_MISC);
    if (!plugin_host_ready())
        return nullptr;
    if (lzx_init(&plugin_io, &plugin_mem) != LZX_OK)
        return nullptr;
    return &plugin_interface;
}

/* The module starts no threads and keeps no per-thread state, so the
 * thread notifications are turned off; detach has nothing to release. */
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(instance);
    return TRUE;
}
