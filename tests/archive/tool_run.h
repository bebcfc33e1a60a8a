// Running the lzx tool in-process, and the files around it, for the tests
// of its commands.
#ifndef LZX_TEST_TOOL_RUN_H
#define LZX_TEST_TOOL_RUN_H

#include <sys/stat.h>
#ifdef _WIN32
#include <sys/utime.h>
#else
#include <fcntl.h>
#endif

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive_builder.h"
#include "terminal_text.h"
#include "tool.h"
#include "windows_names.h"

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

// Day, month, the six stored year bits, hour, minute, second, packed as
// they stand, whether or not they name a date.
inline uint32_t stored_date(unsigned year_field, unsigned month, unsigned day,
                            unsigned hour = 12, unsigned minute = 0, unsigned second = 0)
{
    return (day << 27) | ((month - 1) << 23) | (year_field << 17) | (hour << 12) |
           (minute << 6) | second;
}

// The same for a year from 1978 to 2027, stored as the year minus 1970.
inline uint32_t packed_date(unsigned year, unsigned month, unsigned day, unsigned hour = 12,
                            unsigned minute = 0, unsigned second = 0)
{
    return stored_date(year - 1970, month, day, hour, minute, second);
}

inline std::time_t local_time(int year, int month, int day, int hour = 12, int minute = 0,
                              int second = 0)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

inline std::time_t modified(const std::filesystem::path &path)
{
#ifdef _WIN32
    struct _stat64 st;
    return _wstat64(path.c_str(), &st) == 0 ? static_cast<std::time_t>(st.st_mtime) : -1;
#else
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
#endif
}

// Sets a file's modification time.
inline void set_modified(const std::filesystem::path &path, std::time_t moment)
{
#ifdef _WIN32
    struct __utimbuf64 times = {moment, moment};
    ASSERT_EQ(_wutime64(path.c_str(), &times), 0) << path;
#else
    const timespec times[2] = {{moment, 0}, {moment, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
#endif
}

// Every file in `folder` and below, hidden ones included.
inline std::vector<std::string> files_in(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &item : std::filesystem::recursive_directory_iterator(folder))
        names.push_back(std::filesystem::relative(item.path(), folder).string());
    return names;
}

// The path, in UTF-8 with '/' between folders and none at the end, at
// which extract writes member `name` (ISO-8859-1): on Windows each
// component as Windows can hold it.
inline std::string extracted_name(const std::string &name)
{
    std::string path;
    size_t start = 0;
    while (start < name.size()) {
        size_t end = std::min(name.find('/', start), name.size());
        std::string component = name.substr(start, end - start);
#ifdef _WIN32
        component = lzx_tool::windows_component(component);
#endif
        path += lzx_tool::utf8_of(component);
        if (end + 1 < name.size())
            path += '/';
        start = end + 1;
    }
    return path;
}

// A scratch folder per test, removed with everything in it afterwards.
class tool_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
        // A random part: the fixture's address is the same in every run
        // where addresses are not randomized (under Wine), and runs of the
        // same test from other builds share the temporary folder.
        scratch_ = std::filesystem::temp_directory_path() /
                   ("lzx_tool_test_" + std::string(test->name()) + "_" +
                    std::to_string(std::random_device{}()));
        remove_scratch();
        std::filesystem::create_directories(scratch_ / "out");
    }

    void remove_scratch() const { remove_folder(scratch_); }

    // Windows refuses to remove read-only files (extracted from members
    // without the w bit): those are made writable first.
    static void remove_folder(const std::filesystem::path &folder)
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
        if (error) {
            for (const auto &item : std::filesystem::recursive_directory_iterator(folder))
                std::filesystem::permissions(item.path(), std::filesystem::perms::owner_write,
                                             std::filesystem::perm_options::add);
            std::filesystem::remove_all(folder);
        }
    }

    void TearDown() override { remove_scratch(); }

    // Where extract puts member `name` below out_dir().
    std::filesystem::path landed(const std::string &name) const
    {
        return out_dir() / std::filesystem::u8path(extracted_name(name));
    }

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
