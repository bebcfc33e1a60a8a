// interleave.h - timing contenders side by side on a shared, noisy machine
//
// Timing one decoder for a second and then the next lets the machine's
// load drift between them: on a shared box a ratio measured that way
// swung by 20-30% from run to run. Here the contenders take turns in short
// batches over many rounds, so each round sees them all under nearly the
// same load, and a ratio is taken within every round; the report is the
// median of those per-round ratios with its quartiles as the spread. Time
// is the thread's CPU time, so time the scheduler gives to other processes
// does not count: on Linux from the nanosecond clock, with batches of a few
// milliseconds; on Windows (under Wine) from GetThreadTimes, which moves in
// 10 ms ticks there, so the Windows benchmark takes batches of 200 ms. A
// wall clock would not do under Wine: with four builds sharing two cores,
// a preempted batch made a ratio swing by a factor of two.
//
// Shared by lzx-bench (native and native32) and lzx-bench-win32.
#ifndef LZX_BENCH_INTERLEAVE_H
#define LZX_BENCH_INTERLEAVE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace lzx_bench {

inline double cpu_seconds()
{
#if defined(_WIN32)
    FILETIME created, exited, kernel, user;
    GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME &t) {
        return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
    };
    return (ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

struct contender {
    std::string name;
    std::function<void()> run; // one call of what is timed
};

// Seconds per call of each contender, one value per round.
using round_times = std::vector<std::vector<double>>;

// Calls per batch so that one batch takes about `batch_seconds`.
inline size_t calls_per_batch(const contender &c, double batch_seconds)
{
    size_t calls = 1;
    for (;;) {
        double start = cpu_seconds();
        for (size_t i = 0; i < calls; i++)
            c.run();
        double took = cpu_seconds() - start;
        if (took >= batch_seconds / 4 || calls >= (size_t{1} << 30))
            return std::max<size_t>(1, static_cast<size_t>(static_cast<double>(calls) *
                                                           batch_seconds / std::max(took, 1e-9)));
        calls *= 4;
    }
}

// Runs every contender for one batch per round, in an order that turns
// around every round so that none always follows the same neighbour.
inline round_times interleave(const std::vector<contender> &contenders, int rounds,
                              double batch_seconds)
{
    std::vector<size_t> calls;
    for (const auto &c : contenders)
        calls.push_back(calls_per_batch(c, batch_seconds));
    round_times times(contenders.size());
    for (int r = 0; r < rounds; r++) {
        for (size_t k = 0; k < contenders.size(); k++) {
            size_t i = r % 2 == 0 ? k : contenders.size() - 1 - k;
            double start = cpu_seconds();
            for (size_t n = 0; n < calls[i]; n++)
                contenders[i].run();
            times[i].push_back((cpu_seconds() - start) / static_cast<double>(calls[i]));
        }
    }
    return times;
}

// A median with its quartiles.
struct spread_figure {
    double median = 0, low = 0, high = 0;
};

inline spread_figure quartiles(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    auto at = [&](double q) { return values[static_cast<size_t>(q * static_cast<double>(values.size() - 1) + 0.5)]; };
    return {at(0.5), at(0.25), at(0.75)};
}

// How many times faster `a` is than `b`, round by round.
inline spread_figure speed_ratio(const round_times &t, size_t a, size_t b)
{
    std::vector<double> ratios;
    for (size_t r = 0; r < t[a].size(); r++)
        ratios.push_back(t[b][r] / t[a][r]);
    return quartiles(ratios);
}

// MB/s of `bytes` per call, round by round.
inline spread_figure rate(const round_times &t, size_t a, double bytes)
{
    std::vector<double> rates;
    for (double seconds : t[a])
        rates.push_back(bytes / seconds / 1e6);
    return quartiles(rates);
}

} // namespace lzx_bench

#endif
