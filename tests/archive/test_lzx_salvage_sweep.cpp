// The lzx tool on damaged archives, over a table of damage: archives from
// the writer and the packer (stored and normal members, merged groups,
// comments) and the sample, cut at many lengths and with single bytes
// changed in every header, name and comment and across the packed data
// (tests/support/damaged_archives.h says which members stay recoverable).
// For each damaged copy, run in-process:
//   - `extract --salvage` writes every recoverable member byte-exact, and
//     nothing else but the members' own bytes under their own names;
//   - `extract --salvage`, and plain `test`, never exit 0 on a copy that
//     can be told from a sound archive, and plain `list` never on one cut
//     short or with a damaged header. (A cut right behind a member that
//     closes its group leaves a sound archive of fewer members; a change
//     in the spare bits that end a stream changes no member.)
// The recovery rate (members written byte-exact / members recoverable) is
// printed with plain `extract`'s rate on the same copies.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "counting_mem.h"
#include "damaged_archives.h"
#include "memory_io.h"
#include "terminal_text.h"
#include "tool_run.h"
#include "writer_archive.h"

namespace lzx_test {
namespace {

namespace fs = std::filesystem;

struct sweep_tally {
    uint64_t copies = 0;
    uint64_t recoverable = 0;
    uint64_t salvaged = 0; // of the recoverable, written byte-exact by extract --salvage
    uint64_t plain = 0;    // ... by plain extract

    void add(const sweep_tally &t)
    {
        copies += t.copies;
        recoverable += t.recoverable;
        salvaged += t.salvaged;
        plain += t.plain;
    }
};

void print_rates(const std::string &what, const sweep_tally &t)
{
    auto percent = [&](uint64_t n) { return 100.0 * double(n) / double(t.recoverable); };
    std::printf("%s: %llu damaged copies; extract --salvage wrote %llu of %llu recoverable "
                "members (%.1f%%), plain extract %llu (%.1f%%)\n",
                what.c_str(), static_cast<unsigned long long>(t.copies),
                static_cast<unsigned long long>(t.salvaged),
                static_cast<unsigned long long>(t.recoverable), percent(t.salvaged),
                static_cast<unsigned long long>(t.plain), percent(t.plain));
}

std::string path_of(const original_member &m) { return extracted_name(m.name); }

bool names_folder(const original_member &m) { return !m.name.empty() && m.name.back() == '/'; }

// Whether `m` came out under `folder` whole: its folder, or its bytes.
bool came_out(const original_member &m, const fs::path &folder)
{
    const fs::path path = folder / path_of(m);
    if (names_folder(m))
        return fs::is_directory(path);
    return fs::is_regular_file(path) && read_file(path) == m.content;
}

// A cut right behind a member that is not inside an open merged group
// leaves a sound archive of the members before it.
bool leaves_sound_archive(const sound_archive &a, const damage &d)
{
    if (d.kind == damage::packed)
        return contents_unchanged(a, d.image);
    if (d.kind != damage::cut)
        return false;
    if (d.from == 10)
        return true;
    for (const original_member &m : a.members) {
        if (d.from == m.data_offset + m.packed_size && (!m.merged || m.packed_size != 0))
            return true;
    }
    return false;
}

class salvage_sweep : public tool_test {
protected:
    // The sound archives are made and described through the library set
    // up with memory_io; the tool sets it up with files as it runs.
    void SetUp() override
    {
        tool_test::SetUp();
        ASSERT_EQ(lzx_init(&memory_io, &counting_mem), LZX_OK);
    }

    // Everything under `folder` is some member's own bytes under its own
    // name, or a folder on the way to one. A member behind a damaged
    // header may come out under the name that header gives, when the run
    // said its name was unverified: its bytes are still some member's own.
    void expect_only_members(const sound_archive &a, const fs::path &folder,
                             const std::string &said, const std::string &label)
    {
        const bool names_unverified =
            said.find("; name and attributes unverified") != std::string::npos;
        for (const auto &item : fs::recursive_directory_iterator(folder)) {
            const std::string relative = fs::relative(item.path(), folder).generic_string();
            bool known = false;
            for (const original_member &m : a.members) {
                const std::string name = path_of(m);
                const bool own_bytes =
                    item.is_regular_file() && read_file(item.path()) == m.content;
                known = known || (item.is_directory() && (name + "/").rfind(relative + "/", 0) == 0) ||
                        (own_bytes && (name == relative || names_unverified)) ||
                        (item.is_directory() && names_unverified);
            }
            EXPECT_TRUE(known) << label << ": " << relative << " written, unverified";
        }
    }

    void check_copy(const sound_archive &a, const damage &d, sweep_tally &t)
    {
        const std::string archive = bytes_file(d.image, "damaged.lzx");
        const fs::path salvaged = scratch_ / "salvaged", plain = scratch_ / "plain";
        remove_folder(salvaged);
        remove_folder(plain);
        const tool_result salvage =
            run_tool({"extract", "--salvage", "-C", salvaged.string(), archive});
        run_tool({"extract", "-q", "-C", plain.string(), archive});

        const std::vector<bool> recoverable = recoverable_members(a, d);
        for (size_t i = 0; i < a.members.size(); i++) {
            if (!recoverable[i])
                continue;
            const bool written = came_out(a.members[i], salvaged);
            EXPECT_TRUE(written) << d.label << ": " << a.members[i].name
                                 << " is recoverable but was not written\n" << salvage.err;
            t.recoverable++;
            t.salvaged += written;
            t.plain += came_out(a.members[i], plain);
        }
        expect_only_members(a, salvaged, salvage.out, d.label);
        t.copies++;

        if (leaves_sound_archive(a, d))
            return;
        EXPECT_NE(salvage.status, 0) << d.label;
        EXPECT_NE(run_tool({"test", "-q", archive}).status, 0) << d.label;
        if (d.kind != damage::packed) {
            EXPECT_NE(run_tool({"list", archive}).status, 0) << d.label;
        }
    }

    sweep_tally sweep(const sound_archive &a, const damage_steps &steps)
    {
        sweep_tally t;
        EXPECT_FALSE(a.members.empty()) << a.what;
        for (const damage &d : damage_table(a, steps)) {
            check_copy(a, d, t);
            if (HasFailure())
                break; // one copy's failures say enough
        }
        print_rates(a.what, t);
        return t;
    }
};

TEST_F(salvage_sweep, DamagedArchivesGiveEveryIntactMemberAndNeverPassForSound)
{
    std::vector<sound_archive> archives = {describe("writer archive", writer_archive()),
                                           describe("packer archive", builder_archive())};
    std::ifstream sample(std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx",
                         std::ios::binary);
    bytes image((std::istreambuf_iterator<char>(sample)), std::istreambuf_iterator<char>());
    if (!image.empty())
        archives.push_back(describe("sample", image));

    // Each run of the tool writes files, so the table is thinner than the
    // library's: cuts every few bytes and next to every entry's edges,
    // header bytes once each (in the sanitizer build and under Wine, many
    // times slower, every fifth, from a start that moves from member to
    // member), the packed data every few bytes.
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    const damage_steps steps{13, 5, false, 23};
#else
    const damage_steps steps{7, 1, false, 11};
#endif
    sweep_tally total;
    for (const sound_archive &a : archives) {
        total.add(sweep(a, steps));
        ASSERT_FALSE(HasFailure());
    }
    print_rates("whole sweep", total);
    EXPECT_EQ(total.salvaged, total.recoverable);
    RecordProperty("recoverable", std::to_string(total.recoverable));
    RecordProperty("salvaged", std::to_string(total.salvaged));
    RecordProperty("plain", std::to_string(total.plain));
}

} // namespace
} // namespace lzx_test
