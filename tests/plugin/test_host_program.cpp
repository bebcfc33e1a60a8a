// tovrin-host.exe, run as a user runs it: the stand-in player loading the
// built module from beside itself and answering each command.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <windows.h>

#include "archive_builder.h"

namespace {

using lzx_test::bytes;

// Holds the child's exit code and everything it wrote to standard output. The code stays
// 0xFFFFFFFF when the pipe or the process could not be made, so a test expecting 0, 1 or 2 fails
// rather than passes.
struct run_result {
    DWORD exit_code = 0xFFFFFFFF;
    std::string out;
};

// Closes a Win32 handle when it goes out of scope; copying is deleted so that each handle is
// closed once.
class owned_handle {
public:
    explicit owned_handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~owned_handle() { reset(); }
    owned_handle(const owned_handle &) = delete;
    owned_handle &operator=(const owned_handle &) = delete;

    HANDLE get() const { return handle_; }
    // Closes whatever is held before giving out the slot, so passing it to CreatePipe cannot leak
    // an earlier handle.
    HANDLE *receive() { reset(); return &handle_; }
    void reset()
    {
        // Both null and INVALID_HANDLE_VALUE mean no handle; only a real one reaches CloseHandle.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_;
};

// Quotes an argument only when it holds a space or tab, so "Dir\\Read Me.txt" reaches the host as
// one argument; quotes inside an argument are not escaped.
std::string quoted(const std::string &arg)
{
    return arg.find_first_of(" \t") == std::string::npos ? arg : "\"" + arg + "\"";
}

// Runs the stand-in host with `args`, collecting its standard output.
run_result run_host(const std::vector<std::string> &args)
{
    run_result result;
    // The host's own path is quoted like any argument, since the build folder may hold spaces.
    std::string command_line = quoted(TOVRIN_HOST_EXE);
    for (const std::string &arg : args)
        command_line += " " + quoted(arg);

    // The pipe's handles are made inheritable so that the child can take the write end as its
    // standard output.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    owned_handle read_end, write_end;
    if (!CreatePipe(read_end.receive(), write_end.receive(), &inherit, 0))
        return result;
    // Only the write end should reach the child; the read end stays with the test alone.
    SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // Standard input and error are the test's own, so error text never lands in result.out.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process = {};
    // CreateProcessA may write into its command line, so it gets a writable, null-terminated copy.
    std::vector<char> writable(command_line.begin(), command_line.end());
    writable.push_back('\0');
    // Handle inheritance is on so the write end named in startup reaches the child; on failure
    // result keeps its 0xFFFFFFFF exit code.
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process))
        return result;
    owned_handle process_handle(process.hProcess), thread_handle(process.hThread);
    write_end.reset(); // so that the read below ends when the program does

    char buffer[4096];
    DWORD got = 0;
    // The pipe is drained before waiting: waiting first could stall once the child fills the
    // pipe's buffer. The loop ends when ReadFile fails or gives zero bytes.
    while (ReadFile(read_end.get(), buffer, sizeof buffer, &got, nullptr) && got != 0)
        result.out.append(buffer, got);
    // Waiting after the drain makes GetExitCodeProcess read the final code rather than
    // STILL_ACTIVE.
    WaitForSingleObject(process_handle.get(), INFINITE);
    GetExitCodeProcess(process_handle.get(), &result.exit_code);
    return result;
}

// Splits with getline, so a trailing newline adds no empty last line: "a\nb\n" gives {"a", "b"}.
std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A file in the temporary folder for one test, removed afterwards.
class temporary_file {
public:
    // GetTempFileNameA with 0 creates an empty file under a fresh name; the content is then
    // written in binary so no newline is translated. Empty content leaves a zero-byte file for a
    // command to fill.
    explicit temporary_file(const bytes &content = {})
    {
        char folder[MAX_PATH], name[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        GetTempFileNameA(folder, "lzx", 0, name);
        path = name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }
    ~temporary_file() { DeleteFileA(path.c_str()); }
    temporary_file(const temporary_file &) = delete;
    temporary_file &operator=(const temporary_file &) = delete;

    // Reads the whole file back in binary to compare with what the host wrote.
    bytes content() const
    {
        std::ifstream in(path, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string path;
};

// 600 bytes of i * 13 kept to a byte; byte 20, for instance, is 260 mod 256 = 4. The size command
// must print 600 for it.
bytes module_bytes()
{
    bytes data(600);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 13);
    return data;
}

// One stored member and one normal member whose name holds a backslash and a space, so listing and
// unpacking must keep both as they are.
bytes demo_archive()
{
    return lzx_test::build_archive({lzx_test::stored("song.mod", module_bytes()),
                                    lzx_test::normal("Dir\\Read Me.txt", lzx_test::to_bytes("hello"))})
        .data;
}

TEST(host_program, AnswersEachCommandWithTheModulesResult)
{
    temporary_file archive(demo_archive());
    // Starts with ZIP's local-header signature: a file of another kind, which check must refuse.
    temporary_file not_archive(lzx_test::to_bytes("PK\3\4 something else"));

    // Exit 0 with "LZX archive" means yes; exit 1 means the module said no, distinct from the
    // usage code 2 below.
    run_result check = run_host({"check", archive.path});
    EXPECT_EQ(check.exit_code, 0u);
    EXPECT_EQ(check.out, "LZX archive\n");
    run_result refused = run_host({"check", not_archive.path});
    EXPECT_EQ(refused.exit_code, 1u);
    EXPECT_EQ(refused.out, "not an LZX archive\n");

    run_result list = run_host({"list", archive.path});
    EXPECT_EQ(list.exit_code, 0u);
    // Names come in archive order, one per line, backslash kept.
    EXPECT_EQ(list.out, "song.mod\nDir\\Read Me.txt\n");
    EXPECT_EQ(run_host({"list", not_archive.path}).exit_code, 1u);

    EXPECT_EQ(run_host({"size", archive.path, "song.mod"}).out, "600\n");
    run_result missing = run_host({"size", archive.path, "other.mod"});
    // A missing member exits 1 and prints nothing; an empty one would print 0.
    EXPECT_EQ(missing.exit_code, 1u) << "a missing member is not an empty one";
    EXPECT_EQ(missing.out, "");
}

TEST(host_program, CommandLineFollowsTheToolConventions)
{
    temporary_file archive(demo_archive());
    run_result help = run_host({"--help"});
    EXPECT_EQ(help.exit_code, 0u);
    // Help goes to standard output and exits 0.
    EXPECT_NE(help.out.find("Usage:"), std::string::npos) << help.out;
    EXPECT_EQ(run_host({"unpack", "--help"}).exit_code, 0u);
    // Options after the command's arguments work as well as before.
    temporary_file out;
    EXPECT_EQ(run_host({"unpack", archive.path, "-o", out.path, "song.mod"}).exit_code, 0u);
    EXPECT_EQ(out.content(), module_bytes());
    // Usage errors: no command, an unknown command, size without a member, time with a word or a
    // zero as its last argument, and an unknown option. Each must exit 2 and print nothing on
    // standard output.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate", archive.path},
        {"size", archive.path},
        {"time", archive.path, "song.mod", "many"},
        {"time", archive.path, "song.mod", "0"},
        {"list", archive.path, "--frobnicate"},
    };
    for (const auto &args : bad) {
        run_result r = run_host(args);
        // The command names the failing case; the empty case shows nothing.
        EXPECT_EQ(r.exit_code, 2u) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.out, "");
    }
}

// A path that begins with '/' names a file, as lzx.exe reads it, not a
// Windows-style "/option": under Wine users type Unix paths. The sample's
// path without its drive is one both ways: under Wine drive Z: is the
// Unix root, and on Windows the host runs on the sample's drive.
TEST(host_program, PathBeginningWithASlashIsAFileNotAnOption)
{
    const std::string sample = std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx";
    if (GetFileAttributesA(sample.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no sample archive at " << sample;
    // The second character must be ':', so substr(2) drops the drive: "C:/a/b.lzx" becomes
    // "/a/b.lzx".
    ASSERT_EQ(sample[1], ':') << sample;
    const std::string rooted = sample.substr(2);
    char previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, previous), 0u);
    // The host inherits this folder, so the rooted path resolves on the sample's drive.
    ASSERT_TRUE(SetCurrentDirectoryA(LZX_SAMPLES_DIR));
    run_result check = run_host({"check", rooted});
    // Restored before any expectation, so a failure cannot leave later tests in the samples
    // folder.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(check.exit_code, 0u) << rooted;
    EXPECT_EQ(check.out, "LZX archive\n");
}

TEST(host_program, UnpacksMemberBytesUnchanged)
{
    temporary_file archive(demo_archive());
    temporary_file out;
    EXPECT_EQ(run_host({"unpack", archive.path, "song.mod", "-o", out.path}).exit_code, 0u);
    EXPECT_EQ(out.content(), module_bytes());

    // Without -o the member goes to standard output; the exact "hello" catches any text-mode
    // translation.
    run_result to_stdout = run_host({"unpack", archive.path, "Dir\\Read Me.txt"});
    EXPECT_EQ(to_stdout.exit_code, 0u);
    EXPECT_EQ(to_stdout.out, "hello") << "standard output changed the bytes";

    // A missing member exits 1, not the usage code 2.
    EXPECT_EQ(run_host({"unpack", archive.path, "missing"}).exit_code, 1u);
}

TEST(host_program, TestCommandCountsAFailingMember)
{
    lzx_test::member damaged = lzx_test::stored("bad.mod", module_bytes());
    // Flipping the stored CRC's lowest bit makes this member fail its check while its bytes stay
    // intact.
    damaged.data_crc ^= 1;
    temporary_file archive(
        lzx_test::build_archive({lzx_test::stored("good.mod", module_bytes()), damaged}).data);
    run_result result = run_host({"test", archive.path});
    EXPECT_EQ(result.exit_code, 1u);
    std::vector<std::string> lines = lines_of(result.out);
    // One line per member in archive order, then the summary.
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // rfind with position 0 tests that the line begins with the word.
    EXPECT_EQ(lines[0].rfind("ok", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("FAILED", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "2 members: 1 ok, 1 failed");
}

// A real archive made elsewhere: every name the module lists, among them
// one holding a backslash, must unpack by that very name.
TEST(host_program, SampleArchiveUnpacksEveryListedMember)
{
    const std::string sample = std::string(LZX_SAMPLES_DIR) + "/lzx_test_attrib_cmt.lzx";
    if (GetFileAttributesA(sample.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no sample archive at " << sample;
    run_result result = run_host({"test", sample});
    std::vector<std::string> lines = lines_of(result.out);
    ASSERT_FALSE(lines.empty());
    // Every member of the sample must pass, backslash name included; the summary is the last line.
    EXPECT_EQ(lines.back(), "18 members: 18 ok, 0 failed") << result.out;
    EXPECT_EQ(result.exit_code, 0u);
}

} // namespace
