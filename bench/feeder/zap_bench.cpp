// Zap time: from the start of SelectChannel to the first block with data, for a
// PCR-paced file channel and a live UDP channel, switching between them.
#include "feeder_bench.h"

#include <cstdio>

#include "net_peers.h"
#include "zap_probe.h"
#include "wide.h"

namespace {

const uint32_t FILE_CHANNEL = 0;
const uint32_t UDP_CHANNEL = 1;
const uint16_t UDP_PID = 0x110;
const uint64_t UDP_RATE = 4000000;
const double FIRST_BLOCK_LIMIT_SECONDS = 5.0;
const double WATCH_SECONDS = 0.3;       // as a viewer would, before the next switch
const DWORD  SETTLE_MS = 2000;          // the feeder starts its workers: the first zap is not its start

// Each zap's time, and where it went.
struct ZapSplit {
    std::vector<double> zap, select, pipeMade, discovery, feederBytes, driverPass;
    int                 writerFirst = 0;    // zaps whose feeder connected before the driver looked
};

void AddZap(const ZapMarks& marks, double selectStart, double select, double zap, ZapSplit* split)
{
    split->zap.push_back(zap);
    split->select.push_back(select);
    if (marks.pipeMade < 0.0 || marks.connected < marks.pipeMade || marks.firstRead < marks.connected)
        return;     // a mark not seen: this zap is left out of the split
    split->writerFirst += marks.writerFirst ? 1 : 0;
    split->pipeMade.push_back(marks.pipeMade - selectStart);
    split->discovery.push_back(marks.connected - marks.pipeMade);
    split->feederBytes.push_back(marks.firstRead - marks.connected);
    split->driverPass.push_back(selectStart + zap - marks.firstRead);
}

void PrintSplit(const std::string& kind, const ZapSplit& split)
{
    PrintSpread((kind + " channel").c_str(), split.zap, "ms", 1000.0);
    PrintSpread("  of which SelectChannel itself", split.select, "ms", 1000.0);
    PrintSpread("  the pipe made, from the select's start", split.pipeMade, "ms", 1000.0);
    PrintSpread("  discovery: pipe made to feeder connected", split.discovery, "ms", 1000.0);
    PrintSpread("  source open, first data, first write", split.feederBytes, "ms", 1000.0);
    PrintSpread("  driver's pass: first read to host's block", split.driverPass, "ms", 1000.0);
    std::printf("    the feeder connected before the driver first looked in %d of %zu\n", split.writerFirst,
                split.discovery.size());
}

// Zaps between the two channels of one feeder; false when it could not start.
bool RunZapSeries(const FeederBenchOptions& options, const std::string& exe, const char* which)
{
    const uint16_t port = FreeLoopbackPort(SOCK_DGRAM);
    UdpStreamer udp(port, UDP_PID, UDP_RATE);
    FeederProcess feeder(exe);
    BenchHost host;
    if (!udp.Start() || !host.Load()
        || !feeder.Start({std::to_string(FILE_CHANNEL) + "=file:" + Narrow(ProgramDirectory()) + ZELMOOR_BENCH_CLIP + "?loop",
                          std::to_string(UDP_CHANNEL) + "=udp://127.0.0.1:" + std::to_string(port)})) {
        std::printf("  cannot start the feeder, the sender or the host\n");
        return false;
    }
    Sleep(SETTLE_MS);
    ZapProbe probe(host.Driver());
    ZapSplit file, udpSplit;
    int failures = 0;
    for (int i = 0; i < options.switches * 2; ++i) {
        const uint32_t channel = i % 2 == 0 ? FILE_CHANNEL : UDP_CHANNEL;
        probe.Arm();
        const double seconds = host.SelectAndTimeFirstBlock(channel, FIRST_BLOCK_LIMIT_SECONDS);
        if (seconds < 0.0)
            ++failures;
        else
            AddZap(probe.Taken(), host.LastSelectStart(), host.LastSelectCallSeconds(), seconds,
                   channel == FILE_CHANNEL ? &file : &udpSplit);
        host.Drain(WATCH_SECONDS, [](const uint8_t*, DWORD) {});
    }
    std::printf(" %s:%s\n", which, probe.Applied() ? "" : " (the driver's calls could not be watched: no split)");
    PrintSplit("file", file);
    PrintSplit("udp", udpSplit);
    if (failures > 0)
        std::printf("  %d switches saw no data within %.0f s\n", failures, FIRST_BLOCK_LIMIT_SECONDS);
    feeder.Wait(0);
    return true;
}

} // namespace

void RunZapBench(const FeederBenchOptions& options)
{
    std::printf("zap time (file channel PCR-paced with ?loop, UDP channel at %.0f Mbit/s), from the start of\n"
                "SelectChannel to the host's first block with data, and where it goes:\n", UDP_RATE / 1e6);
    if (RunZapSeries(options, "", "this feeder") && !options.baselineFeeder.empty())
        RunZapSeries(options, options.baselineFeeder, "the baseline feeder");
}
