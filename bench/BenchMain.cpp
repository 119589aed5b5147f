// The benchmark program's main: runs every benchmark with the output the command line chose
// (--benchmark_format, --benchmark_out as usual), then prints per oversampling choice the chain's
// cost beside its fixed cost (the oversampler's up- and down-sampling alone plus the true-peak
// limiter alone), and the ratio of the two: after the console output, or to stderr when the chosen
// format is JSON or CSV, so that standard output stays parseable.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{
/** Passes everything on to the reporter the command line chose, keeping each run's time per
    base-rate sample (ns) by name; with repetitions the median of them. */
class SummaryReporter : public benchmark::BenchmarkReporter
{
public:
    explicit SummaryReporter (benchmark::BenchmarkReporter& chosenReporter) : chosen (chosenReporter) {}

    std::map<std::string, double> nsPerSample;

    bool ReportContext (const Context& context) override { return chosen.ReportContext (context); }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        chosen.ReportRuns (runs);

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

    void Finalize() override { chosen.Finalize(); }

private:
    benchmark::BenchmarkReporter& chosen;
};

void printSummary (std::FILE* out, const std::map<std::string, double>& ns)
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
            std::fprintf (
                out, "\nns per stereo sample at 48 kHz, blocks of 512; fixed = up+down + limiter (true peak on)\n");
            std::fprintf (out, "%-6s %10s %10s %10s %10s %8s\n", "factor", "chain", "up+down", "limiter", "fixed",
                          "ratio");
            header = true;
        }

        const double fixed = (index == 0 ? 0.0 : updown) + limiter;
        std::fprintf (out, "%-6s %10.1f %10.1f %10.1f %10.1f %8.2f\n", names[index], chain, index == 0 ? 0.0 : updown,
                      limiter, fixed, chain / fixed);
    }

    const double small = find ("ProcessBlockSize/oversampling:2/block:32");
    const double large = find ("ProcessBlockSize/oversampling:2/block:512");

    if (small > 0.0 && large > 0.0)
        std::fprintf (out, "4x chain, blocks of 32 / blocks of 512 per sample: %.2f\n", small / large);
}
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // The reporter --benchmark_format names, with the colour and table settings of the command line.
    benchmark::BenchmarkReporter* chosen = benchmark::CreateDefaultDisplayReporter();
    SummaryReporter reporter (*chosen);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    std::cout.flush();
    printSummary (dynamic_cast<benchmark::ConsoleReporter*> (chosen) != nullptr ? stdout : stderr,
                  reporter.nsPerSample);
    benchmark::Shutdown();
    return 0;
}
