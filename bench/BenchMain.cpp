// The benchmark program's main: runs every benchmark with the usual console output, then prints
// per oversampling choice the chain's cost beside its fixed cost (the oversampler's up- and
// down-sampling alone plus the true-peak limiter alone), and the ratio of the two.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
/** The console reporter, keeping each run's time per base-rate sample (ns) by name; with
    repetitions the median of them. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> nsPerSample;

    void ReportRuns (const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            std::string name = run.benchmark_name();

            if (run.run_type == Run::RT_Aggregate)
            {
                if (run.aggregate_name != "median")
                    continue;

                name = name.substr (0, name.size() - std::string ("_median").size());
            }

            for (const char* counter : { "time_per_sample", "ns_per_sample" })
                if (auto it = run.counters.find (counter); it != run.counters.end())
                    nsPerSample[name] = it->second.value * 1e9;
        }
    }
};

void printSummary (const std::map<std::string, double>& ns)
{
    const auto find = [&ns] (const std::string& name)
    {
        const auto it = ns.find (name);
        return it != ns.end() ? it->second : -1.0;
    };

    const double limiter = find ("truePeakLimiter/truePeak:1");
    const char* names[] = { "Off", "2x", "4x", "8x", "16x" };
    bool header = false;

    for (int index = 0; index <= 4; ++index)
    {
        const double chain = find ("ProcessBlock/oversampling/" + std::to_string (index));
        const double updown = find ("OversamplerUpDown/oversampling/" + std::to_string (index));

        if (chain < 0.0 || updown < 0.0 || limiter < 0.0)
            continue;

        if (!header)
        {
            std::printf ("\nns per stereo sample at 48 kHz, blocks of 512; fixed = up+down + limiter (true peak on)\n");
            std::printf ("%-6s %10s %10s %10s %10s %8s\n", "factor", "chain", "up+down", "limiter", "fixed", "ratio");
            header = true;
        }

        const double fixed = (index == 0 ? 0.0 : updown) + limiter;
        std::printf ("%-6s %10.1f %10.1f %10.1f %10.1f %8.2f\n", names[index], chain, index == 0 ? 0.0 : updown,
                     limiter, fixed, chain / fixed);
    }

    const double small = find ("ProcessBlockSize/oversampling:2/block:32");
    const double large = find ("ProcessBlockSize/oversampling:2/block:512");

    if (small > 0.0 && large > 0.0)
        std::printf ("4x chain, blocks of 32 / blocks of 512 per sample: %.2f\n", small / large);
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter.nsPerSample);
    benchmark::Shutdown();
    return 0;
}
