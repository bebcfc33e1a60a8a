// Archives of real files packed by the writer; see repack.h.
#include "repack.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "lzx.h"
#include "lzx_codec.h"
#include "lzx_encoder.h"
#include "lzx_writer.h"
#include "memory_io.h"

namespace lzx_bench {
namespace {

namespace fs = std::filesystem;
using bytes = std::vector<uint8_t>;

// Reads the whole file into a byte vector; a file that cannot be opened gives an empty stream and
// so an empty vector.
bytes read_bytes(const fs::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The writer's sink: appends each chunk to the vector at `context` and reports all `count` bytes
// as taken.
uint32_t collect(void *context, const void *data, uint32_t count)
{
    auto &out = *static_cast<bytes *>(context);
    const auto *p = static_cast<const uint8_t *>(data);
    out.insert(out.end(), p, p + count);
    return count;
}

// Whether `archive` holds exactly `files`, each verified; in any order,
// since members without data wait for the merged group before them.
bool reads_back(const bytes &archive, std::vector<member_file> files)
{
    std::vector<member_file> back = members_of_archive_bytes(archive);
    auto by_name = [](const member_file &a, const member_file &b) { return a.name < b.name; };
    // Sorting both lists by name makes the comparison independent of member order; `files` is
    // taken by value, so the caller's order is untouched.
    std::sort(back.begin(), back.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    if (back.size() != files.size())
        return false;
    for (size_t i = 0; i < files.size(); i++)
        if (back[i].name != files[i].name || back[i].bytes != files[i].bytes)
            return false;
    return true;
}

} // namespace

// Opens the archive from memory and extracts every entry by name; on the first failed extraction
// the list is cleared, so a caller gets either every member or none.
std::vector<member_file> members_of_archive_bytes(const bytes &archive_bytes)
{
    std::vector<member_file> members;
    lzx_test::memory_stream stream(archive_bytes);
    lzx_archive *archive = nullptr;
    if (lzx_open(stream.source(), &archive) != LZX_OK)
        return members;
    for (const lzx_entry *e = archive->first_entry; e != nullptr; e = e->next) {
        member_file m{e->name, e->date, e->attributes, bytes(e->unpacked_size + 1)};
        uint32_t size = 0;
        if (lzx_extract(archive, e->name, m.bytes.data(), &size, nullptr) != LZX_OK) {
            members.clear();
            break;
        }
        // Cuts the buffer down to the size lzx_extract reports.
        m.bytes.resize(size);
        members.push_back(std::move(m));
    }
    // Reached whether or not an extraction failed, so the opened archive is always closed.
    lzx_close(archive);
    return members;
}

std::vector<member_file> members_of_archive(const std::string &path)
{
    return members_of_archive_bytes(read_bytes(path));
}

std::vector<member_file> executable_tree(uint32_t count, uint32_t smallest, uint32_t largest)
{
    std::vector<fs::path> found;
    // Errors while walking a root end that root's walk quietly; the other root is still searched.
    for (const char *root : {"/usr/bin", "/usr/lib"}) {
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            error), end;
        for (; !error && it != end; it.increment(error)) {
            std::error_code ignored;
            // Symlinks and non-regular files are skipped, as are files whose size cannot be read
            // or lies outside the bounds.
            if (it->is_symlink(ignored) || !it->is_regular_file(ignored))
                continue;
            const uintmax_t size = it->file_size(ignored);
            if (ignored || size < smallest || size > largest)
                continue;
            char magic[4] = {};
            std::ifstream file(it->path(), std::ios::binary);
            if (file.read(magic, 4) && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' &&
                magic[3] == 'F')
                found.push_back(it->path());
        }
    }
    // Sorting makes the pick depend only on the set of paths found, not on directory order.
    std::sort(found.begin(), found.end());
    std::vector<member_file> tree;
    const size_t take = std::min<size_t>(count, found.size());
    for (size_t i = 0; i < take; i++) {
        // Index i * found.size() / take spreads the picks evenly: with 600 files found and 150
        // wanted, the indices are 0, 4, 8, ... 596. With fewer found than `count`, every file is
        // taken.
        const fs::path &path = found[i * found.size() / take];
        std::string name = path.relative_path().string();
        // Slashes become underscores, so every path is one name inside "tree/", cut to 200
        // characters.
        std::replace(name.begin(), name.end(), '/', '_');
        tree.push_back({"tree/" + name.substr(0, 200), 0, 0x0f, read_bytes(path)});
    }
    return tree;
}

uint64_t archive_size(const std::vector<member_file> &files, int32_t level)
{
    bytes archive;
    const lzx_sink sink{collect, &archive};
    const lzx_writer_options options{level, 0, 1, 0, 0};
    lzx_writer *writer = nullptr;
    if (lzx_writer_open(&sink, &options, &writer) != LZX_OK)
        return 0;
    bool ok = true;
    for (const member_file &f : files) {
        const lzx_member member{f.name.c_str(), nullptr, f.date, f.attributes};
        // The && stops further adds after the first failure.
        ok = ok && lzx_writer_add(writer, &member, f.bytes.data(),
                                  static_cast<uint32_t>(f.bytes.size())) == LZX_OK;
    }
    ok = ok && lzx_writer_finish(writer) == LZX_OK;
    lzx_writer_close(writer);
    // Any failure while writing or reading back gives 0, which ratio() and the printed tables then
    // show.
    if (!ok || !reads_back(archive, files)) {
        std::fprintf(stderr, "level %d: the archive does not give its members back\n", level);
        return 0;
    }
    return archive.size();
}

uint64_t one_stream_size(const std::vector<member_file> &files, int32_t level)
{
    bytes all;
    // The files are joined in their given order into one input, so the stream can match across
    // file boundaries.
    for (const member_file &f : files)
        all.insert(all.end(), f.bytes.begin(), f.bytes.end());
    bytes workspace(lzx_compress_workspace_size(level));
    bytes packed(lzx_compress_bound(static_cast<uint32_t>(all.size()), 0));
    const uint32_t n = lzx_compress(all.data(), static_cast<uint32_t>(all.size()), packed.data(),
                                    static_cast<uint32_t>(packed.size()), level, workspace.data());
    bytes back(all.size());
    // The stream is decoded again and compared byte for byte before its size counts; 0 on any
    // mismatch.
    if (n == 0 || lzx_decompress(packed.data(), back.data(), n, static_cast<uint32_t>(all.size())) !=
                      all.size() ||
        back != all) {
        std::fprintf(stderr, "level %d: the one stream does not give the files back\n", level);
        return 0;
    }
    return n;
}

} // namespace lzx_bench
