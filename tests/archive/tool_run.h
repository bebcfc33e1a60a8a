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

#include <gtest/gtest.h>

#include "archive_builder.h"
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

// A scratch folder per test, removed with everything in it afterwards.
class tool_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        scratch_ = std::filesystem::temp_directory_path() /
                   ("lzx_tool_test_" + std::string(test->name()) + "_" +
                    std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::remove_all(scratch_);
        std::filesystem::create_directories(scratch_ / "out");
    }

    void TearDown() override { std::filesystem::remove_all(scratch_); }

    std::string archive_file(const std::vector<member> &members, const std::string &name = "a.lzx")
    {
        return bytes_file(build_archive(members).data, name);
    }

    std::string bytes_file(const bytes &content, const std::string &name = "a.lzx")
    {
        write_file(scratch_ / name, content);
        return (scratch_ / name).string();
    }

    std::filesystem::path out_dir() const { return scratch_ / "out"; }

    std::filesystem::path scratch_;
};

} // namespace lzx_test

#endif
