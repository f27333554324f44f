#pragma once
// A benchmark main for comparisons with a peer: after the usual table it prints, for every benchmark named
// "<Group>_Ours/<args>", the ratio of our time to each "<Group>_<Peer>/<args>" of the run. Each time is the
// median of that benchmark's runs (rounds registered by Alternate, or --benchmark_repetitions).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Testing
{
// Rounds of each comparison: TESSALINE_BENCH_ROUNDS, or 5.
inline int Rounds()
{
    const char* text = std::getenv("TESSALINE_BENCH_ROUNDS");
    const int rounds = text ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 5;
}

struct Case
{
    std::string name; // "<Group>_Ours" or "<Group>_<Peer>"
    void (*function)(benchmark::State&);
    std::vector<long> args;
};

// Registers the cases in the order given, `rounds` times over, so that ours and the peer's runs take turns
// through the whole run instead of following each other in blocks (a machine whose speed drifts then
// affects both alike). configure sets units and times on each.
inline void Alternate(const std::vector<Case>& cases,
                      const std::function<void(benchmark::internal::Benchmark*)>& configure = {},
                      int rounds = Rounds())
{
    for (int round = 0; round < rounds; ++round)
        for (const Case& c : cases)
        {
            benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(c.name.c_str(), c.function);
            if (!c.args.empty()) b->Args(std::vector<int64_t>(c.args.begin(), c.args.end()));
            if (configure) configure(b);
        }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[Key(run.benchmark_name())].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %-10s %12s %12s %8s %6s\n", "case", "peer", "ours", "peer", "ratio", "runs");
        for (const auto& [name, ours] : m_times)
        {
            std::size_t mark = name.find("_Ours/");
            if (mark == std::string::npos)
                continue;
            std::string group = name.substr(0, mark), args = name.substr(mark + 6);
            for (const auto& [peerName, peer] : m_times)
            {
                std::size_t slash = peerName.find('/');
                if (peerName == name || peerName.compare(0, group.size() + 1, group + "_") != 0 ||
                    slash == std::string::npos || peerName.substr(slash + 1) != args)
                    continue;
                std::string peerLabel = peerName.substr(group.size() + 1, slash - group.size() - 1);
                const double a = Median(ours), b = Median(peer);
                const double ratio = b > 0 ? a / b : 0.0;
                // Far faster than the peer still shows digits.
                std::printf("%-28s %-10s %12.1f %12.1f %8.*f %6zu\n", (group + "/" + args).c_str(),
                            peerLabel.c_str(), a, b, ratio > 0 && ratio < 0.1 ? 4 : 2, ratio,
                            std::min(ours.size(), peer.size()));
            }
        }
    }

protected:
    // The median time of the runs of "<function>/<args>"; 0 when there were none.
    double MedianOf(const std::string& name) const
    {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0.0 : Median(found->second);
    }

private:
    // The name without the settings Google Benchmark appends ("/min_time:0.100").
    static std::string Key(std::string name)
    {
        for (const char* setting : {"/min_time:", "/min_warmup_time:", "/iterations:", "/repeats:"})
        {
            std::size_t at = name.find(setting);
            if (at != std::string::npos) name.erase(at, name.find('/', at + 1) - at);
        }
        // A case timed by hand is named like the others.
        const std::string manual = "/manual_time";
        if (name.size() >= manual.size() && name.compare(name.size() - manual.size(), manual.size(), manual) == 0)
            name.erase(name.size() - manual.size());
        return name;
    }

    static double Median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

    std::map<std::string, std::vector<double>> m_times;
};

// Reporter: RatioReporter or one derived from it that prints more after the ratios.
template <class Reporter = RatioReporter> int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
} // namespace Testing
