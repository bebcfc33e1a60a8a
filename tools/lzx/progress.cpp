/*
 * progress.cpp - drawing the progress line
 */
#include "progress.h"

#include <cstdio>

namespace lzx_tool {
namespace {

constexpr auto FIRST_SHOWN = std::chrono::seconds(1);
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(200);

std::string mebibytes(double bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024.0));
    return text;
}

} // namespace

void progress_display::advance(uint64_t bytes)
{
    done_ += bytes;
    if (!enabled_)
        return;
    const clock::time_point now = clock::now();
    if (now - start_ < FIRST_SHOWN || now - last_ < REDRAW_EVERY)
        return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::string line = mebibytes(static_cast<double>(done_)) + " of " +
                             mebibytes(static_cast<double>(total_)) + ", " +
                             mebibytes(static_cast<double>(done_) / seconds) + "/s";
    // Spaces, not an escape code, wipe what a longer line left: a Windows
    // console without VT mode would print the escape code as text.
    err_ << "\r" << line << std::string(shown_ > line.size() ? shown_ - line.size() : 0, ' ')
         << std::flush;
    shown_ = line.size();
}

void progress_display::clear()
{
    if (shown_ != 0)
        err_ << "\r" << std::string(shown_, ' ') << "\r" << std::flush;
    shown_ = 0;
}

} // namespace lzx_tool
