/*
 * plugin_test.h - the built tovrin-lzx.dll, loaded as the player loads it
 *
 * The module is loaded once per test program with LoadLibrary from the
 * build folder (TOVRIN_LZX_DLL), or from the path in the environment
 * variable TOVRIN_LZX_DLL_UNDER_TEST, which is how the package test puts
 * the packaged module through the same checks, and reached only through its export and
 * the record it returns, so the tests see exactly what a host sees. Each
 * test gets a fresh recording host: the fixture calls the export with it,
 * which makes the module use that host's tables from then on, and clears
 * the log so that a test sees only its own calls.
 */
#ifndef TOVRIN_TEST_PLUGIN_TEST_H
#define TOVRIN_TEST_PLUGIN_TEST_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "recording_host.h"

namespace plugin_test {

inline const char *module_path()
{
    const char *other = getenv("TOVRIN_LZX_DLL_UNDER_TEST");
    return other != nullptr && *other != '\0' ? other : TOVRIN_LZX_DLL;
}

class loaded_module {
public:
    loaded_module() : handle(LoadLibraryA(module_path())) {}
    ~loaded_module()
    {
        if (handle != nullptr)
            FreeLibrary(handle);
    }
    loaded_module(const loaded_module &) = delete;
    loaded_module &operator=(const loaded_module &) = delete;

    tovrin_get_interface_fn get_interface() const
    {
        if (handle == nullptr)
            return nullptr;
        return reinterpret_cast<tovrin_get_interface_fn>(
            reinterpret_cast<void *>(GetProcAddress(handle, TOVRIN_GET_INTERFACE_NAME)));
    }

    const HMODULE handle;
};

inline const loaded_module &plugin_module()
{
    static const loaded_module module;
    return module;
}

class plugin_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        current_host = &host;
        get_interface = plugin_module().get_interface();
        ASSERT_NE(get_interface, nullptr) << "cannot load " << module_path();
        plugin = get_interface(0, host_entries::face_proc);
        ASSERT_NE(plugin, nullptr);
        host.calls.clear();
    }

    void TearDown() override
    {
        for (const std::string &error : host.errors)
            ADD_FAILURE() << error;
        current_host = nullptr;
    }

    recording_host host;
    tovrin_get_interface_fn get_interface = nullptr;
    const tovrin_archive_plugin *plugin = nullptr;
};

inline bytes archive_of(const std::vector<lzx_test::member> &members)
{
    return lzx_test::build_archive(members).data;
}

inline bytes text_bytes(const std::string &text) { return bytes(text.begin(), text.end()); }

} // namespace plugin_test

#endif
