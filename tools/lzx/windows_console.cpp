/*
 * windows_console.cpp - UTF-16 arguments, and UTF-8 output shown through
 * WriteConsoleW
 */
#include "windows_console.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <streambuf>

namespace lzx_tool {
namespace {

std::string utf8_of_wide(const wchar_t *wide)
{
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1)
        return "";
    std::string text(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, text.data(), length, nullptr, nullptr);
    text.pop_back(); // the terminating NUL
    return text;
}

/*
 * A stream buffer over a console handle: the UTF-8 bytes written are
 * kept until a flush or a full buffer, then converted as far as they form
 * whole sequences (bytes that are not UTF-8 become U+FFFD) and written as
 * UTF-16. A sequence cut by the buffer's end waits for its remaining
 * bytes.
 */
class console_buffer : public std::streambuf {
public:
    explicit console_buffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override
    {
        if (c != traits_type::eof())
            pending_.push_back(static_cast<char>(c));
        if (pending_.size() >= FLUSH_AT)
            write_whole();
        return traits_type::not_eof(c);
    }

    std::streamsize xsputn(const char *text, std::streamsize count) override
    {
        pending_.append(text, static_cast<size_t>(count));
        if (pending_.size() >= FLUSH_AT)
            write_whole();
        return count;
    }

    int sync() override
    {
        write_whole();
        return 0;
    }

private:
    static constexpr size_t FLUSH_AT = 4096;

    void write_whole()
    {
        const size_t whole = whole_utf8_prefix(pending_);
        if (whole == 0)
            return;
        const int count = static_cast<int>(whole);
        const int length = MultiByteToWideChar(CP_UTF8, 0, pending_.data(), count, nullptr, 0);
        std::wstring wide(static_cast<size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, pending_.data(), count, wide.data(), length);
        for (size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            const DWORD step = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
            if (!WriteConsoleW(console_, wide.data() + at, step, &written, nullptr) ||
                written == 0)
                break;
            at += written;
        }
        pending_.erase(0, whole);
    }

    HANDLE console_;
    std::string pending_;
};

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

} // namespace

std::vector<std::string> utf8_arguments(int argc, wchar_t **argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; i++)
        args.push_back(utf8_of_wide(argv[i]));
    return args;
}

size_t whole_utf8_prefix(const std::string &text)
{
    // Step back over at most three continuation bytes to the last lead.
    size_t lead = text.size();
    for (size_t back = 0; back < 4 && lead > 0; back++) {
        lead--;
        const unsigned char c = static_cast<unsigned char>(text[lead]);
        if ((c & 0xC0) != 0x80) {
            const size_t needed = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            return text.size() - lead < needed && c >= 0xC0 ? lead : text.size();
        }
    }
    return text.size(); // no lead byte near the end: nothing to wait for
}

bool input_is_console() { return is_console(GetStdHandle(STD_INPUT_HANDLE)); }

bool output_is_console() { return is_console(GetStdHandle(STD_OUTPUT_HANDLE)); }

bool use_windows_console()
{
    static console_buffer out_console(GetStdHandle(STD_OUTPUT_HANDLE));
    static console_buffer err_console(GetStdHandle(STD_ERROR_HANDLE));
    if (is_console(GetStdHandle(STD_OUTPUT_HANDLE)))
        std::cout.rdbuf(&out_console);
    else
        _setmode(_fileno(stdout), _O_BINARY); // cat's bytes: no CR before each LF
    _setmode(_fileno(stdin), _O_BINARY); // an archive given as "-": its bytes as they are
    const bool err_console_found = is_console(GetStdHandle(STD_ERROR_HANDLE));
    if (err_console_found)
        std::cerr.rdbuf(&err_console);
    else
        _setmode(_fileno(stderr), _O_BINARY);
    return err_console_found;
}

} // namespace lzx_tool
