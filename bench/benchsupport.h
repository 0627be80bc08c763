#pragma once
// Shared pieces of the benchmarks: repetitions with min and median, and the peak memory of a step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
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

// Peak memory of a step in a fresh process, where no freed memory of earlier runs can be reused
// unseen: the program runs itself again as "PROGRAM --cold-peak FILE", and its main() hands that
// run to coldPeakChild, which reads FILE, runs the step on its bytes and prints the resident
// bytes the step added at its peak. -1 when the figure cannot be had.
inline double coldPeakBytes(const char *data, size_t size)
{
    char path[] = "/tmp/bench-cold-peak-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    const bool written = ::write(fd, data, size) == ssize_t(size);
    ::close(fd);
    double bytes = -1;
    if (written) {
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        const std::string command = "'" + std::string(self) + "' --cold-peak " + std::string(path);
        if (std::FILE *p = popen(command.c_str(), "r")) {
            if (std::fscanf(p, "%lf", &bytes) != 1)
                bytes = -1;
            if (pclose(p) != 0)
                bytes = -1;
        }
    }
    std::remove(path);
    return bytes;
}

template <class Step>
int coldPeakChild(const char *path, Step step)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return 1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char *data = static_cast<char *>(std::malloc(size_t(size) + 1));
    const bool read = data && std::fread(data, 1, size_t(size), f) == size_t(size);
    std::fclose(f);
    if (!read)
        return 1;
    malloc_trim(0);
    if (!resetPeak())
        return 1;
    const long before = statusKb("VmRSS");
    step(static_cast<const char *>(data), size_t(size));
    const long peak = statusKb("VmHWM");
    if (before < 0 || peak < 0)
        return 1;
    std::printf("%.0f\n", double(peak - before) * 1024.0);
    std::free(data);
    return 0;
}

}  // namespace bench
