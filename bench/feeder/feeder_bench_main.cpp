/*
 * Parses the command line into FeederBenchOptions, then runs the benchmark sections in table
 * order: all of them, or only the one named by --only or --ten-hosts. Windows sockets are started
 * once around all sections for their network peers. stdout is made unbuffered, so each section's
 * lines appear as they are printed.
 */
#include <winsock2.h>

#include <cstdio>
#include <cstring>

#include "feeder_bench.h"

namespace {

// In field order: 10 switches, 3 s idle, 3 s relay, 5 s soak, 5 s per ten-host round and one
// round; main puts the two strings back from the command line.
const FeederBenchOptions QUICK = {10, 3.0, 3.0, 5.0, 5.0, 1, "", ""};

struct Section {
    const char* name;
    void      (*run)(const FeederBenchOptions& options);
};

// Sections run in this order, and --only must match one of these names exactly.
const Section SECTIONS[] = {{"zap", RunZapBench},   {"idle-watch", RunIdleWatchBench}, {"cpu", RunCpuBench},
                            {"udp", RunUdpSoakBench}, {"live", RunLiveBench},           {"ten-hosts", RunTenHostsBench}};

const char USAGE[] =
    "usage: zelmoor_feeder_bench [--quick] [--ten-hosts | --only SECTION] [--baseline-feeder EXE]\n"
    "Zap time, the feeder's CPU with ten idle channels and while relaying 20 Mbit/s of\n"
    "UDP, UDP relayed at 40 Mbit/s for 30 s, where visits enter a live file channel, and\n"
    "the driver under ten host processes each fed by its own writer against one such pair\n"
    "alone (throughput, fairness, CPU).\n"
    "--quick: fewer switches, shorter runs. --ten-hosts: only the ten-host section.\n"
    "--only SECTION: zap, idle-watch, cpu, udp, live or ten-hosts alone.\n"
    "--baseline-feeder EXE: the zap time and the idle watch of another build of the feeder\n"
    "too, measured in the same run, and the ratios of the two.\n";

} // namespace

int main(int argc, char** argv)
{
    FeederBenchOptions options;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--quick") == 0) {
            // --quick replaces every field, so only and baselineFeeder given before it are kept;
            // e.g. "--only cpu --quick" still runs cpu alone.
            const FeederBenchOptions given = options;
            options = QUICK;
            options.only = given.only;
            options.baselineFeeder = given.baselineFeeder;
        } else if (strcmp(argv[i], "--ten-hosts") == 0) {
            options.only = "ten-hosts";
        } else if (strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            options.only = argv[++i];
        } else if (strcmp(argv[i], "--baseline-feeder") == 0 && i + 1 < argc) {
            options.baselineFeeder = argv[++i];
        } else {
            // -h and --help print usage to stdout and exit 0; any other unknown argument prints it
            // to stderr and exits 2.
            std::fputs(USAGE, strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0 ? stdout : stderr);
            return strcmp(argv[i], "-h") == 0 || strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        std::fputs("zelmoor_feeder_bench: cannot start Windows sockets\n", stderr);
        return 1;
    }
    setvbuf(stdout, NULL, _IONBF, 0);
    // An --only name that matches no section runs nothing and still exits 0.
    for (const Section& section : SECTIONS)
        if (options.only.empty() || options.only == section.name)
            section.run(options);
    WSACleanup();
    return 0;
}
