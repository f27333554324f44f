#pragma once
// A benchmark main for comparisons with a peer: after the usual table it prints, for every benchmark named
// "<Group>_Ours/<args>", the ratio of our time to each "<Group>_<Peer>/<args>" of the run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace Testing
{
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                m_times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-28s %-10s %12s %12s %8s\n", "case", "peer", "ours", "peer", "ratio");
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
                std::printf("%-28s %-10s %12.1f %12.1f %8.2f\n", (group + "/" + args).c_str(), peerLabel.c_str(), ours,
                            peer, peer > 0 ? ours / peer : 0.0);
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

inline int RunWithRatios(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
} // namespace Testing
