// zlib as the benchmarks' yardstick: raw DEFLATE (no zlib header and no
// Adler-32, since an LZX stream carries no checksum either), packed once
// and inflated in the timed loop. Shared by the native and the 32-bit
// Windows benchmark.
#ifndef LZX_BENCH_ZLIB_YARDSTICK_H
#define LZX_BENCH_ZLIB_YARDSTICK_H

#include <zlib.h>

#include <cstdint>
#include <vector>

namespace lzx_bench {

inline std::vector<uint8_t> deflate_raw(const std::vector<uint8_t> &in, int level)
{
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = const_cast<uint8_t *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The number of bytes inflated into `out`.
inline size_t inflate_raw(const std::vector<uint8_t> &in, std::vector<uint8_t> &out)
{
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t *>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_FINISH);
    size_t n = z.total_out;
    inflateEnd(&z);
    return n;
}

} // namespace lzx_bench

#endif
