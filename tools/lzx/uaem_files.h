/*
 * uaem_files.h - NAME.uaem files beside extracted members and packed files
 *
 * extract --uaem and create --uaem meet FS-UAE's folders here: the line's
 * text is uaem.h's; this side writes it beside a member through the
 * target folder, reads it beside a file to pack, and turns its date into
 * the entry header's and back. The date is the Amiga's local time on
 * both sides, so its fields pass as they are, with no time zone between.
 */
#ifndef LZX_TOOL_UAEM_FILES_H
#define LZX_TOOL_UAEM_FILES_H

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>

#include "lzx.h"
#include "target_folder.h"

namespace lzx_tool {

// Writes `host_path`.uaem (host_path: the member's escaped name, a
// folder's with or without its '/') when the member's bits are not
// ----rwed or `comment` (up to its first NUL) is not empty, with the
// member's `attributes` and packed `date`; `member` is
// the member's own placement, returned unless the metadata file fails.
placement write_uaem_beside(target_folder &folder, const std::string &host_path,
                            uint8_t attributes, uint32_t date, const std::string &comment,
                            const placement &member);

// What the metadata file beside `path` (a file or a folder) gives its
// member. Without one: ----rwed, no date, and `found` false. Problems
// with the file are warned about on `err`.
struct uaem_member_facts {
    bool found = false;
    uint8_t attributes;
    bool dated = false;
    uint32_t date = 0; // as the entry header packs it
    std::string comment; // ISO-8859-1
};
uaem_member_facts read_uaem_beside(const std::filesystem::path &path, std::ostream &err);

// Whether `path` (a folder) has a metadata file of its own.
bool has_uaem_beside(const std::filesystem::path &path);

} // namespace lzx_tool

#endif
