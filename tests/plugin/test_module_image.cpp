// The built tovrin-lzx.dll as a file: what the player's loader and its
// plug-in dialog read from it before any code runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "pe_file.h"
#include "plugin_test.h"

namespace plugin_test {
namespace {

using strings = std::vector<std::string>;

// Parsed once and shared by every test here through the static.
const pe_file &module_file()
{
    static const pe_file file(module_path());
    return file;
}

std::string lower(std::string text)
{
    // Converted through unsigned char, since tolower on a negative char is undefined.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

TEST(module_image, ThirtyTwoBitDll)
{
    const IMAGE_NT_HEADERS32 *nt = module_file().headers();
    // headers gives null when the file is not PE.
    ASSERT_NE(nt, nullptr) << "not a PE file: " << module_path();
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_NE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL, 0);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
}

// A stdcall name would carry "@8" and the host would not find it; the
// module name is what the player records for the plug-in.
TEST(module_image, OneUndecoratedExportAtOrdinalOne)
{
    const pe_file &file = module_file();
    const IMAGE_DATA_DIRECTORY *exports = file.directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    ASSERT_NE(exports, nullptr);
    const auto *directory = file.at_rva<IMAGE_EXPORT_DIRECTORY>(exports->VirtualAddress);
    ASSERT_NE(directory, nullptr);
    // The export directory's Name field is the module name the loader and dialog see.
    EXPECT_EQ(file.string_at_rva(directory->Name), "tovrin-lzx.dll");
    // Base 1 makes ordinals start at 1, so the ordinal table holds indexes relative to it.
    EXPECT_EQ(directory->Base, 1u);
    ASSERT_EQ(directory->NumberOfFunctions, 1u);
    ASSERT_EQ(directory->NumberOfNames, 1u);
    const auto *name = file.at_rva<DWORD>(directory->AddressOfNames);
    const auto *ordinal = file.at_rva<WORD>(directory->AddressOfNameOrdinals);
    const auto *function = file.at_rva<DWORD>(directory->AddressOfFunctions);
    ASSERT_TRUE(name != nullptr && ordinal != nullptr && function != nullptr);
    EXPECT_EQ(file.string_at_rva(*name), "TOVRINARC_GetInterface");
    // Index 0 plus Base 1 binds the name to ordinal 1.
    EXPECT_EQ(*ordinal, 0u) << "the name is not bound to ordinal 1";
    EXPECT_NE(*function, 0u);
}

// The player loads plug-ins into a process that has no MinGW runtime
// DLLs: anything beyond the system's own would fail the load.
TEST(module_image, ImportsOnlyFromSystemDlls)
{
    const pe_file &file = module_file();
    const IMAGE_DATA_DIRECTORY *imports = file.directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    ASSERT_NE(imports, nullptr);
    strings dlls;
    // The descriptors follow each other until one whose Name is 0; the loop stops there.
    for (uint32_t rva = imports->VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto *descriptor = file.at_rva<IMAGE_IMPORT_DESCRIPTOR>(rva);
        // at_rva gives null once the offset runs past the file.
        ASSERT_NE(descriptor, nullptr) << "import list runs off the file";
        if (descriptor->Name == 0)
            break;
        // Import names vary in case, so they are lowered before comparing.
        dlls.push_back(lower(file.string_at_rva(descriptor->Name)));
    }
    std::sort(dlls.begin(), dlls.end());
    // Sorted first, so descriptor order does not matter; a duplicate or any extra DLL fails.
    EXPECT_EQ(dlls, (strings{"kernel32.dll", "msvcrt.dll", "user32.dll"}));
}

// One resource directory level: (id, offset) pairs; names are not expected.
std::vector<std::pair<uint32_t, uint32_t>> resource_entries(const pe_file &file, uint32_t base,
                                                            uint32_t directory_offset)
{
    // Each entry is 8 bytes, identifier then offset, read raw; named entries are counted too.
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    const auto *directory = file.at_rva<IMAGE_RESOURCE_DIRECTORY>(base + directory_offset);
    if (directory == nullptr)
        return entries;
    uint32_t count = directory->NumberOfNamedEntries + directory->NumberOfIdEntries;
    // The entries start right after the directory header.
    uint32_t first = base + directory_offset + sizeof(IMAGE_RESOURCE_DIRECTORY);
    for (uint32_t i = 0; i < count; i++) {
        const auto *raw = file.at_rva<DWORD[2]>(first + i * 8);
        if (raw == nullptr)
            break;
        entries.emplace_back((*raw)[0], (*raw)[1]);
    }
    return entries;
}

// The version resource's bytes, checking on the way that there is exactly
// one, with identifier 1 and the neutral language.
std::vector<uint8_t> version_resource(const pe_file &file)
{
    const IMAGE_DATA_DIRECTORY *resources = file.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE);
    if (resources == nullptr || resources->VirtualAddress == 0) {
        ADD_FAILURE() << "no resources";
        return {};
    }
    const uint32_t base = resources->VirtualAddress;
    // The offset's top bit marks a subdirectory; cleared, it is an offset from the resource base.
    const uint32_t subdirectory = 0x80000000u;
    for (auto [type, types_at] : resource_entries(file, base, 0)) {
        // Type 16 is RT_VERSION; any other type, or a type 16 entry that is no subdirectory, is
        // skipped.
        if (type != 16 || (types_at & subdirectory) == 0)
            continue;
        auto ids = resource_entries(file, base, types_at & ~subdirectory);
        // Level two must be exactly one entry, identifier 1, leading to a subdirectory.
        if (ids.size() != 1 || ids[0].first != 1 || (ids[0].second & subdirectory) == 0) {
            ADD_FAILURE() << "the version resource is not one resource with identifier 1";
            return {};
        }
        auto languages = resource_entries(file, base, ids[0].second & ~subdirectory);
        // Level three must be one entry, language 0, leading to a data entry.
        if (languages.size() != 1 || languages[0].first != 0) {
            ADD_FAILURE() << "the version resource is not in the neutral language alone";
            return {};
        }
        const auto *data = file.at_rva<IMAGE_RESOURCE_DATA_ENTRY>(base + languages[0].second);
        if (data == nullptr)
            return {};
        // OffsetToData is an RVA, unlike the directory offsets above, which are relative to base.
        return file.bytes_at_rva(data->OffsetToData, data->Size);
    }
    // Reached when no usable type 16 entry exists.
    ADD_FAILURE() << "no version resource";
    return {};
}

TEST(module_image, VersionResourceAsThePlayerReadsIt)
{
    std::vector<uint8_t> data = version_resource(module_file());
    ASSERT_FALSE(data.empty());
    version_node root;
    ASSERT_TRUE(parse_version_node(data, 0, data.size(), root)) << "malformed version resource";
    // The key of the standard block (its structure is VS_VERSIONINFO).
    EXPECT_EQ(root.key, "VS_VERSION_INFO");

    // The root's value must be exactly one VS_FIXEDFILEINFO; memcpy avoids any alignment need.
    ASSERT_EQ(root.value.size(), sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, root.value.data(), sizeof fixed);
    // The fixed signature every VS_FIXEDFILEINFO carries.
    EXPECT_EQ(fixed.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00000000u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00020000u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00000000u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00020000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0u);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32));
    EXPECT_EQ(fixed.dwFileType, static_cast<DWORD>(VFT_DLL));
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    EXPECT_EQ(fixed.dwFileDateMS, 0u);
    EXPECT_EQ(fixed.dwFileDateLS, 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const version_node &string_info = root.children[0];
    const version_node &var_info = root.children[1];
    EXPECT_EQ(string_info.key, "StringFileInfo");
    ASSERT_EQ(string_info.children.size(), 1u);
    const version_node &table = string_info.children[0];
    // Four hex digits of language, then four of code page; they must agree with Translation below.
    EXPECT_EQ(table.key, "00000025");
    strings pairs;
    for (const version_node &value : table.children)
        pairs.push_back(value.key + "=" + value.text());
    // Exactly these four strings in this order; any other string fails.
    EXPECT_EQ(pairs, (strings{"FileDescription=Tovrin LZX plugin", "FileVersion=0.0.2.0",
                              "ProductName=Tovrin LZX plugin", "ProductVersion=rev.2"}));

    EXPECT_EQ(var_info.key, "VarFileInfo");
    ASSERT_EQ(var_info.children.size(), 1u);
    EXPECT_EQ(var_info.children[0].key, "Translation");
    // Language 0x0000, code page 0x0025, as the string table's key says.
    EXPECT_EQ(var_info.children[0].value, (std::vector<uint8_t>{0x00, 0x00, 0x25, 0x00}));
}

} // namespace
} // namespace plugin_test
