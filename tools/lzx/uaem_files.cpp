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
#include "lzx_format.h"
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
    const lzx_date d = lzx_split_date(packed);
    return {d.year, d.month, d.day, d.hour, d.minute, d.second};
}

lzx_date date_of(const uaem_time &t)
{
    lzx_date d{};
    d.year = static_cast<uint16_t>(t.year);
    d.month = static_cast<uint8_t>(t.month);
    d.day = static_cast<uint8_t>(t.day);
    d.hour = static_cast<uint8_t>(t.hour);
    d.minute = static_cast<uint8_t>(t.minute);
    d.second = static_cast<uint8_t>(t.second);
    return d;
}

} // namespace

placement write_uaem_beside(target_folder &folder, const std::string &host_path,
                            uint8_t attributes, uint32_t date, const std::string &comment,
                            const placement &member)
{
    // A comment ends at its first NUL, on the Amiga as in the catalogue;
    // some packers left bytes of an earlier comment behind it.
    const std::string text = comment.substr(0, comment.find('\0'));
    if (member.result != placement::written || !needs_uaem(attributes, text))
        return member;
    const std::string line = uaem_line(attributes, time_of(date), text);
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
    // Looked at first, so that a FIFO or a file swapped meanwhile is
    // refused rather than read (or waited on).
    found_entry seen;
    std::string why = look_at(beside, true, seen);
    std::FILE *file = why.empty() ? open_to_read(beside, seen.identity, why) : nullptr;
    if (file == nullptr) {
        print_line(err, shown + "cannot be read (" + why +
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
    if (!facts.dated)
        return member;
    // As for a file's own date: one outside the years written as they
    // stand is stored as the nearest second inside, with a warning.
    const lzx_date date = date_of(facts.time);
    const bool as_given = lzx_pack_date(&date, &member.date) == 1;
    member.dated = lzx_split_date(member.date).is_date != 0;
    if (!member.dated)
        print_line(err, shown + "the date is no day of the calendar: the file's own date is used");
    else if (!as_given)
        print_line(err, shown + "dated outside " + std::to_string(LZX_DATE_FIRST_YEAR) + "-" +
                            std::to_string(LZX_DATE_LAST_YEAR) + ", stored as " +
                            format_date(lzx_split_date(member.date)));
    return member;
}

} // namespace lzx_tool
