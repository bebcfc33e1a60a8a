// The lzx tool on damaged archives, case by case: a cut archive must not
// list as sound, a damaged entry header must cost no other member, and
// --salvage must report
// every member and region, write only what its CRC proves (damaged
// members only when asked, under another name), and take the options the
// plain commands take.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive_builder.h"
#include "terminal_text.h"
#include "test_data.h"
#include "tool_run.h"

namespace lzx_test {
namespace {

namespace fs = std::filesystem;
using lzx_tool::escape_for_terminal;
using lzx_tool::utf8_of;

using salvage_tool_test = tool_test;

// ---- without --salvage ----

TEST_F(salvage_tool_test, CutArchiveIsNotListedAsSound)
{
    const auto group = encoded_group({{"g/a", text_of(300, 1)}, {"g/b", text_of(300, 2)}});
    const std::vector<member> alone = {stored("first", text_of(50, 3)),
                                       stored("last", text_of(80, 4))};
    const bytes stored_image = build_archive(alone).data;
    const archive_image grouped = build_archive(concat({stored("first", text_of(50, 3))}, group));
    // Cut right behind g/a's header: the group's carrier is gone.
    const bytes open_group(grouped.data.begin(), grouped.data.begin() + grouped.header_offsets[2]);
    const struct {
        const char *what;
        bytes image;
        const char *warning;
    } cases[] = {
        {"inside a stored member", bytes(stored_image.begin(), stored_image.end() - 30),
         "last: the archive is cut short: it holds 50 of the member's 80 bytes of packed data"},
        {"inside a group's stream", bytes(grouped.data.begin(), grouped.data.end() - 5),
         "g/b: the archive is cut short: it holds"},
        {"inside a merged group", open_group,
         "g/a: the archive is cut short: it ends inside the member's merged group, before the "
         "member that carries the group's packed data"},
    };
    for (const auto &c : cases) {
        const std::string archive = bytes_file(c.image);
        for (const char *command : {"list", "test"}) {
            const tool_result r = run_tool({command, archive});
            EXPECT_EQ(r.status, 1) << c.what << ": " << command;
            EXPECT_NE(r.err.find("lzx: " + archive + ": " + c.warning), std::string::npos)
                << c.what << ": " << command << "\n" << r.err;
        }
    }
    const tool_result sound = run_tool({"list", bytes_file(stored_image)});
    EXPECT_EQ(sound.status, 0);
    EXPECT_EQ(sound.err, "");
}

// One damaged entry header used to refuse the whole archive: now every
// command takes out each member whose own header verified, names the
// damaged entry or the bytes it had to skip where they lie, and exits 1.
TEST_F(salvage_tool_test, DamagedEntryHeaderNeverCostsTheOtherMembers)
{
    const std::vector<member> members = {stored("one", text_of(40, 5)), stored("two", "2"),
                                         stored("three", "3")};
    const archive_image sound = build_archive(members);
    const uint32_t second = sound.header_offsets[1], third = sound.header_offsets[2];
    bytes crc = sound.data, empty_name = sound.data;
    crc[third + 31 + 1] ^= 0x20;  // a letter of the name "three": stepped over by its sizes
    empty_name[second + 30] = 0;  // its sizes lead nowhere: skipped as a damaged region
    const bytes cut(sound.data.begin(), sound.data.begin() + third + 12);
    const std::string skipped_two = "damaged region: offsets " + std::to_string(second) +
                                    " to " + std::to_string(third - 1);
    const std::string skipped_cut = "damaged region: offsets " + std::to_string(third) + " to " +
                                    std::to_string(third + 11) + ", 12 bytes";
    const struct {
        const char *what;
        bytes image;
        std::vector<std::string> intact;
        std::string damage;  // on the error stream, for every command
        bool salvage_helps;  // whether the error stream points to --salvage
    } cases[] = {
        {"name fails its CRC", crc, {"one", "two"},
         "tHree: damaged: its entry header fails its CRC check", true},
        {"empty name", empty_name, {"one", "three"}, skipped_two, false},
        {"cut inside a header", cut, {"one", "two"}, skipped_cut, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = bytes_file(c.image);
        for (const char *command : {"list", "test", "extract", "cat"}) {
            SCOPED_TRACE(command);
            tool_test::remove_folder(out_dir());
            const bool extract = std::string(command) == "extract";
            const bool test = std::string(command) == "test"; // -v: every member named
            const tool_result r =
                extract ? run_tool({command, archive, "-C", out_dir().string()})
                : test  ? run_tool({command, "-v", archive})
                        : run_tool({command, archive});
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find("lzx: " + archive + ": " + c.damage), std::string::npos)
                << r.err;
            EXPECT_EQ(r.err.find("--salvage") != std::string::npos, c.salvage_helps) << r.err;
            for (const std::string &name : c.intact) {
                if (std::string(command) == "list") {
                    EXPECT_NE(r.out.find("  " + name + "\n"), std::string::npos) << r.out;
                } else if (std::string(command) == "test") {
                    EXPECT_NE(r.out.find(name + ": ok\n"), std::string::npos) << r.out;
                } else if (extract) {
                    EXPECT_TRUE(fs::exists(out_dir() / name)) << name;
                }
            }
        }
        const tool_result cat = run_tool({"cat", archive, "one"});
        const bytes one = text_of(40, 5);
        EXPECT_EQ(cat.out, std::string(one.begin(), one.end()));
    }
    // Nothing of the damaged entry is written, and the summary counts it.
    tool_test::remove_folder(out_dir());
    const tool_result r = run_tool({"extract", bytes_file(crc), "-C", out_dir().string()});
    EXPECT_FALSE(fs::exists(out_dir() / "tHree"));
    EXPECT_NE(r.out.find("3 members: 2 extracted, 0 skipped, 1 failed\n"), std::string::npos)
        << r.out;
    const tool_result listed = run_tool({"list", bytes_file(empty_name)});
    EXPECT_NE(listed.out.find("2 members\n"), std::string::npos) << listed.out;
}

// ---- --salvage ----

// Seven members and each outcome: "two" has a changed name length (its
// sizes lead nowhere: a damaged region, and "three" is found past it),
// "four" a changed comment (stepped over by its sizes, unverified, but its
// bytes match its data CRC), and the group's stream a changed byte in the
// part that holds g/c.
struct damaged_fixture {
    archive_image sound;
    bytes image;
};

damaged_fixture damaged_archive()
{
    std::vector<member> members = {stored("one", text_of(100, 11)), stored("two", text_of(100, 12)),
                                   stored("three", text_of(100, 13)),
                                   stored("four", text_of(50, 14))};
    members[3].comment = "a comment";
    const auto group = encoded_group(
        {{"g/a", text_of(300, 15)}, {"g/b", text_of(400, 16)}, {"g/c", noise_of(2000, 17)}});
    damaged_fixture f{build_archive(concat(members, group)), {}};
    f.image = f.sound.data;
    f.image[f.sound.header_offsets[1] + 30] ^= 0x40;
    f.image[f.sound.header_offsets[3] + 31 + 4 + 2] ^= 0x01;
    f.image[f.image.size() - 100] ^= 0x10;
    return f;
}

TEST_F(salvage_tool_test, SalvageReportsEveryMemberAndDamagedRegion)
{
    const damaged_fixture f = damaged_archive();
    const std::string archive = bytes_file(f.image);
    const tool_result r = run_tool({"test", "--salvage", "-v", archive});
    EXPECT_EQ(r.status, 1);
    const uint32_t region = f.sound.header_offsets[1], region_end = f.sound.header_offsets[2];
    const std::string where = "offsets " + std::to_string(region) + " to " +
                              std::to_string(region_end - 1) + ", " +
                              std::to_string(region_end - region) + " bytes";
    // Its name as the damaged header has it: "two" and 64 bytes behind it.
    const uint32_t two = f.sound.header_offsets[1] + 31;
    const std::string lost = escape_for_terminal(
        utf8_of(std::string(f.image.begin() + two, f.image.begin() + two + 3 + 64)));
    EXPECT_EQ(r.out,
              "one: ok\n" + lost + ": lost: its entry header is damaged and its sizes lead to no header that "
              "verifies (the name is as the damaged header has it)\n"
              "damaged region: " + where + "\n"
              "three: recovered: found past damaged bytes; its CRC verifies\n"
              "four: recovered: its entry header fails its CRC check, but its bytes, read with "
              "the sizes it gives, match the data CRC it gives; name and attributes unverified\n"
              "g/a: ok\n"
              "g/b: ok\n"
              "g/c: damaged: its bytes fail their CRC check: its merged group's packed data is "
              "damaged\n"
              "7 members: 3 ok, 2 recovered, 1 damaged, 1 lost, 0 too large; 1 damaged region\n");
    EXPECT_NE(r.err.find("lzx: " + archive + ": damaged region: " + where), std::string::npos);
    EXPECT_NE(r.err.find("lzx: " + archive + ": g/c: damaged: "), std::string::npos);

    // A sound archive: all ok, exit 0, as without --salvage.
    const tool_result sound = run_tool({"test", "--salvage", bytes_file(f.sound.data, "s.lzx")});
    EXPECT_EQ(sound.status, 0) << sound.err;
    EXPECT_EQ(sound.err, "");
    EXPECT_NE(sound.out.find("7 members: 7 ok, 0 recovered, 0 damaged, 0 lost, 0 too large; "
                             "0 damaged regions\n"),
              std::string::npos)
        << sound.out;
}

// Without --salvage the same archive gives every member whose own header
// verified and whose bytes verify as lzx_extract checks them: "one",
// "three" found past the damaged region, and g/a and g/b, whose group
// stream gives its full length; "four", behind a damaged header, is named
// and left to --salvage, as is g/c, which fails its CRC.
TEST_F(salvage_tool_test, WithoutSalvageOnlyMembersClearOfTheDamageComeOut)
{
    const damaged_fixture f = damaged_archive();
    const std::string archive = bytes_file(f.image);
    tool_result r = run_tool({"extract", archive, "-C", out_dir().string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(out_dir() / "one"), text_of(100, 11));
    EXPECT_EQ(read_file(out_dir() / "three"), text_of(100, 13));
    EXPECT_EQ(read_file(out_dir() / "g/a"), text_of(300, 15));
    EXPECT_EQ(read_file(out_dir() / "g/b"), text_of(400, 16));
    size_t files = 0;
    for (const auto &item : fs::recursive_directory_iterator(out_dir()))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4u) << "nothing unverified is written";
    EXPECT_NE(r.out.find("7 members: 4 extracted, 0 skipped, 3 failed; 1 damaged region\n"),
              std::string::npos)
        << r.out;
    for (const char *said : {": damaged region: offsets ", ": four: damaged: its entry header",
                             ": g/c: damaged data: CRC mismatch",
                             ": 'lzx test --salvage' and 'lzx extract --salvage' look further"})
        EXPECT_NE(r.err.find("lzx: " + archive + said), std::string::npos) << said << "\n" << r.err;

    // The listing shows what verified, in order; the rest on the error stream.
    r = run_tool({"list", archive});
    EXPECT_EQ(r.status, 1);
    size_t at = 0;
    for (const char *name : {"  one\n", "  three\n", "  g/a\n", "  g/b\n", "  g/c\n"}) {
        const size_t found = r.out.find(name, at);
        EXPECT_NE(found, std::string::npos) << name << "\n" << r.out;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(r.out.find("four"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("5 members\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(": four: damaged: "), std::string::npos) << r.err;
}

TEST_F(salvage_tool_test, SalvageWritesOnlyVerifiedMembersUnlessAskedToKeepDamaged)
{
    const damaged_fixture f = damaged_archive();
    const std::string archive = bytes_file(f.image);
    const fs::path plain = out_dir() / "plain", kept = out_dir() / "kept";
    tool_result r = run_tool({"extract", "--salvage", archive, "-C", plain.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(plain / "one"), text_of(100, 11));
    EXPECT_EQ(read_file(plain / "three"), text_of(100, 13));
    EXPECT_EQ(read_file(plain / "g/a"), text_of(300, 15));
    EXPECT_EQ(read_file(plain / "g/b"), text_of(400, 16));
    EXPECT_EQ(read_file(plain / "four"), text_of(50, 14)) << "its data CRC proves it";
    size_t files = 0;
    for (const auto &item : fs::recursive_directory_iterator(plain))
        files += item.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 5u) << "nothing unverified is written";
    EXPECT_NE(r.out.find("g/c: damaged: its bytes fail their CRC check: its merged group's "
                         "packed data is damaged; not written (--keep-damaged writes it as "
                         "NAME.damaged)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("7 members: 3 ok, 2 recovered, 1 damaged, 1 lost, 0 too large; "
                         "5 extracted, 0 skipped, 0 failed; 1 damaged region\n"),
              std::string::npos)
        << r.out;

    r = run_tool({"extract", "--salvage", "--keep-damaged", archive, "-C", kept.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(kept / "g/c.damaged").size(), 2000u);
    EXPECT_NE(read_file(kept / "g/c.damaged"), noise_of(2000, 17));
    EXPECT_FALSE(fs::exists(kept / "g/c"));
    EXPECT_NE(r.out.find("g/c: damaged: its bytes fail their CRC check: its merged group's "
                         "packed data is damaged; written as " + kept.string() + "/g/c.damaged"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("6 extracted, 0 skipped, 0 failed"), std::string::npos) << r.out;

    // --keep-damaged belongs to --salvage; --salvage to test and extract.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"extract", "--keep-damaged", archive},
          {"list", "--salvage", archive}, {"cat", "--salvage", archive},
          {"test", "--salvage", "--keep-damaged", archive}}) {
        r = run_tool(args);
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1];
        EXPECT_EQ(r.out, "");
    }
}

// One flipped bit in a member's name made its header fail, and with it
// the whole member, though its bytes were intact. --salvage reads them
// with the sizes the header gives and takes the member out when they match
// the data CRC it gives, saying that the name and attributes are
// unverified; alone or first in a merged group, as the packer puts a
// large executable.
TEST_F(salvage_tool_test, FlippedNameBitCostsNoIntactMemberUnderSalvage)
{
    const auto group = encoded_group({{"c/prog", noise_of(3000, 21)}, {"c/lib", text_of(500, 22)}});
    const archive_image alone = build_archive({stored("prog", noise_of(3000, 23)),
                                               stored("readme", text_of(80, 24))});
    const archive_image merged = build_archive(concat(group, {stored("readme", text_of(80, 24))}));
    bytes lone = alone.data, first = merged.data;
    lone[alone.header_offsets[0] + 31] ^= 0x01;    // 'p' -> 'q'
    first[merged.header_offsets[0] + 31] ^= 0x01;  // 'c' -> 'b'
    bytes changed_crc = lone;
    changed_crc[alone.header_offsets[0] + 22] ^= 0x01; // the data CRC it gives, too
    const struct {
        const char *what;
        bytes image;
        const char *name; // as the changed header has it
        bytes content;    // empty: not proved, not written
    } cases[] = {
        {"alone", lone, "qrog", noise_of(3000, 23)},
        {"first in a merged group", first, "b/prog", noise_of(3000, 21)},
        {"its data CRC changed too", changed_crc, "qrog", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = bytes_file(c.image);
        tool_test::remove_folder(out_dir());
        tool_result r = run_tool({"extract", archive, "-C", out_dir().string()});
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(fs::exists(out_dir() / c.name)) << "not without --salvage";
        EXPECT_EQ(read_file(out_dir() / "readme"), text_of(80, 24));
        EXPECT_NE(r.err.find("'lzx extract --salvage'"), std::string::npos) << r.err;

        r = run_tool({"extract", "--salvage", archive, "-C", out_dir().string()});
        EXPECT_EQ(r.status, 1) << "the archive is damaged all the same";
        if (c.content.empty()) {
            EXPECT_FALSE(fs::exists(out_dir() / c.name));
            EXPECT_NE(r.out.find(std::string(c.name) + ": damaged: "), std::string::npos) << r.out;
        } else {
            EXPECT_EQ(read_file(out_dir() / c.name), c.content);
            EXPECT_NE(r.out.find(std::string(c.name) + ": recovered: its entry header fails its "
                                                       "CRC check, but its bytes"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("; name and attributes unverified\n"), std::string::npos)
                << r.out;
        }
    }

    // A changed byte that gives another member's name: the member whose
    // header verified keeps its name and file; the other is not written.
    const archive_image two = build_archive({stored("file1", text_of(60, 25)),
                                             stored("file0", text_of(70, 26))});
    bytes renamed = two.data;
    renamed[two.header_offsets[0] + 31 + 4] ^= 0x01; // '1' -> '0'
    tool_test::remove_folder(out_dir());
    const tool_result r =
        run_tool({"extract", "--salvage", bytes_file(renamed), "-C", out_dir().string()});
    EXPECT_EQ(read_file(out_dir() / "file0"), text_of(70, 26));
    EXPECT_FALSE(fs::exists(out_dir() / "file0 (2)"));
    EXPECT_NE(r.out.find("; name and attributes unverified; name clash: the member of this name "
                         "reached from header to header is taken, not this one\n"),
              std::string::npos)
        << r.out;
}

TEST_F(salvage_tool_test, SalvageTakesTheOptionsThePlainCommandsTake)
{
    const damaged_fixture f = damaged_archive();
    const std::string archive = bytes_file(f.image);
    const std::string out = out_dir().string();

    // Patterns, -x, the player's lookup, and an argument that matches nothing.
    tool_result r = run_tool({"test", "--salvage", "-v", archive, "g/*", "-x", "g/b", "ONE", "nine"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("g/b"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("one: ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("g/a: ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("damaged region: "), std::string::npos) << "regions always shown";
    EXPECT_NE(r.out.find("3 members: 2 ok, 0 recovered, 1 damaged, 0 lost"), std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("lzx: " + archive + ": nine: no such member"), std::string::npos);

    // One member asked for alone.
    r = run_tool({"extract", "--salvage", archive, "G\\A", "-C", out, "-v"});
    EXPECT_EQ(r.status, 1) << "the archive is damaged";
    EXPECT_EQ(read_file(out_dir() / "g/a"), text_of(300, 15));
    EXPECT_FALSE(fs::exists(out_dir() / "one"));

    // An existing file: refused, skipped with -n, replaced with -f.
    write_file(out_dir() / "one", to_bytes("mine"));
    r = run_tool({"extract", "--salvage", archive, "one", "-C", out});
    EXPECT_NE(r.err.find("one: not overwritten"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(out_dir() / "one"), to_bytes("mine"));
    r = run_tool({"extract", "--salvage", "-n", "-v", archive, "one", "-C", out});
    EXPECT_NE(r.out.find(out + "/one (skipped: it exists)\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(out_dir() / "one"), to_bytes("mine"));
    r = run_tool({"extract", "--salvage", "-f", "-v", archive, "one", "-C", out});
    EXPECT_NE(r.out.find(out + "/one\n"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(out_dir() / "one"), text_of(100, 11));

    // -q: nothing on standard output, the damage on standard error.
    r = run_tool({"test", "-q", "--salvage", archive});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("damaged region"), std::string::npos);

    // --max-size: the group (2700 bytes) and the larger members refused.
    r = run_tool({"test", "--salvage", "-v", "--max-size", "100", archive});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("one: ok\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("g/a: FAILED: too large: 300 bytes, more than the limit of 100 "
                         "(--max-size changes it)"),
              std::string::npos)
        << r.out;
}

// A stored member that is itself an archive, one bit of its packed size
// flipped: the search found the inner archive's headers, and its
// readme.txt was written as recovered in place of the outer one. Headers
// inside the data the damaged entry claims are said to be so, and never
// displace a member of the same name reached from header to header.
TEST_F(salvage_tool_test, ArchiveStoredInADamagedMemberNeverDisplacesItsMembers)
{
    const bytes inner =
        build_archive({stored("readme.txt", "inner text"), stored("inner.mod", "inner mod")}).data;
    const archive_image outer = build_archive({stored("pack.lzx", inner),
                                               stored("readme.txt", "outer text")});
    const std::string out = out_dir().string();
    for (const int bit : {0, 3}) { // the claimed size one and eight bytes off
        SCOPED_TRACE(bit);
        bytes image = outer.data;
        image[outer.header_offsets[0] + 6] ^= static_cast<uint8_t>(1u << bit);
        const std::string archive = bytes_file(image);
        tool_test::remove_folder(out_dir());

        const tool_result r = run_tool({"extract", "--salvage", archive, "-C", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(out_dir() / "readme.txt"), to_bytes("outer text"));
        EXPECT_NE(r.out.find("readme.txt: recovered: found inside the packed data a damaged "
                             "entry claims, so it may be a member of an archive stored in that "
                             "member; its CRC verifies; name clash: the member of this name "
                             "reached from header to header is taken, not this one\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.err.find("lzx: " + archive + ": readme.txt: name clash: "), std::string::npos)
            << r.err;
        // No clash, but said to be perhaps another archive's.
        EXPECT_NE(r.out.find("inner.mod: recovered: found inside the packed data a damaged "
                             "entry claims"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.err.find("not overwritten"), std::string::npos) << r.err;
    }
}

TEST_F(salvage_tool_test, SalvageRefusesNamesThatLeaveTheFolderAndEscapesWhatItPrints)
{
    std::vector<member> members = {stored("../evil", "x"), stored("ok\x1B[2J", "y"),
                                   stored("bell\x07", "z")};
    members[2].comment = "c";
    archive_image sound = build_archive(members);
    sound.data[sound.header_offsets[2] + 31 + 5] ^= 0x01; // the comment: damaged header,
    sound.data[sound.header_offsets[2] + 22] ^= 0x01;     // and its data CRC: damaged bytes
    const std::string archive = bytes_file(sound.data);
    fs::create_directories(out_dir() / "deep");
    const tool_result r = run_tool({"extract", "--salvage", "--keep-damaged", archive, "-C",
                                    (out_dir() / "deep").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(out_dir() / "evil"));
    EXPECT_NE(r.err.find("../evil: refused"), std::string::npos) << r.err;
#ifdef _WIN32 // control characters become '_' in Windows names
    EXPECT_TRUE(fs::exists(out_dir() / "deep/ok_[2J"));
    EXPECT_TRUE(fs::exists(out_dir() / "deep/bell_.damaged"));
#else
    EXPECT_TRUE(fs::exists(out_dir() / "deep/ok\x1B[2J"));
    EXPECT_TRUE(fs::exists(out_dir() / "deep/bell\x07.damaged"));
#endif
    for (const std::string *text : {&r.out, &r.err}) {
        EXPECT_EQ(text->find('\x1B'), std::string::npos) << *text;
        EXPECT_EQ(text->find('\x07'), std::string::npos) << *text;
    }
    EXPECT_NE(r.out.find("bell\\x07: damaged: "), std::string::npos) << r.out;
}

TEST_F(salvage_tool_test, HelpShowsSalvageExamples)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"test", "--help"}, {"x", "--help"}}) {
        const tool_result r = run_tool(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("lzx extract --salvage -C out damaged.lzx"), std::string::npos)
            << r.out;
    }
    EXPECT_NE(run_tool({"x", "--help"}).out.find("--keep-damaged"), std::string::npos);
    EXPECT_EQ(run_tool({"list", "--help"}).out.find("--salvage"), std::string::npos);
}

} // namespace
} // namespace lzx_test
