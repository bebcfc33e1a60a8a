// Running the lzx tool in-process, and the files around it, for the tests
// of its commands.
#ifndef LZX_TEST_TOOL_RUN_H
#define LZX_TEST_TOOL_RUN_H

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tool.h"

namespace lzx_test {

struct tool_result {
    int status;
    std::string out;
    std::string err;
};

inline tool_result run_tool(const std::vector<std::string> &args)
{
    std::ostringstream out, err;
    int status = lzx_tool::run(args, out, err);
    return {status, out.str(), err.str()};
}

inline std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &content)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char *>(content.data()),
               static_cast<std::streamsize>(content.size()));
}

} // namespace lzx_test

#endif
