#pragma once
// Shared pieces of the benchmarks: repetitions with min and median, and the peak memory of a step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

namespace bench {

inline double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Several repetitions, reported as their min and median only.
inline benchmark::internal::Benchmark *minAndMedian(benchmark::internal::Benchmark *b, int repetitions = 5)
{
    return b->Repetitions(repetitions)
        ->ComputeStatistics("min",
                            [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

// kB of a line of /proc/self/status ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long statusKb(const char *key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

// Resets the peak resident size to the current one (Linux).
inline bool resetPeak()
{
    std::FILE *f = std::fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// Resident bytes that step added at its peak, run on a fresh thread (so nothing it keeps per
// thread is warm yet). Freed memory goes back to the system first, so reused heap counts too.
template <class Step>
double peakBytes(Step step)
{
    malloc_trim(0);
    if (!resetPeak())
        return -1;
    const long before = statusKb("VmRSS");
    std::thread t(step);
    t.join();
    const long peak = statusKb("VmHWM");
    return before < 0 || peak < 0 ? -1 : double(peak - before) * 1024.0;
}

}  // namespace bench
