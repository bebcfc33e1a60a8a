// The About box: the module's call of MessageBoxA is caught in its import
// address table, so the text, title, style and owner are checked without a
// window (and without a display).
#include <cstring>

#include "plugin_test.h"

namespace plugin_test {
namespace {

// Holds what the substitute MessageBoxA received. `count` shows whether the About box was raised
// exactly once, and the other fields keep the arguments of the latest call.
struct message_box_call {
    int count = 0;
    HWND owner = nullptr;
    std::string text, title;
    UINT style = 0;
};

// Kept at namespace scope because catch_message_box is a plain stdcall function with no context
// pointer to write through. The test resets it before calling about().
message_box_call caught;

// Matches MessageBoxA's parameters and WINAPI convention, so the module can call it through the
// patched import slot. Null strings are stored as "(null)" so the string assignments never read a
// null pointer, and IDOK is returned as if the user had pressed OK.
int WINAPI catch_message_box(HWND owner, LPCSTR text, LPCSTR title, UINT style)
{
    caught.count++;
    caught.owner = owner;
    caught.text = text != nullptr ? text : "(null)";
    caught.title = title != nullptr ? title : "(null)";
    caught.style = style;
    return IDOK;
}

// Points one import of a loaded module somewhere else for its lifetime.
class import_patch {
public:
    // When no matching import slot is found, nothing is changed and applied() reports false.
    import_patch(HMODULE module, const char *dll, const char *function, void *replacement)
    {
        slot_ = find_slot(reinterpret_cast<uint8_t *>(module), dll, function);
        if (slot_ != nullptr)
            original_ = exchange(reinterpret_cast<uintptr_t>(replacement));
    }
    // Puts the saved pointer back. The module is shared by every test through plugin_module(), so
    // the substitute must last only as long as this object.
    ~import_patch()
    {
        if (slot_ != nullptr)
            exchange(original_);
    }
    import_patch(const import_patch &) = delete;
    import_patch &operator=(const import_patch &) = delete;

    bool applied() const { return slot_ != nullptr; }

private:
    // Walks the import descriptors of the loaded image, so every RVA is simply added to the base.
    // The DLL name is compared without case and the function name exactly. Imports by ordinal
    // carry no name and are skipped. names[i] in OriginalFirstThunk pairs with slots[i] in
    // FirstThunk. Gives null when there is no import directory or no match.
    static uintptr_t *find_slot(uint8_t *base, const char *dll, const char *function)
    {
        auto *dos = reinterpret_cast<IMAGE_DOS_HEADER *>(base);
        auto *nt = reinterpret_cast<IMAGE_NT_HEADERS32 *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        if (imports.VirtualAddress == 0)
            return nullptr;
        for (auto *d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
             d->Name != 0; d++) {
            if (_stricmp(reinterpret_cast<const char *>(base + d->Name), dll) != 0)
                continue;
            auto *names = reinterpret_cast<IMAGE_THUNK_DATA32 *>(base + d->OriginalFirstThunk);
            auto *slots = reinterpret_cast<uintptr_t *>(base + d->FirstThunk);
            for (size_t i = 0; names[i].u1.AddressOfData != 0; i++) {
                if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal))
                    continue;
                auto *by_name =
                    reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names[i].u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) == 0)
                    return &slots[i];
            }
        }
        return nullptr;
    }

    // The page holding the import slot is made writable just long enough to swap the pointer, then
    // its previous protection is restored. The old pointer is returned so the destructor can put
    // it back.
    uintptr_t exchange(uintptr_t value)
    {
        DWORD protection = 0;
        VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
        uintptr_t previous = *slot_;
        *slot_ = value;
        VirtualProtect(slot_, sizeof *slot_, protection, &protection);
        return previous;
    }

    uintptr_t *slot_ = nullptr;
    uintptr_t original_ = 0;
};

TEST_F(plugin_test, AboutBoxShowsTheAboutTextModalToTheOwner)
{
    import_patch patch(plugin_module().handle, "USER32.dll", "MessageBoxA",
                       reinterpret_cast<void *>(catch_message_box));
    ASSERT_TRUE(patch.applied()) << "the module does not import MessageBoxA from USER32.dll";
    caught = message_box_call();

    // An arbitrary handle value that the substitute only records, never uses, so the test can see
    // that the owner reaches MessageBoxA unchanged.
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    plugin->about(owner);

    EXPECT_EQ(caught.count, 1);
    EXPECT_EQ(caught.owner, owner);
    EXPECT_EQ(caught.text, "Tovrin LZX plugin rev.2\n"
                           "(c) the Tovrin LZX plugin authors\n"
                           "\n"
                           "This plugin allows Tovrin to load/play files packed with LZX.\n"
                           "All LZX packing methods are supported.\n"
                           "\n"
                           "Version 0.0.2.0\n");
    EXPECT_EQ(caught.title, "About...");
    EXPECT_EQ(caught.style, static_cast<UINT>(MB_ICONINFORMATION));
    // The About box must be shown without any call to the host.
    EXPECT_TRUE(host.calls.empty());
}

} // namespace
} // namespace plugin_test
