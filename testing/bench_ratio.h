#pragma once
// A benchmark main for comparisons with a peer: after the usual table it prints, for every benchmark named
// "<Group>_Ours/<args>" (or "<Group>_Ours"), its ratio to each "<Group>_<Peer>/<args>" of the run: the median
// of the rounds' own ratios, the k-th run of ours over the k-th run of the peer, which ran beside it. A round
// is one pass over the cases registered by Alternate, or, where nothing was, one pass over every case (the
// main runs them Rounds() times over). A slow spell of a loaded machine then lands in one round's ratio
// instead of on one side only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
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

namespace RoundsDetail
{
// Whether any case was registered by Alternate: its rounds are then registered, not run over again.
inline bool& Alternated()
{
    static bool alternated = false;
    return alternated;
}
} // namespace RoundsDetail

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
    RoundsDetail::Alternated() = true;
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
        std::printf("\n%-28s %-10s %12s %12s %8s %13s %6s\n", "case", "peer", "ours", "peer", "ratio", "rounds from",
                    "runs");
        for (const auto& [name, ours] : m_times)
        {
            const Split mine = SplitName(name);
            if (!EndsWith(mine.function, "_Ours"))
                continue;
            const std::string group = mine.function.substr(0, mine.function.size() - 5);
            for (const auto& [peerName, peer] : m_times)
            {
                const Split other = SplitName(peerName);
                if (other.args != mine.args || other.function.compare(0, group.size() + 1, group + "_") != 0)
                    continue;
                const std::string side = other.function.substr(group.size() + 1);
                // Ours itself, and another of ours ("<Group>_Fast_Ours"), are no peer.
                if (side == "Ours" || EndsWith(side, "_Ours"))
                    continue;
                const Ratios r = RoundRatios(ours, peer);
                // Three significant digits at any size: rounding alone must not move a ratio by
                // more than two runs may differ.
                const int digits =
                    r.median > 0 ? std::clamp(2 - static_cast<int>(std::floor(std::log10(r.median))), 1, 6) : 2;
                char spread[40];
                std::snprintf(spread, sizeof spread, "%.*f-%.*f", digits, r.low, digits, r.high);
                std::printf("%-28s %-10s %12.1f %12.1f %8.*f %13s %6zu\n",
                            (group + (mine.args.empty() ? "" : "/" + mine.args)).c_str(), side.c_str(), Median(ours),
                            Median(peer), digits, r.median, spread, r.rounds);
            }
        }
    }

    struct Ratios
    {
        double median = 0, low = 0, high = 0;
        std::size_t rounds = 0;
    };

    // The k-th time of ours over the k-th of the peer, for each round both ran; their median and range.
    static Ratios RoundRatios(const std::vector<double>& ours, const std::vector<double>& peer)
    {
        std::vector<double> ratios;
        for (std::size_t k = 0; k < std::min(ours.size(), peer.size()); ++k)
            if (peer[k] > 0)
                ratios.push_back(ours[k] / peer[k]);
        Ratios r;
        r.rounds = ratios.size();
        if (ratios.empty())
            return r;
        r.median = Median(ratios);
        r.low = *std::min_element(ratios.begin(), ratios.end());
        r.high = *std::max_element(ratios.begin(), ratios.end());
        return r;
    }

    // 0 when there are none.
    static double Median(std::vector<double> values)
    {
        if (values.empty())
            return 0.0;
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
    }

protected:
    // The median time of the runs of "<function>/<args>"; 0 when there were none.
    double MedianOf(const std::string& name) const
    {
        const auto found = m_times.find(name);
        return found == m_times.end() ? 0.0 : Median(found->second);
    }

private:
    struct Split
    {
        std::string function, args; // "<function>/<args>"
    };

    static Split SplitName(const std::string& name)
    {
        const std::size_t slash = name.find('/');
        return {name.substr(0, slash), slash == std::string::npos ? "" : name.substr(slash + 1)};
    }

    static bool EndsWith(const std::string& text, const std::string& end)
    {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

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

    std::map<std::string, std::vector<double>> m_times;
};

namespace RoundsDetail
{
// Hands every pass's runs to the reporter, its context once and its summary at the end only.
class Passes : public benchmark::BenchmarkReporter
{
public:
    explicit Passes(BenchmarkReporter& reporter) : m_reporter(reporter) {}
    bool ReportContext(const Context& context) override
    {
        if (m_contextShown)
            return true;
        m_contextShown = true;
        return m_reporter.ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override { m_reporter.ReportRuns(runs); }
    void Finalize() override {}

private:
    BenchmarkReporter& m_reporter;
    bool m_contextShown = false;
};
} // namespace RoundsDetail

// Reporter: RatioReporter or one derived from it that prints more after the ratios. Cases registered one
// by one (BENCHMARK) run Rounds() passes over, so that ours and the peer's take turns there too.
template <class Reporter = RatioReporter> int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Reporter reporter;
    if (RoundsDetail::Alternated())
        benchmark::RunSpecifiedBenchmarks(&reporter);
    else
    {
        RoundsDetail::Passes passes(reporter);
        for (int round = 0; round < Rounds(); ++round)
            benchmark::RunSpecifiedBenchmarks(&passes);
        reporter.Finalize();
    }
    benchmark::Shutdown();
    return 0;
}
} // namespace Testing
