// Opening and closing channels of the shipped driver: names, a taken pipe, and
// closing in every state without force and without leaving anything behind.
#include <gtest/gtest.h>
#include <cstdio>
#include <cwchar>
#include <string>
#include "block_sink.h"
#include "census.h"
#include "pipe_writer.h"
#include "tuner_fixture.h"
#include "wait_until.h"

namespace {

// The value IsClosed expects WaitStream to return on a closed tuner.
constexpr DWORD WAIT_ABANDONED_RESULT = 128;
// 64 MiB, more than can pass before the close, so the streaming case can show that the writer was
// cut off.
constexpr uint64_t STREAM_BYTES = 64ull << 20;
constexpr DWORD MAX_WRITE = 64 * 1024;
// The driver's wait for each worker: a close that waits one out, forced or not, takes this long.
constexpr ULONGLONG WORKER_STOP_WAIT_MS = 1000;
// The exact lines the driver prints when it cannot make a pipe; the test expects these two lines
// and no others.
const char PIPE_ERROR_LINE[] = "Zelmoor: CBonTuner::OpenTuner() CreateNamedPipe error\n";
const char STEP_ONE_LINE[] = "Zelmoor: CBonTuner::OpenTuner() dwErrorStep = 1\n";

class Channels : public OpenChannelTest {
protected:
    // Each test selects its own channels.
    bool SelectsInSetUp() const override { return false; }
};

::testing::AssertionResult IsClosed(IBonDriver2* tuner, DWORD channel)
{
    BYTE* data = nullptr;
    DWORD size = 0, remaining = 0;
    // Checks each trace of an open channel: the current channel, the pipe, the in-use mutex, and
    // that WaitStream and TakeStream refuse. The first failure found is reported.
    if (tuner->QueryCurrentChannel() != NO_CHANNEL)
        return ::testing::AssertionFailure() << "still on channel " << tuner->QueryCurrentChannel();
    if (PipeExists(channel))
        return ::testing::AssertionFailure() << "pipe " << channel << " still exists";
    if (InUseMutexExists())
        return ::testing::AssertionFailure() << "the in-use mutex still exists";
    if (tuner->WaitStream(0) != WAIT_ABANDONED_RESULT)
        return ::testing::AssertionFailure() << "WaitStream did not answer 128";
    if (tuner->TakeStream(&data, &size, &remaining))
        return ::testing::AssertionFailure() << "TakeStream answered TRUE";
    return ::testing::AssertionSuccess();
}

TEST_F(Channels, EachChannelHasThePipeNamedAfterItsTwoDigitNumber)
{
    for (DWORD channel = 0; channel < CHANNELS; ++channel) {
        SCOPED_TRACE(channel);
        // Each select closes the previous channel first, so only this channel's pipe exists; the
        // next number, wrapping 9 to 0, must be absent.
        ASSERT_TRUE(tuner->SelectChannel(0, channel));
        EXPECT_EQ(tuner->QueryCurrentChannel(), channel);
        EXPECT_EQ(tuner->QueryCurrentSpace(), 0u);
        PipeWriter writer;
        EXPECT_TRUE(writer.Connect(channel)) << "no pipe named " << std::string(PipeName(channel).begin(), PipeName(channel).end());
        EXPECT_FALSE(PipeExists((channel + 1) % CHANNELS));
    }
    // Always two digits: channel 5 gives Zelmoor05.
    EXPECT_EQ(PipeName(5), L"\\\\.\\pipe\\Zelmoor05");
}

TEST_F(Channels, PipeTakenByAnotherServerFailsWithStepOneAndLeavesTheTunerClosed)
{
    ASSERT_TRUE(tuner->SelectChannel(0, 2));
    // Another server holds channel 7's name with a single instance, so the driver's
    // CreateNamedPipeW fails.
    HANDLE other = CreateNamedPipeW(PipeName(7).c_str(), PIPE_ACCESS_INBOUND, 0, 1, BLOCK_BYTES, BLOCK_BYTES, 0, NULL);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Cleared after the first select, so only the failing select's lines are counted.
    capture.Clear();
    EXPECT_FALSE(tuner->SelectChannel(0, 7));
    const std::vector<std::string> lines = capture.Lines();
    ASSERT_EQ(lines.size(), 2u) << capture.Joined();
    EXPECT_EQ(lines[0], PIPE_ERROR_LINE);
    EXPECT_EQ(lines[1], STEP_ONE_LINE);
    // SelectChannel closes the old channel before it tries the new one, so a failure leaves no
    // channel open.
    EXPECT_TRUE(IsClosed(tuner, 2)) << "the channel open before must be closed too";
    CloseHandle(other);
    EXPECT_TRUE(tuner->SelectChannel(0, 7)) << "the channel works once the pipe is free";
}

// The event is the feeder's; the driver sets it once the pipe exists, and makes none itself.
std::wstring PipeCreatedEventName(DWORD channel)
{
    // Must match the driver's event name, or no announcement would be seen.
    wchar_t name[64];
    swprintf(name, 64, L"Global\\ZelmoorPipeCreated%02lu", static_cast<unsigned long>(channel));
    return name;
}

TEST_F(Channels, APipeIsAnnouncedThroughAFeedersEventOnlyOnceItExistsAndNoEventIsMadeWithoutOne)
{
    // An auto-reset event for channel 4; selecting channel 3 must leave it unset.
    HANDLE announced = CreateEventW(NULL, FALSE, FALSE, PipeCreatedEventName(4).c_str());
    ASSERT_NE(announced, nullptr);
    ASSERT_TRUE(tuner->SelectChannel(0, 3));
    EXPECT_EQ(WaitForSingleObject(announced, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "another channel's pipe announced";
    ASSERT_TRUE(tuner->SelectChannel(0, 4));
    EXPECT_EQ(WaitForSingleObject(announced, 0), WAIT_OBJECT_0) << "channel 4's pipe was not announced";
    EXPECT_TRUE(PipeExists(4));
    // Taking pipe 5 makes the select fail at step one, before the driver's announcement.
    HANDLE other = CreateNamedPipeW(PipeName(5).c_str(), PIPE_ACCESS_INBOUND, 0, 1, BLOCK_BYTES, BLOCK_BYTES, 0, NULL);
    HANDLE taken = CreateEventW(NULL, FALSE, FALSE, PipeCreatedEventName(5).c_str());
    EXPECT_FALSE(tuner->SelectChannel(0, 5));
    EXPECT_EQ(WaitForSingleObject(taken, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "a pipe that could not be made was announced";
    CloseHandle(taken);
    CloseHandle(other);
    CloseHandle(announced);
    ASSERT_TRUE(tuner->SelectChannel(0, 4));
    // With every handle to channel 4's event closed, the event is gone, so null here shows the
    // driver only opens the event and never makes one.
    EXPECT_EQ(OpenEventW(SYNCHRONIZE, FALSE, PipeCreatedEventName(4).c_str()), nullptr) << "the driver made an event";
}

enum class WriterState { None, ConnectedIdle, Streaming };

std::string Describe(const ::testing::TestParamInfo<WriterState>& info)
{
    switch (info.param) {
    case WriterState::None: return "NoWriter";
    case WriterState::ConnectedIdle: return "WriterConnectedAndIdle";
    default: return "InTheMiddleOfAFastStream";
    }
}

class CloseWith : public Channels, public ::testing::WithParamInterface<WriterState> {
protected:
    // Wine creates some handles lazily on first use; count after they exist.
    void WarmUp()
    {
        // Selecting and connecting once makes Wine create its lazy handles before the census.
        ASSERT_TRUE(tuner->SelectChannel(0, CHANNEL));
        PipeWriter writer;
        ASSERT_TRUE(writer.Connect(CHANNEL));
        tuner->CloseTuner();
    }
};

TEST_P(CloseWith, CloseEndsTheWorkersWithoutForceAndLeavesNothingBehind)
{
    WarmUp();
    // Taken after the warm-up, so lazily made handles are in both counts.
    const Census before = Census::Take();
    ASSERT_TRUE(Counted(before));
    ASSERT_TRUE(tuner->SelectChannel(0, CHANNEL));
    PipeWriter idle;
    // Made in every case, so the steps at the end run the same way; started only in the Streaming
    // case.
    StreamWriter stream(CHANNEL, 1, STREAM_BYTES, 1, MAX_WRITE);
    BlockSink sink(tuner, 1);
    if (GetParam() == WriterState::ConnectedIdle) {
        ASSERT_TRUE(idle.Connect(CHANNEL));
        BYTE first;
        Pattern(1).Fill(&first, 1);
        // A single byte that arrives shows the driver's read is set up while the writer sits idle.
        ASSERT_TRUE(idle.Write(&first, 1));
        ASSERT_TRUE(sink.ReceiveBytes(1)) << "the driver must be reading from the writer";
    } else if (GetParam() == WriterState::Streaming) {
        stream.Start();
        // 4 MiB received shows the stream is flowing before the close.
        ASSERT_TRUE(sink.ReceiveAtLeast(4ull << 20)) << sink.Fault();
    }
    capture.Clear();
    const ULONGLONG start = GetTickCount64();
    tuner->CloseTuner();
    const ULONGLONG took = GetTickCount64() - start;
    std::printf("  CloseTuner took %llu ms\n", took);
    // A close that waited a worker out would take at least this long; a forced end also prints a
    // line, which the next check catches.
    EXPECT_LT(took, WORKER_STOP_WAIT_MS) << "the close waited a worker out";
    EXPECT_TRUE(capture.Lines().empty()) << capture.Joined();
    EXPECT_TRUE(IsClosed(tuner, CHANNEL));
    stream.Join();
    EXPECT_LT(stream.BytesWritten(), STREAM_BYTES) << "closing must have cut the writer off";
    idle.Close();
    const Census after = Census::Take();
    // Equal counts show the close left no handle or thread behind.
    EXPECT_EQ(after.handles, before.handles);
    EXPECT_EQ(after.threads, before.threads);
}

INSTANTIATE_TEST_SUITE_P(Channels, CloseWith,
                         ::testing::Values(WriterState::None, WriterState::ConnectedIdle, WriterState::Streaming),
                         Describe);

}  // namespace
