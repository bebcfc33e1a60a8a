/*
 * pe_file.h - a 32-bit PE file read from disk, for checking the built DLL
 *
 * Reads what the loader and the player's plug-in dialog read: the export
 * directory, the import descriptors and the resource tree. Works on the
 * file rather than a loaded image so that nothing the loader does (and
 * nothing Wine does differently) hides what the linker wrote. Every
 * lookup is bounds-checked: a malformed file gives empty answers, which
 * the tests then report, instead of a crash.
 */
#ifndef TOVRIN_TEST_PE_FILE_H
#define TOVRIN_TEST_PE_FILE_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

namespace plugin_test {

class pe_file {
public:
    explicit pe_file(const char *path)
    {
        std::ifstream in(path, std::ios::binary);
        image_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const auto *dos = at<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return;
        nt_ = at<IMAGE_NT_HEADERS32>(static_cast<uint32_t>(dos->e_lfanew));
        if (nt_ != nullptr && nt_->Signature != IMAGE_NT_SIGNATURE)
            nt_ = nullptr;
    }

    const IMAGE_NT_HEADERS32 *headers() const { return nt_; }

    // A structure at a file offset, or null when it does not fit.
    template <typename type>
    const type *at(uint32_t offset) const
    {
        if (offset > image_.size() || image_.size() - offset < sizeof(type))
            return nullptr;
        return reinterpret_cast<const type *>(image_.data() + offset);
    }

    // The file offset of `length` bytes at an RVA, or 0 when no section
    // holds them.
    uint32_t offset_of(uint32_t rva, uint32_t length = 1) const
    {
        if (nt_ == nullptr)
            return 0;
        const auto *section = reinterpret_cast<const IMAGE_SECTION_HEADER *>(
            reinterpret_cast<const uint8_t *>(&nt_->OptionalHeader) +
            nt_->FileHeader.SizeOfOptionalHeader);
        for (int i = 0; i < nt_->FileHeader.NumberOfSections; i++, section++) {
            if (at<IMAGE_SECTION_HEADER>(static_cast<uint32_t>(
                    reinterpret_cast<const uint8_t *>(section) - image_.data())) == nullptr)
                return 0;
            uint32_t start = section->VirtualAddress;
            if (rva >= start && rva - start + length <= section->SizeOfRawData)
                return section->PointerToRawData + (rva - start);
        }
        return 0;
    }

    template <typename type>
    const type *at_rva(uint32_t rva) const
    {
        uint32_t offset = offset_of(rva, sizeof(type));
        return offset != 0 ? at<type>(offset) : nullptr;
    }

    std::string string_at_rva(uint32_t rva) const
    {
        uint32_t offset = offset_of(rva);
        if (offset == 0)
            return {};
        const char *start = reinterpret_cast<const char *>(image_.data() + offset);
        return std::string(start, strnlen(start, image_.size() - offset));
    }

    // The bytes `length` long at an RVA, or none.
    std::vector<uint8_t> bytes_at_rva(uint32_t rva, uint32_t length) const
    {
        uint32_t offset = offset_of(rva, length);
        if (offset == 0)
            return {};
        return std::vector<uint8_t>(image_.begin() + offset, image_.begin() + offset + length);
    }

    const IMAGE_DATA_DIRECTORY *directory(int index) const
    {
        if (nt_ == nullptr || nt_->OptionalHeader.NumberOfRvaAndSizes <= static_cast<DWORD>(index))
            return nullptr;
        return &nt_->OptionalHeader.DataDirectory[index];
    }

private:
    std::vector<uint8_t> image_;
    const IMAGE_NT_HEADERS32 *nt_ = nullptr;
};

// A node of a version resource: key, value, children.
struct version_node {
    std::string key;
    uint16_t type = 0; // 1 for text
    std::vector<uint8_t> value;
    std::vector<version_node> children;

    std::string text() const
    {
        std::string ascii;
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            uint16_t unit = static_cast<uint16_t>(value[i] | value[i + 1] << 8);
            if (unit == 0)
                break;
            ascii += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return ascii;
    }
};

// Parses the node at `offset` of a version resource; false when it does
// not fit inside `limit`. Nodes, values and children start 4-aligned.
inline bool parse_version_node(const std::vector<uint8_t> &data, size_t offset, size_t limit,
                               version_node &node)
{
    auto word = [&](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
    auto align = [](size_t at) { return (at + 3) & ~size_t(3); };
    if (offset + 6 > limit)
        return false;
    size_t end = offset + word(offset);
    uint16_t value_length = word(offset + 2);
    node.type = word(offset + 4);
    if (end > limit || end < offset + 6)
        return false;
    size_t at = offset + 6;
    for (; at + 1 < end && word(at) != 0; at += 2)
        node.key += static_cast<char>(word(at));
    at = align(at + 2);
    size_t value_bytes = node.type == 1 ? value_length * 2u : value_length;
    if (at + value_bytes > end)
        return false;
    node.value.assign(data.begin() + at, data.begin() + at + value_bytes);
    at = align(at + value_bytes);
    while (at < end) {
        version_node child;
        if (!parse_version_node(data, at, end, child))
            return false;
        at = align(at + word(at));
        node.children.push_back(std::move(child));
    }
    return true;
}

} // namespace plugin_test

#endif
