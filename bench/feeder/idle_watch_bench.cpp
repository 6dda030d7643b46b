// What watching costs: a host on one channel of a looped recording, with only that
// channel mapped and with all ten mapped to it, in turns, so that both see the same
// load of the machine. The feeder's and the Wine server's CPU together, as the
// feeder's waits and looks cost the server too.
#include "feeder_bench.h"

#include <cstdio>

#include "stats.h"
#include "wide.h"

namespace {

const uint32_t HOST_CHANNEL = 3;
const uint32_t CHANNELS = 10;
const int      ROUNDS = 5;
const DWORD    SETTLE_MS = 2000;        // the feeder starts its workers and the host's first visit settles
const double   FIRST_BLOCK_LIMIT_SECONDS = 5.0;

struct Setup {
    const char* what;
    std::string exe;            // empty: this build's feeder
    bool        allMapped;
};

std::vector<std::string> Map(bool allMapped, int run)
{
    const std::string source = "=file:" + Narrow(ProgramDirectory()) + ZELMOOR_BENCH_CLIP + "?loop";
    std::vector<std::string> args;
    for (uint32_t channel = 0; channel < CHANNELS; ++channel)
        if (allMapped || channel == HOST_CHANNEL)
            args.push_back(std::to_string(channel) + source);
    // Marks this run's feeder among every process of the machine.
    args.push_back("--log");
    args.push_back(Narrow(ProgramDirectory()) + "idle_watch_" + std::to_string(GetCurrentProcessId()) + "_"
                   + std::to_string(run) + ".log");
    return args;
}

// The feeder's and the Wine server's share of one core while the host drains; < 0 when unmeasured.
double Measure(const Setup& setup, int run, double seconds)
{
    const std::vector<std::string> args = Map(setup.allMapped, run);
    FeederProcess feeder(setup.exe);
    BenchHost host;
    if (!host.Load() || !feeder.Start(args))
        return -1.0;
    Sleep(SETTLE_MS);
    const UnixCpu cpu({args.back()});    // its log file: this run's own, whatever the build is called
    if (!cpu.Found() || host.SelectAndTimeFirstBlock(HOST_CHANNEL, FIRST_BLOCK_LIMIT_SECONDS) < 0.0)
        return -1.0;
    const double before = cpu.FeederSeconds() + cpu.ServerSeconds();
    const double start = SecondsNow();
    host.Drain(seconds, [](const uint8_t*, DWORD) {});
    const double share = (cpu.FeederSeconds() + cpu.ServerSeconds() - before) / (SecondsNow() - start);
    host.Leave();
    feeder.Wait(0);
    DeleteFileA(args.back().c_str());
    return share;
}

void PrintRatio(const char* what, const char* difference, const std::vector<double>& ten,
                const std::vector<double>& one)
{
    std::vector<double> ratios, added;
    for (size_t i = 0; i < ten.size() && i < one.size(); ++i)
        if (ten[i] >= 0.0 && one[i] > 0.0) {
            ratios.push_back(ten[i] / one[i]);
            added.push_back(ten[i] - one[i]);
        }
    PrintSpread(what, ratios, "x", 1.0);
    PrintSpread(difference, added, "%", 100.0);
}

} // namespace

void RunIdleWatchBench(const FeederBenchOptions& options)
{
    std::printf("idle watch: a host on channel %u of a looped recording; feeder + Wine server, percent of one core:\n",
                HOST_CHANNEL);
    std::vector<Setup> setups = {{"this feeder, channel 3 mapped alone", "", false},
                                 {"this feeder, ten channels mapped", "", true}};
    if (!options.baselineFeeder.empty()) {
        setups.push_back({"baseline feeder, channel 3 mapped alone", options.baselineFeeder, false});
        setups.push_back({"baseline feeder, ten channels mapped", options.baselineFeeder, true});
    }
    std::vector<std::vector<double>> shares(setups.size());
    int run = 0;
    for (int round = 0; round < ROUNDS; ++round)
        for (size_t i = 0; i < setups.size(); ++i)
            shares[i].push_back(Measure(setups[i], run++, options.idleSeconds / ROUNDS));
    for (size_t i = 0; i < setups.size(); ++i) {
        std::vector<double> measured;
        for (double share : shares[i])
            if (share >= 0.0)
                measured.push_back(share);
        PrintSpread(setups[i].what, measured, "%", 100.0);
    }
    PrintRatio("this feeder: ten mapped over one, per round", "  nine idle channels add", shares[1], shares[0]);
    if (setups.size() > 2) {
        PrintRatio("baseline: ten mapped over one, per round", "  nine idle channels add", shares[3], shares[2]);
        PrintRatio("ten mapped: this feeder over the baseline", "  this feeder's difference", shares[1], shares[3]);
    }
}
