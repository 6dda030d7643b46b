/*
 * Wraps the shipped driver for the benches and gives them one clock and one way to print results.
 * Load creates and opens the tuner, and each later method calls through that tuner, so Load must
 * succeed first. SelectAndTimeFirstBlock switches channel and measures the time to the first
 * non-empty block, Drain keeps taking blocks for a set time, and Leave closes and reopens the
 * tuner. SecondsNow is the performance-counter clock every timing here uses. PrintSpread shows a
 * sample set's median, 95th percentile, minimum and maximum, scaled into a display unit.
 */
#include "feeder_bench.h"

#include <algorithm>
#include <cstdio>

#include "stats.h"

namespace {

// Bounds each WaitStream call, so the time limits of the loops below are checked about every 10 ms
// even when no block arrives.
const DWORD WAIT_STREAM_MS = 10;

} // namespace

double SecondsNow()
{
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    // Ticks divided by ticks per second; only the difference between two calls means anything.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void PrintSpread(const char* what, std::vector<double> values, const char* unit, double scale)
{
    if (values.empty()) {
        std::printf("  %-44s no samples\n", what);
        return;
    }
    // scale converts the unit, e.g. a median of 0.0123 s with scale 1000 prints 12.3 ms.
    const Spread s = SpreadOf(values);
    std::printf("  %-44s median %7.1f  p95 %7.1f  min %7.1f  max %7.1f %s  (%zu samples)\n", what, s.median * scale,
                Percentile(values, 0.95) * scale, s.min * scale, s.max * scale, unit, s.count);
}

bool BenchHost::Load()
{
    if (!m_module.Load())
        return false;
    m_pTuner = m_module.Create();
    // Fails when the module does not load, Create yields null, or OpenTuner fails.
    return m_pTuner != nullptr && m_pTuner->OpenTuner();
}

double BenchHost::SelectAndTimeFirstBlock(uint32_t channel, double limitSeconds,
                                          const std::function<void(const uint8_t*, DWORD)>& take)
{
    const double start = SecondsNow();
    // Kept on the SecondsNow clock so that zap splits can subtract the probe's marks from it.
    m_selectStart = start;
    const bool selected = m_pTuner->SelectChannel(0, channel);
    // Measured even when the select fails.
    m_selectCall = SecondsNow() - start;
    if (!selected)
        return -1.0;
    while (SecondsNow() - start < limitSeconds) {
        m_pTuner->WaitStream(WAIT_STREAM_MS);
        BYTE* data = nullptr;
        DWORD size = 0, remaining = 0;
        // Empty blocks are taken and passed over; timing stops at the first block with data,
        // before take runs, so the callback's cost is not counted.
        while (m_pTuner->QueryReadyCount() > 0 && m_pTuner->TakeStream(&data, &size, &remaining))
            if (size > 0) {
                const double seconds = SecondsNow() - start;
                if (take)
                    take(data, size);
                return seconds;
            }
    }
    return -1.0;
}

void BenchHost::Drain(double seconds, const std::function<void(const uint8_t*, DWORD)>& take)
{
    // Unlike SelectAndTimeFirstBlock, this calls take without checking it, so take must be given.
    const double end = SecondsNow() + seconds;
    while (SecondsNow() < end) {
        m_pTuner->WaitStream(WAIT_STREAM_MS);
        BYTE* data = nullptr;
        DWORD size = 0, remaining = 0;
        while (m_pTuner->QueryReadyCount() > 0 && m_pTuner->TakeStream(&data, &size, &remaining))
            if (size > 0)
                take(data, size);
    }
}

void BenchHost::Leave()
{
    // Reopening puts the tuner back in the state Load left it in, so the host can select again.
    m_pTuner->CloseTuner();
    m_pTuner->OpenTuner();
}
