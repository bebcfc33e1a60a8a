/*
 * about.cpp - the About box the host shows on the user's request
 */
#include "lzx_version.h"
#include "plugin.h"

static const char about_text[] =
    "Tovrin LZX plugin " LZX_REVISION_TEXT "\n"
    "(c) the Tovrin LZX plugin authors\n"
    "\n"
    "This plugin allows Tovrin to load/play files packed with LZX.\n"
    "All LZX packing methods are supported.\n"
    "\n"
    "Version " LZX_VERSION_TEXT "\n";

void WINAPI plugin_about(HWND owner)
{
    /* Modal to the host's window; the user's answer changes nothing. */
    MessageBoxA(owner, about_text, "About...", MB_ICONINFORMATION);
}
