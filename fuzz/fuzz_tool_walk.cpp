// Fuzzes the lzx tool's own path through an archive: the walk list, test,
// extract and cat take by default (member_walk.h), and the commands
// themselves as a user runs them, over the input written to a file (the
// tool reads files). As in fuzz_archive, every header CRC is rewritten
// along the walk unless bit 0 of archive header byte 4 is set, so that
// changed fields get past the CRC; with the bit set the CRCs stay as the
// mutation left them, which is the damage the walk must step past.
//
// What must hold whatever the bytes: a member the walk reads is sound and
// its bytes match its size and data CRC; where lzx_open accepts the
// archive, the walk finds the same entries, every one sound, no damage,
// and reads each member as lzx_open's catalogue has it read (the same
// outcome, the same bytes); where the walk cannot open the file, neither
// can lzx_open. The commands exit with 0, 1 or 2, and with 0 only when
// the walk found no damage. Limits are small, so that claims of large
// members cost nothing.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive_input.h"
#include "archive_reader.h"
#include "file_tables.h"
#include "member_walk.h"
#include "tool.h"

namespace {

constexpr uint32_t LIMIT = 1u << 20;  // --max-size
constexpr uint32_t TOTAL = 4u << 20;  // --max-total

namespace fs = std::filesystem;

// A folder of this process's own, made once and removed at exit.
const fs::path &scratch()
{
    static const fs::path folder = [] {
        std::string name = (fs::temp_directory_path() / "fuzz_tool_walk.XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr)
            std::abort();
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return fs::path(name);
    }();
    return folder;
}

struct read_result {
    bool ok;
    std::vector<uint8_t> data;
};

// The walk's own promises, and what it read of each member (up to the
// first member the total stops).
std::vector<read_result> walk_members(const std::string &path, bool &opened, bool &damaged)
{
    lzx_tool::member_walk walk(path, LIMIT);
    walk.limit_total(TOTAL);
    opened = walk.is_open();
    damaged = opened && walk.damaged();
    std::vector<read_result> results;
    for (size_t i = 0; opened && i < walk.count(); i++) {
        lzx_tool::member_bytes m = walk.read(i);
        if (walk.total_spent())
            break;
        const lzx_salvage_fields &e = walk.fields(i);
        if (m.ok && (walk.state(i) != lzx_tool::entry_state::sound ||
                     m.data.size() != e.unpacked_size ||
                     lzx_crc32(m.data.data(), static_cast<uint32_t>(m.data.size()), 0) !=
                         e.data_crc))
            std::abort(); // read as intact without proof
        if (!walk.verified(i) && walk.state(i) == lzx_tool::entry_state::sound)
            std::abort();
        results.push_back({m.ok, std::move(m.data)});
    }
    return results;
}

// Where lzx_open accepts the archive, the walk must read it the same way.
void compare_with_plain(const std::string &path, bool opened, bool damaged,
                        const std::vector<read_result> &walked)
{
    lzx_tool::archive_reader plain(path, LIMIT);
    if (!plain.is_open())
        return;
    if (!opened || damaged)
        std::abort();
    plain.limit_total(TOTAL);
    const std::vector<const lzx_entry *> entries = plain.entries();
    lzx_tool::member_walk walk(path, LIMIT);
    if (entries.size() != walk.count())
        std::abort();
    for (size_t i = 0; i < entries.size(); i++) {
        if (entries[i]->header_offset != walk.fields(i).header_offset ||
            entries[i]->group_offset != walk.fields(i).group_offset ||
            walk.state(i) != lzx_tool::entry_state::sound)
            std::abort();
        if (i >= walked.size())
            continue;
        lzx_tool::member_bytes m = plain.read(*entries[i]);
        if (plain.total_spent())
            break;
        if (m.ok != walked[i].ok || (m.ok && m.data != walked[i].data))
            std::abort();
    }
}

int run(const std::vector<std::string> &args)
{
    std::ostringstream out, err;
    const int status = lzx_tool::run(args, out, err);
    if (status < 0 || status > 2)
        std::abort();
    return status;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    if (size <= lzx_test::HARNESS_FLAGS || (bytes[lzx_test::HARNESS_FLAGS] & 1u) == 0)
        lzx_test::repair_header_crcs(bytes);
    const std::string path = (scratch() / "a.lzx").string();
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char *>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        if (!file)
            std::abort();
    }
    if (lzx_init(&lzx_tool::file_io, &lzx_tool::heap_mem) != LZX_OK)
        std::abort();

    bool opened = false, damaged = false;
    const std::vector<read_result> walked = walk_members(path, opened, damaged);
    compare_with_plain(path, opened, damaged, walked);

    const std::string limit = std::to_string(LIMIT), total = std::to_string(TOTAL);
    const fs::path out = scratch() / "out";
    const int statuses[] = {
        run({"list", path}),
        run({"test", path, "--max-size", limit, "--max-total", total}),
        run({"extract", "-q", path, "-C", out.string(), "--max-size", limit, "--max-total",
             total}),
    };
    std::error_code ignored;
    fs::remove_all(out, ignored);
    for (int status : statuses) {
        if (status == 0 && (!opened || damaged))
            std::abort(); // a damaged archive passed for a sound one
        if (status == 2 && opened)
            std::abort(); // once the walk opens, nothing refuses the archive whole
    }
    return 0;
}
