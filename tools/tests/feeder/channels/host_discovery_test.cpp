// How the channel workers find a host: by the driver's announcement where it
// makes one, without a look at the pipes of channels nobody selected, and by
// looking where the driver announces nothing. Pipe opens are counted through
// the test program's import of CreateFileW, which the feeder's code shares.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "channel_worker.h"
#include "driver_gate.h"
#include "feeder_streams.h"
#include "iat_patch.h"
#include "pipe_name.h"
#include "status_board.h"
#include "switching_host.h"
#include "test_pipe.h"
#include "text_screen.h"
#include "wait_until.h"

namespace {

const uint32_t HOST_CHANNEL = 3;
const uint32_t IDLE_CHANNEL = 5;
const uint32_t OLD_DRIVER_CHANNEL = 6;
const uint32_t HELD_NAME_CHANNEL = 7;   // its announcement's name is held by another feeder for a while
const double   DATA_LIMIT_SECONDS = 10.0;
// Since the select: a look already under way when the host came has ended by the first
// mark; pipe opens are counted from there to the second.
const double   SETTLED_AFTER_SECONDS = 0.5;
const double   WATCHED_UNTIL_SECONDS = 1.5;
const LONG     ANNOUNCED_LOOKS = 2;        // the look the announcement causes, and perhaps a safety look
const LONG     SAFETY_LOOKS_AT_MOST = 2;   // a look a second, over the watched 1.5 s
const DWORD    FOUND_DEADLINE_MS = 10000;
const size_t   SCREEN_COLUMNS = 200;

LONG g_pipeOpens[FEEDER_CHANNELS];
IatPatch* g_pCreateFile = nullptr;

HANDLE WINAPI CountingCreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile)
{
    for (uint32_t channel = 0; channel < FEEDER_CHANNELS; ++channel)
        if (PipeNameForChannel(channel) == name)
            InterlockedIncrement(&g_pipeOpens[channel]);
    return reinterpret_cast<decltype(&CreateFileW)>(g_pCreateFile->Original())(name, access, share, security,
                                                                                disposition, flags, templateFile);
}

LONG PipeOpens(uint32_t channel)
{
    return InterlockedCompareExchange(&g_pipeOpens[channel], 0, 0);
}

void ResetPipeOpens()
{
    for (LONG& count : g_pipeOpens)
        InterlockedExchange(&count, 0);
}

bool HasData(const Recording& recording)
{
    return !recording.bytes.empty();
}

// A feeder in this process: the gate and a worker per channel, each on a looped clip.
class HostDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetPipeOpens();
        m_patch.reset(new IatPatch(GetModuleHandleW(NULL), "kernel32.dll", "CreateFileW",
                                   reinterpret_cast<void*>(CountingCreateFileW)));
        g_pCreateFile = m_patch.get();
        ASSERT_TRUE(m_patch->Applied());
        ASSERT_TRUE(m_host.Load()) << m_host.Error();
    }

    void TearDown() override
    {
        SetEvent(m_hStop);
        m_workers.clear();      // each joins its thread
        m_gate.reset();
        m_board.reset();
        CloseHandle(m_hStop);
    }

    void StartFeeding(const std::vector<uint32_t>& channels)
    {
        std::vector<ChannelMapping> mappings;
        for (uint32_t channel : channels) {
            ChannelMapping mapping;
            std::string why;
            ASSERT_TRUE(ParseMapping(std::to_string(channel) + "=file:" + StreamPath("clip_a.ts") + "?loop", &mapping,
                                     &why)) << why;
            mappings.push_back(mapping);
        }
        m_board.reset(new StatusBoard(mappings, std::unique_ptr<BoardScreen>(new TextScreen(SCREEN_COLUMNS))));
        ASSERT_TRUE(m_board->Start());
        m_gate.reset(new DriverGate);
        ASSERT_TRUE(m_gate->Start(m_hStop));
        for (const ChannelMapping& mapping : mappings) {
            m_workers.emplace_back(new ChannelWorker(mapping, m_board.get(), m_gate.get(), m_hStop));
            ASSERT_TRUE(m_workers.back()->Start());
        }
    }

    ::testing::AssertionResult Visit(uint32_t channel)
    {
        if (!m_host.Select(channel))
            return ::testing::AssertionFailure() << m_host.Error();
        if (m_host.Drain(DATA_LIMIT_SECONDS, HasData).bytes.empty())
            return ::testing::AssertionFailure() << "no data on channel " << channel;
        return ::testing::AssertionSuccess();
    }

    HANDLE                                      m_hStop = CreateEventW(NULL, TRUE, FALSE, NULL);
    std::unique_ptr<IatPatch>                   m_patch;
    SwitchingHost                               m_host;
    std::unique_ptr<StatusBoard>                m_board;
    std::unique_ptr<DriverGate>                 m_gate;
    std::vector<std::unique_ptr<ChannelWorker>> m_workers;
};

TEST_F(HostDiscovery, AnnouncedPipesAreWaitedForAndNoPipeIsLookedForOnAChannelWithoutAHost)
{
    HANDLE heldName = CreateEventW(NULL, FALSE, FALSE, PipeAnnouncementName(HELD_NAME_CHANNEL).c_str());
    StartFeeding({HOST_CHANNEL, IDLE_CHANNEL, HELD_NAME_CHANNEL});
    ASSERT_TRUE(Visit(HOST_CHANNEL));
    m_host.Drain(SETTLED_AFTER_SECONDS);
    ResetPipeOpens();
    m_host.Drain(WATCHED_UNTIL_SECONDS);
    EXPECT_LE(PipeOpens(IDLE_CHANNEL), SAFETY_LOOKS_AT_MOST) << "the idle channel's pipe was looked for";
    EXPECT_GT(PipeOpens(HELD_NAME_CHANNEL), 0) << "a channel whose announcement it cannot own must be looked for";
    CloseHandle(heldName);
    EXPECT_TRUE(WaitUntil([&] { return !m_gate->MustLook(HELD_NAME_CHANNEL); })) << "the name let go was not taken";
    ResetPipeOpens();
    ASSERT_TRUE(Visit(IDLE_CHANNEL));
    EXPECT_LE(PipeOpens(IDLE_CHANNEL), ANNOUNCED_LOOKS) << "the host was found by looking, not by its announcement";
}

TEST_F(HostDiscovery, AMutexThatAppearsWithoutAnAnnouncementBringsLookingBackForAnOlderDriver)
{
    StartFeeding({HOST_CHANNEL, OLD_DRIVER_CHANNEL});
    ASSERT_TRUE(Visit(HOST_CHANNEL));
    m_host.Leave();
    ASSERT_TRUE(WaitUntil([] { return !InUseMutexExists(); }));
    // Not a race: the window in which a mutex is taken for the announcing driver's own must pass.
    Sleep(DriverGate::ANNOUNCED_NEAR_MUTEX_MS);
    ResetPipeOpens();
    // An older driver: its pipe, then its mutex, and no announcement.
    TestPipe pipe(OLD_DRIVER_CHANNEL);
    ASSERT_TRUE(pipe.IsOpen());
    HANDLE mutex = CreateMutexW(NULL, TRUE, L"Zelmoor");
    EXPECT_TRUE(pipe.WaitForWriter(FOUND_DEADLINE_MS)) << "the older driver's host was never found";
    EXPECT_GT(PipeOpens(OLD_DRIVER_CHANNEL), 0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST_F(HostDiscovery, AnOlderDriversPipeOpenedBesideAHostThatHoldsTheMutexIsStillFound)
{
    StartFeeding({HOST_CHANNEL, OLD_DRIVER_CHANNEL});
    ASSERT_TRUE(Visit(HOST_CHANNEL));
    // The mutex is held from here on: an older driver's pipe shows no change but itself.
    TestPipe pipe(OLD_DRIVER_CHANNEL);
    ASSERT_TRUE(pipe.IsOpen());
    EXPECT_TRUE(pipe.WaitForWriter(FOUND_DEADLINE_MS)) << "the older driver's host was never found";
}

} // namespace
