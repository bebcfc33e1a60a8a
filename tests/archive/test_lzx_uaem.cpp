// extract --uaem and create --uaem: an archive taken into an FS-UAE
// folder hard drive and packed from it again must lose nothing (name,
// bytes, protection bits, date, comment), a name a host cannot hold must
// reach the disk escaped on every system, and packing must take the
// metadata files as FS-UAE means them without storing them. Natively
// and, with lzx.exe's own file system code, under Wine.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "amiga_date.h"
#include "archive_reader.h"
#include "file_tables.h"
#include "lzx_format.h"
#include "member_paths.h"
#include "tool_run.h"
#include "uaem.h"

namespace {

using lzx_test::packed_date;
using lzx_test::read_file;
using lzx_test::run_tool;
using lzx_test::tool_result;
using lzx_test::write_file;
namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

bytes bytes_of(const std::string &text) { return bytes(text.begin(), text.end()); }

std::string text_of_file(const fs::path &path)
{
    const bytes content = read_file(path);
    return std::string(content.begin(), content.end());
}

// The calendar date of a packed one, as the listing shows it.
std::string date_text(uint32_t packed) { return lzx_tool::format_date(lzx_split_date(packed)); }

// Every file and folder under `root`, '/' between folders.
std::set<std::string> names_under(const fs::path &root)
{
    std::set<std::string> names;
    for (const auto &item : fs::recursive_directory_iterator(root))
        names.insert(fs::relative(item.path(), root).generic_u8string());
    return names;
}

// The sample archives, the SoundFX ones included; none when absent.
std::vector<fs::path> sample_archives()
{
    std::vector<fs::path> archives;
    for (const fs::path &folder : {fs::path(LZX_SAMPLES_DIR), fs::path(LZX_SAMPLES_DIR) / "soundfx"}) {
        std::error_code error;
        for (const auto &item : fs::directory_iterator(folder, error))
            if (item.path().extension() == ".lzx")
                archives.push_back(item.path());
    }
    std::sort(archives.begin(), archives.end());
    return archives;
}

class uaem_test : public lzx_test::tool_test {
protected:
    void SetUp() override
    {
        tool_test::SetUp();
        ASSERT_EQ(lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem), LZX_OK);
    }

    // Packs every top-level entry of `folder` but the metadata files, as
    // "lzx create --uaem ARCHIVE *" run in it would.
    tool_result pack_folder(const fs::path &folder, const fs::path &archive,
                            std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"create", "-q", "--uaem", archive.string(), "-C",
                                         folder.u8string()};
        args.insert(args.end(), extra.begin(), extra.end());
        std::set<fs::path> tops;
        for (const auto &item : fs::directory_iterator(folder))
            if (!lzx_tool::is_uaem_file(item.path().filename().u8string()))
                tops.insert(item.path());
        for (const fs::path &top : tops)
            args.push_back(top.filename().u8string());
        return run_tool(args);
    }
};

// The sample's odd members (a backslash, runs and trailing spaces, every
// protection bit, long comments, empty folders) and the SoundFX releases
// (years after 1999, deep folders, merged groups of 99 members).
TEST_F(uaem_test, UaemFolderPacksEverySampleBackUnchanged)
{
    const std::vector<fs::path> archives = sample_archives();
    if (archives.empty())
        GTEST_SKIP() << "sample archives not present";
    for (const fs::path &original : archives) {
        SCOPED_TRACE(original.filename().string());
        const fs::path folder = scratch_ / "drive" / original.stem();
        const fs::path again = scratch_ / original.filename();
        tool_result extracted =
            run_tool({"extract", "-q", "--uaem", "-C", folder.string(), original.string()});
        ASSERT_EQ(extracted.status, 0) << extracted.err;
        tool_result packed = pack_folder(folder, again);
        ASSERT_EQ(packed.status, 0) << packed.err;
        EXPECT_EQ(packed.err, "");

        lzx_tool::archive_reader before(original.string()), after(again.string());
        ASSERT_TRUE(before.is_open() && after.is_open());
        std::map<std::string, const lzx_entry *> packed_members;
        for (const lzx_entry *e : after.entries())
            packed_members[e->name] = e;
        for (const lzx_entry *e : before.entries()) {
            SCOPED_TRACE(e->name);
            // A comment ends at its first NUL (one SoundFX member has
            // bytes of an older comment behind one).
            std::string comment = before.full_comment(*e);
            comment.resize(std::min(comment.size(), comment.find('\0')));
            // A folder's entry of bits ----rwed and no comment holds
            // nothing a folder does not; it comes back only when empty.
            const bool folder_entry = lzx_tool::names_folder(e->name);
            const auto found = packed_members.find(e->name);
            if (folder_entry && !lzx_tool::needs_uaem(e->attributes, comment) &&
                found == packed_members.end())
                continue;
            ASSERT_NE(found, packed_members.end());
            const lzx_entry &back = *found->second;
            EXPECT_EQ(back.attributes, e->attributes);
            EXPECT_EQ(date_text(back.date), date_text(e->date));
            EXPECT_EQ(after.full_comment(back), comment);
            if (!folder_entry) {
                lzx_tool::member_bytes was = before.read(*e), is = after.read(back);
                ASSERT_TRUE(was.ok && is.ok);
                EXPECT_EQ(is.data, was.data);
            }
        }
    }
}

// Names that would be lost, merged or misread on some host: each lands
// escaped, the same on every system, and only members whose bits or
// comment FS-UAE could not know get a metadata file.
TEST_F(uaem_test, UaemExtractEscapesNamesTheHostCannotHold)
{
    using lzx_test::stored;
    const uint32_t date = packed_date(2001, 2, 3, 4, 5, 6);
    auto with = [date](lzx_test::member m, uint8_t attributes, std::string comment = "") {
        m.attributes = attributes;
        m.comment = std::move(comment);
        m.date = date;
        return m;
    };
    const std::string archive = archive_file({
        with(stored("CON", "device"), 0x0F),
        with(stored("dir./a.uaem", "not metadata"), 0x0F),
        with(stored("x*y\\z", "wildcard"), 0x0F, "Say \xC4!"),
        with(stored("read only", "r"), LZX_ATTRIBUTE_READ),
        with(stored("empty /", ""), 0x0F),
    });
    tool_result r = run_tool({"extract", "--uaem", "-C", out_dir().string(), archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("written as"), std::string::npos) << r.out;
    const std::set<std::string> expected = {
        "CO%4e",  "dir%2e",   "dir%2e/a.uae%6d",     "x%2ay%5cz", "x%2ay%5cz.uaem",
        "read only", "read only.uaem", "empty%20",
    };
    EXPECT_EQ(names_under(out_dir()), expected);
    EXPECT_EQ(text_of_file(out_dir() / "x%2ay%5cz.uaem"),
              "----rwed 2001-02-03 04:05:06.00 Say \xC3\x84!\n");
    EXPECT_EQ(text_of_file(out_dir() / "read only.uaem"), "----r--- 2001-02-03 04:05:06.00 \n");
    EXPECT_EQ(read_file(out_dir() / "CO%4e"), bytes_of("device"));
}

// What each metadata file says goes into the archive, and the files
// themselves do not; a bad one is warned about and FS-UAE's defaults
// (----rwed, the file's date, no comment) stand.
TEST_F(uaem_test, UaemCreateTakesBitsDateAndCommentFromMetadataFiles)
{
    const fs::path top = scratch_ / "in" / "top";
    fs::create_directories(top / "sub");
    write_file(top / "a.txt", bytes_of("a"));
    write_file(top / "a.txt.uaem", bytes_of("hs--r--- 1999-05-06 07:08:09.10 hello \n"));
    write_file(top / "plain.txt", bytes_of("plain"));
    write_file(top / "bad.txt", bytes_of("bad"));
    write_file(top / "bad.txt.uaem", bytes_of("garbage\n"));
    write_file(top / "late.txt", bytes_of("late"));
    write_file(top / "late.txt.uaem", bytes_of("----rwed 2050-01-01 00:00:00.00 \n"));
    write_file(top / "feb.txt", bytes_of("feb"));
    write_file(top / "feb.txt.uaem", bytes_of("----rwed 2001-02-29 00:00:00.00 \n"));
    write_file(top / "orphan.uaem", bytes_of("hsparwed 1999-05-06 07:08:09.10 lost\n"));
    write_file(top / "sub.uaem", bytes_of("-------- 2000-01-01 00:00:00.00 folder note\n"));
    write_file(top / "sub" / "c%2a.txt", bytes_of("c"));
    const std::time_t moment = lzx_test::local_time(2010, 10, 10);
    for (const char *name : {"plain.txt", "bad.txt", "feb.txt"})
        lzx_test::set_modified(top / name, moment);

    const fs::path archive = scratch_ / "top.lzx";
    tool_result r = run_tool({"create", "-q", "--uaem", "--comment", "given", archive.string(),
                              "-C", top.parent_path().u8string(), "top"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("bad.txt.uaem: the protection bits"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("bad.txt.uaem: no date"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("late.txt.uaem: dated outside"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("feb.txt.uaem: the date is no day"), std::string::npos) << r.err;

    lzx_tool::archive_reader reader(archive.string());
    ASSERT_TRUE(reader.is_open());
    struct expected_member {
        uint8_t attributes;
        std::string date, comment;
    };
    const std::string file_date = date_text(packed_date(2010, 10, 10));
    const std::map<std::string, expected_member> expected = {
        {"top/a.txt",
         {LZX_ATTRIBUTE_HIDDEN | LZX_ATTRIBUTE_SCRIPT | LZX_ATTRIBUTE_READ, "1999-05-06 07:08:09",
          "hello "}},
        {"top/plain.txt", {0x0F, file_date, "given"}},
        {"top/bad.txt", {0x0F, file_date, ""}},
        {"top/late.txt", {0x0F, "2027-12-31 23:59:59", ""}},
        {"top/feb.txt", {0x0F, file_date, ""}},
        {"top/sub/", {0, "2000-01-01 00:00:00", "folder note"}},
        {"top/sub/c*.txt", {0x0F, "", "given"}},
    };
    std::set<std::string> names;
    for (const lzx_entry *e : reader.entries()) {
        SCOPED_TRACE(e->name);
        names.insert(e->name);
        const auto want = expected.find(e->name);
        ASSERT_NE(want, expected.end());
        EXPECT_EQ(e->attributes, want->second.attributes);
        if (!want->second.date.empty()) {
            EXPECT_EQ(date_text(e->date), want->second.date);
        }
        EXPECT_EQ(reader.full_comment(*e), want->second.comment);
    }
    EXPECT_EQ(names.size(), expected.size());
}

} // namespace
