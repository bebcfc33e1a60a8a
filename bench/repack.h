// Archives of real files packed by the writer: the members of real
// archives taken out and packed again (to set beside the original
// packer's archive), and a tree of the machine's own executables (to set
// beside the same bytes packed as one stream). Every archive written is
// opened again and every member checked, so no figure comes from a
// broken archive.
#ifndef LZX_BENCH_REPACK_H
#define LZX_BENCH_REPACK_H

#include <cstdint>
#include <string>
#include <vector>

namespace lzx_bench {

struct member_file {
    std::string name;
    uint32_t date = 0;
    uint8_t attributes = 0;
    std::vector<uint8_t> bytes;
};

// The members of the archive at `path` (or in `archive`), in archive
// order; empty when it cannot be read.
std::vector<member_file> members_of_archive(const std::string &path);
std::vector<member_file> members_of_archive_bytes(const std::vector<uint8_t> &archive);

// Up to `count` executables (ELF files) of `smallest` to `largest` bytes
// from the machine's /usr/bin and /usr/lib, spread evenly over all such
// files in name order, named after their paths.
std::vector<member_file> executable_tree(uint32_t count, uint32_t smallest, uint32_t largest);

// The archive the writer makes of `files` at `level` (merging), checked
// member by member; 0 when it fails or does not read back.
uint64_t archive_size(const std::vector<member_file> &files, int32_t level);

// The files one after another, packed as one stream at `level`.
uint64_t one_stream_size(const std::vector<member_file> &files, int32_t level);

} // namespace lzx_bench

#endif
