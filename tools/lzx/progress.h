/*
 * progress.h - a one-line progress display for long work
 *
 * Shown on standard error only when it is a terminal and the work has
 * taken more than a second: bytes done of the total and the rate, redrawn
 * at most a few times a second on one line, cleared at the end. Off, it
 * costs a comparison per call. It writes plain characters only (a
 * carriage return, spaces), which every terminal and console draws.
 */
#ifndef LZX_TOOL_PROGRESS_H
#define LZX_TOOL_PROGRESS_H

#include <chrono>
#include <string>
#include <cstdint>
#include <ostream>

namespace lzx_tool {

class progress_display {
public:
    progress_display(std::ostream &err, bool enabled, uint64_t total)
        : err_(err), enabled_(enabled), total_(total), start_(clock::now()), last_(start_)
    {
    }
    ~progress_display() { clear(); }
    progress_display(const progress_display &) = delete;
    progress_display &operator=(const progress_display &) = delete;

    void advance(uint64_t bytes);

    // Removes the line before a message is printed below it.
    void clear();

private:
    using clock = std::chrono::steady_clock;

    std::ostream &err_;
    bool enabled_;
    size_t shown_ = 0; // the length of the line on the screen
    uint64_t total_;
    uint64_t done_ = 0;
    clock::time_point start_, last_;
};

} // namespace lzx_tool

#endif
