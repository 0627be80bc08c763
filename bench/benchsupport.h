#pragma once
// Shared pieces of the benchmarks: repetitions with min, median and max, a floor and its subject
// timed in turn in one run with the ratio printed at the end, and the peak memory of a step.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <map>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <tuple>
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

// Several repetitions, reported as their min, median and max.
inline benchmark::internal::Benchmark *minMedianMax(benchmark::internal::Benchmark *b, int repetitions = 5)
{
    return b->Repetitions(repetitions)
        ->ComputeStatistics("min",
                            [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics("max",
                            [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
}

// A floor and its subject timed in turn in every iteration of one repetition; finish() sets the
// counters floor_ms, subject_ms, ratio and goal of the repetition (RatioReporter prints them).
class Interleaved {
public:
    Interleaved(benchmark::State &state, double goal) : m_state(state), m_goal(goal) {}
    void add(double floorSeconds, double subjectSeconds)
    {
        m_floor += floorSeconds;
        m_subject += subjectSeconds;
        ++m_count;
    }
    int count() const { return m_count; }
    void finish()
    {
        if (m_count == 0 || m_floor <= 0)
            return;
        const double f = m_floor * 1000 / m_count, s = m_subject * 1000 / m_count;
        m_state.counters["floor_ms"] = f;
        m_state.counters["subject_ms"] = s;
        m_state.counters["ratio"] = s / f;
        m_state.counters["goal"] = m_goal;
    }

private:
    benchmark::State &m_state;
    double m_goal;
    double m_floor = 0, m_subject = 0;
    int m_count = 0;
};

// Times f and returns its seconds.
template <class F>
double timed(F &&f)
{
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return seconds(std::chrono::steady_clock::now() - t0);
}

// The console output, then one line per case with a floor: floor, subject and ratio, each
// min/median/max over the repetitions (from the min, median and max aggregates). A case captured
// under a name (BENCHMARK_CAPTURE(BM_X, prepared, ...)) is printed beside the plain one of the same
// size. With BENCH_RESULTS set to a file, the table is appended to it in Markdown under the
// program's name (bench/run-all.sh gathers bench/RESULTS.md so).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Aggregate || !r.counters.count("ratio"))
                continue;
            const int i = r.aggregate_name == "min" ? 0 : r.aggregate_name == "median" ? 1 : r.aggregate_name == "max" ? 2 : -1;
            if (i < 0)
                continue;
            Key key;
            key.function = r.run_name.function_name;
            if (const size_t slash = key.function.find('/'); slash != std::string::npos) {
                key.variant = key.function.substr(slash + 1);
                key.function.resize(slash);
            }
            key.args = r.run_name.args;
            key.size = std::strtoll(key.args.c_str(), nullptr, 10);
            Row &row = m_rows[key];
            row.floor[i] = r.counters.at("floor_ms").value;
            row.subject[i] = r.counters.at("subject_ms").value;
            row.ratio[i] = r.counters.at("ratio").value;
            row.goal = r.counters.count("goal") ? r.counters.at("goal").value : 0;
            row.reps = int(r.repetitions);
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_rows.empty())
            return;
        std::printf("\n%-44s %4s %-24s %-24s %-18s %s\n", "case", "reps", "floor ms min/med/max",
                    "subject ms min/med/max", "ratio min/med/max", "goal");
        for (const auto &[key, r] : m_rows) {
            const Cells c = cells(r);
            std::printf("%-44s %4d %-24s %-24s %-18s <= %.2gx%s\n", key.name().c_str(), r.reps, c.floor, c.subject,
                        c.ratio, r.goal, r.ratio[1] < 1 ? "  (below 1: the floor is wrong)" : "");
        }
        std::fflush(stdout);
        if (const char *path = std::getenv("BENCH_RESULTS"); path && *path)
            appendMarkdown(path);
    }

private:
    struct Key {
        std::string function, variant, args;
        long long size = 0;
        bool operator<(const Key &o) const
        {
            const bool a = variant == "prepared", b = o.variant == "prepared";  // beside the case it mirrors
            return std::tie(function, size, args, a, variant) < std::tie(o.function, o.size, o.args, b, o.variant);
        }
        std::string name() const
        {
            std::string n = function;
            if (!args.empty())
                n += "/" + args;
            if (!variant.empty())
                n += " " + variant;
            return n;
        }
    };
    struct Row {
        double floor[3] = {}, subject[3] = {}, ratio[3] = {};
        double goal = 0;
        int reps = 0;
    };
    struct Cells {
        char floor[64], subject[64], ratio[64];
    };
    static Cells cells(const Row &r)
    {
        Cells c;
        std::snprintf(c.floor, sizeof c.floor, "%.3g/%.3g/%.3g", r.floor[0], r.floor[1], r.floor[2]);
        std::snprintf(c.subject, sizeof c.subject, "%.3g/%.3g/%.3g", r.subject[0], r.subject[1], r.subject[2]);
        std::snprintf(c.ratio, sizeof c.ratio, "%.2f/%.2f/%.2f", r.ratio[0], r.ratio[1], r.ratio[2]);
        return c;
    }
    void appendMarkdown(const char *path) const
    {
        std::FILE *f = std::fopen(path, "a");
        if (!f)
            return;
        char self[4096];
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        const char *program = std::strrchr(self, '/') ? std::strrchr(self, '/') + 1 : self;
        std::fprintf(f, "\n### %s\n\n| case | reps | floor ms min/med/max | subject ms min/med/max | ratio min/med/max | goal |\n"
                        "|---|---|---|---|---|---|\n", program);
        for (const auto &[key, r] : m_rows) {
            const Cells c = cells(r);
            std::fprintf(f, "| %s | %d | %s | %s | %s%s | <= %.2g |\n", key.name().c_str(), r.reps, c.floor, c.subject,
                         c.ratio, r.ratio[1] < 1 ? " (below 1: the floor is wrong)" : "", r.goal);
        }
        std::fclose(f);
    }
    std::map<Key, Row> m_rows;
};

// Runs the benchmarks chosen on the command line with the ratio table at the end.
inline void runWithRatios()
{
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
}

}  // namespace bench
