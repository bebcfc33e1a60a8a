/*
 * standard_input.cpp - the archive read from standard input into memory
 */
#include "standard_input.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "file_tables.h"

namespace lzx_tool {

std::string take_standard_input_archive(std::istream &in, bool is_terminal, uint64_t limit)
{
    if (is_terminal)
        return "standard input is a terminal: pipe or redirect an archive into it";
    const bool format_limit = limit >= UINT32_MAX;
    limit = std::min<uint64_t>(limit, UINT32_MAX);
    std::vector<uint8_t> bytes;
    char buffer[65536];
    try {
        // A short last read fails the stream yet leaves its bytes in gcount, so those are still
        // kept; the next round reads 0 and ends the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            const size_t got = static_cast<size_t>(in.gcount());
            // The cap is checked before the bytes are added, so memory never holds more than
            // `limit`. For example, with a limit of 100000, a second 65536-byte chunk (131072 in
            // total) is refused.
            if (uint64_t{bytes.size()} + got > limit)
                return "more than " + std::to_string(limit) +
                       " bytes came on standard input: " +
                       (format_limit ? std::string("an LZX archive is smaller than 4 GiB")
                                     : "stopped at --max-total");
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    } catch (const std::exception &) { // bad_alloc, or length_error past size_t
        return "out of memory reading standard input";
    }
    // End of input sets fail and eof, which is normal; only bad marks a real read error.
    if (in.bad())
        return "standard input cannot be read";
    hold_standard_input_archive(std::move(bytes));
    return "";
}

} // namespace lzx_tool
