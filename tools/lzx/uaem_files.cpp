/*
 * uaem_files.cpp - writing and reading NAME.uaem beside members
 */
#include "uaem_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "amiga_date.h"
#include "create_platform.h"
#include "lzx_writer.h"
#include "member_paths.h"
#include "terminal_text.h"
#include "uaem.h"

namespace lzx_tool {
namespace {

namespace fs = std::filesystem;

// A line is under 600 bytes; more is not read.
constexpr size_t MOST_READ = 4096;

fs::path uaem_path_of(const fs::path &path)
{
    fs::path beside = path.has_filename() ? path : path.parent_path();
    beside += std::string(UAEM_SUFFIX);
    return beside;
}

uaem_time time_of(uint32_t packed)
{
    const amiga_date d = split_date(packed);
    return {d.year, d.month, d.day, d.hour, d.minute, d.second};
}

// The entry header's date of `t`; false when it names no second the
// archive can hold.
bool packed_time(const uaem_time &t, uint32_t &packed)
{
    const amiga_date d{t.year, t.month, t.day, t.hour, t.minute, t.second};
    if (!is_calendar_date(d) || d.year < FIRST_YEAR || d.year > LAST_YEAR)
        return false;
    // lzx_make_date takes 1970 to 2033; later years have the six bits of
    // the year 64 earlier.
    packed = lzx_make_date(d.year >= 2034 ? d.year - 64 : d.year, d.month, d.day, d.hour, d.minute,
                           d.second);
    return true;
}

} // namespace

placement write_uaem_beside(target_folder &folder, const std::string &host_path,
                            const lzx_entry &entry, const std::string &comment,
                            const placement &member)
{
    // A comment ends at its first NUL, on the Amiga as in the catalogue;
    // some packers left bytes of an earlier comment behind it.
    const std::string text = comment.substr(0, comment.find('\0'));
    if (member.result != placement::written || !needs_uaem(entry.attributes, text))
        return member;
    const std::string line = uaem_line(entry.attributes, time_of(entry.date), text);
    std::string target = host_path;
    if (names_folder(target))
        target.pop_back();
    const placement written =
        folder.write_file(target + std::string(UAEM_SUFFIX),
                          reinterpret_cast<const uint8_t *>(line.data()), line.size(),
                          file_facts{0666, false, 0});
    return written.result == placement::failed ? written : member;
}

bool has_uaem_beside(const fs::path &path)
{
    std::error_code error;
    return fs::exists(uaem_path_of(path), error);
}

uaem_member_facts read_uaem_beside(const fs::path &path, std::ostream &err)
{
    uaem_member_facts member;
    member.attributes = uaem_default_attributes();
    const fs::path beside = uaem_path_of(path);
    std::error_code error;
    if (!fs::exists(beside, error))
        return member;
    member.found = true;
    const std::string shown = "lzx: " + utf8_path(beside) + ": ";
    std::FILE *file = open_to_read(beside);
    if (file == nullptr) {
        print_line(err, shown + "cannot be read (" + std::strerror(errno) +
                            "): ----rwed, the file's own date and no comment are used");
        return member;
    }
    std::vector<char> content(MOST_READ);
    content.resize(std::fread(content.data(), 1, content.size(), file));
    std::fclose(file);

    std::vector<std::string> problems;
    const uaem_facts facts = parse_uaem(std::string_view(content.data(), content.size()), problems);
    for (const std::string &problem : problems)
        print_line(err, shown + problem);
    member.attributes = facts.attributes;
    member.comment = facts.comment;
    member.dated = facts.dated && packed_time(facts.time, member.date);
    if (facts.dated && !member.dated)
        print_line(err, shown + "the date names no second from " + std::to_string(FIRST_YEAR) +
                            " to " + std::to_string(LAST_YEAR) +
                            ": the file's own date is used");
    return member;
}

} // namespace lzx_tool
