/*
 * Moves a source's bytes to the channel's pipe in batches. Reads go through an aligner into
 * m_aligned. TakeAligned copies them into the batch being filled. Advance collects the one
 * overlapped write in flight, then swaps the filled batch into m_out and writes it. Run streams
 * until a stop, a lost host, or the source's end or failure. Watch only drains what is left and
 * probes the host until a deadline, and Reset clears every buffer before a new visit.
 */
#include "stream_pump.h"

#include <algorithm>
#include <utility>

#include "system_error.h"
#include "ts_packet.h"

namespace {

const size_t BATCH_MAX_BYTES = 256 * TS_PACKET_BYTES;  // 48,128: one driver block
// A batch filled this far goes out without waiting for FLUSH_SECONDS.
const size_t BATCH_MIN_BYTES = 16 * 1024;
const double FLUSH_SECONDS = 0.020;
const double PROBE_SECONDS = 0.020;     // how often an idle channel checks that its host is there
const DWORD  PROBE_MS = 20;
const DWORD  WRITE_POLL_MS = 5;         // a pending write is looked at this often while reading
// Looking at the stop event is a system call; while data flows the pump comes round
// far more often than a stop needs noticing.
const double STOP_LOOK_SECONDS = 0.010;
const double MS_PER_SECOND = 1000.0;

} // namespace

StreamPump::StreamPump(ChannelPipe* pipe, DeliveryLedger* ledger, HANDLE hStop, std::function<void()> onProgress)
    : m_pipe(pipe), m_ledger(ledger), m_hStop(hStop), m_onProgress(std::move(onProgress)),
      m_raw(BATCH_MAX_BYTES), m_fill(BATCH_MAX_BYTES), m_out(BATCH_MAX_BYTES)
{
}

void StreamPump::Reset()
{
    m_aligner.Drop();
    m_aligned.clear();
    m_alignedDone = 0;
    m_fillSize = 0;
    m_outSize = 0;
    m_outDone = 0;
    m_sentAny = false;
    m_lastContact = m_clock.Seconds();
}

// Always false, so callers can report a lost host in one return with the detail already filled.
bool StreamPump::HostGone(DWORD error, std::string* detail)
{
    *detail = SystemErrorText(error);
    return false;
}

bool StreamPump::StartBatch(std::string* detail)
{
    DWORD error = 0;
    // Starts from m_outDone, so after a partial write only the rest is sent.
    if (!m_pipe->StartWrite(&m_out[m_outDone], m_outSize - m_outDone, &error))
        return HostGone(error, detail);
    m_lastContact = m_clock.Seconds();
    return true;
}

bool StreamPump::Advance(bool flushAll, std::string* detail)
{
    DWORD bytes = 0;
    DWORD error = 0;
    switch (m_pipe->Collect(&bytes, &error)) {
    case WriteState::FAILED:
        return HostGone(error, detail);
    case WriteState::DONE:
        m_ledger->Accepted(bytes);
        // A write may take less than asked. With 48,128 bytes out and 32,768 taken, the remaining
        // 15,360 bytes are written next.
        m_outDone += bytes;
        m_onProgress();
        if (m_outDone < m_outSize)
            return StartBatch(detail);
        m_outSize = 0;
        break;
    default:
        break;
    }
    const double now = m_clock.Seconds();
    // A batch goes only when no write is pending. The very first batch goes at once; later ones
    // wait until they hold BATCH_MIN_BYTES or have aged FLUSH_SECONDS.
    if (!m_pipe->Writing() && m_fillSize > 0
        && (flushAll || !m_sentAny || m_fillSize >= BATCH_MIN_BYTES || now - m_fillSince >= FLUSH_SECONDS)) {
        m_sentAny = true;
        // The previous out buffer is fully written, so it becomes the new fill buffer and no bytes
        // are copied.
        std::swap(m_fill, m_out);
        m_outSize = m_fillSize;
        m_outDone = 0;
        m_fillSize = 0;
        return StartBatch(detail);
    }
    // A pending or recent write already shows the host is there, so a probe is needed only after
    // PROBE_SECONDS without one.
    if (!m_pipe->Writing() && now - m_lastContact >= PROBE_SECONDS) {
        if (!m_pipe->HostPresent(&error))
            return HostGone(error, detail);
        m_lastContact = now;
    }
    return true;
}

// Bounds how long a read may block: 5 ms while writing, so completion is seen soon, and 20 ms when
// idle, to keep probing. Otherwise it is the time until the batch is due, plus 1 ms so truncation
// cannot wake it early. For example, 12.3 ms into the batch it waits 7 + 1 = 8 ms.
DWORD StreamPump::ReadWaitMs() const
{
    if (m_pipe->Writing())
        return WRITE_POLL_MS;
    if (m_fillSize == 0)
        return PROBE_MS;
    const double left = FLUSH_SECONDS - (m_clock.Seconds() - m_fillSince);
    return left > 0.0 ? static_cast<DWORD>(left * MS_PER_SECOND) + 1 : 0;
}

void StreamPump::WaitForWriteOrStop(DWORD ms)
{
    const HANDLE handles[] = {m_hStop, m_pipe->WriteEvent()};
    // The write event counts only while a write is in flight; otherwise only the stop event is
    // waited on.
    WaitForMultipleObjects(m_pipe->Writing() ? 2 : 1, handles, FALSE, ms);
}

// Moves aligned packets into the batch being filled, as many as fit.
void StreamPump::TakeAligned()
{
    // Bounded by both what remains aligned and the batch's room; any excess stays in m_aligned for
    // the next call.
    const size_t take = std::min(m_aligned.size() - m_alignedDone, BATCH_MAX_BYTES - m_fillSize);
    if (take == 0)
        return;
    if (m_fillSize == 0)
        m_fillSince = m_clock.Seconds();
    std::copy(m_aligned.begin() + m_alignedDone, m_aligned.begin() + m_alignedDone + take, m_fill.begin() + m_fillSize);
    m_fillSize += take;
    m_alignedDone += take;
    if (m_alignedDone == m_aligned.size()) {
        m_aligned.clear();
        m_alignedDone = 0;
    }
}

// Reads what the batch has room for and passes it through the aligner.
ReadResult StreamPump::ReadAligned(Source* source, size_t room)
{
    // Run calls this only with at least one packet of room.
    const ReadResult result = source->Read(m_raw.data(), std::min(room, m_raw.size()), ReadWaitMs());
    if (result.status == ReadStatus::DATA)
        m_aligner.Push(m_raw.data(), result.bytes, &m_aligned);
    else if (result.status == ReadStatus::ENDED)
        m_aligner.Flush(&m_aligned);
    else if (result.status == ReadStatus::NOTHING_YET)
        m_aligner.Release(&m_aligned);
    TakeAligned();
    return result;
}

ChannelEvent StreamPump::Run(Source* source, std::string* detail, bool* gotData)
{
    bool ended = false;
    m_aligner.Reset();  // a new connection never finishes a packet the last one began
    // Zero makes the first pass look at the stop event.
    double nextStopLook = 0.0;
    for (;;) {
        if (m_clock.Seconds() >= nextStopLook) {
            if (Stopping())
                return ChannelEvent::STOP;
            nextStopLook = m_clock.Seconds() + STOP_LOOK_SECONDS;
        }
        // Once the source has ended, a partial batch is flushed at once.
        if (!Advance(ended, detail))
            return ChannelEvent::HOST_LEFT;
        TakeAligned();
        const bool drained = m_fillSize == 0 && m_aligned.empty();
        if (ended && drained && !m_pipe->Writing())
            return ChannelEvent::SOURCE_ENDED;
        const size_t room = BATCH_MAX_BYTES - m_fillSize;
        // The source is not read while aligned data still waits for room, so reading never outruns
        // the host.
        if (ended || room < TS_PACKET_BYTES || !m_aligned.empty()) {
            WaitForWriteOrStop(PROBE_MS);   // the host is behind: the source waits
            continue;
        }
        const ReadResult result = ReadAligned(source, room);
        switch (result.status) {
        case ReadStatus::DATA:
            *gotData = *gotData || result.bytes > 0;
            break;
        case ReadStatus::ENDED:
            ended = true;
            break;
        case ReadStatus::FAILED:
            *detail = source->Error();
            return ChannelEvent::SOURCE_FAILED;
        default:
            break;
        }
    }
}

// Keeps the pending write moving and probes the host until the deadline, then reports RETRY_DUE.
ChannelEvent StreamPump::Watch(double waitSeconds, std::string* detail)
{
    const double deadline = m_clock.Seconds() + waitSeconds;
    for (;;) {
        if (Stopping())
            return ChannelEvent::STOP;
        if (!Advance(true, detail))
            return ChannelEvent::HOST_LEFT;
        const double left = deadline - m_clock.Seconds();
        if (left <= 0.0)
            return ChannelEvent::RETRY_DUE;
        // The extra millisecond ensures the wait reaches the deadline.
        WaitForWriteOrStop(std::min(PROBE_MS, static_cast<DWORD>(left * MS_PER_SECOND) + 1));
    }
}
