// The status board's output never holds up a channel: while a write is stuck (a
// console selection, a pipe nobody reads), events and figures are still taken at
// once, and what had to be left out is counted when output flows again.
#include <gtest/gtest.h>

#include <windows.h>

#include "feeder_options.h"
#include "status_board.h"
#include "status_formats.h"
#include "text_screen.h"

#include <memory>
#include <string>
#include <vector>

namespace {

const DWORD  WAIT_MS = 5000;
const size_t SCREEN_COLUMNS = 80;
const int    EVENTS_WHILE_BLOCKED = 1500;      // more than the board keeps
const char   KEPT_OUT[] = "500 event lines were left out while the output was blocked";

// A console whose writes block until the test lets them go.
class BlockingScreen : public TextScreen {
public:
    BlockingScreen()
        : TextScreen(SCREEN_COLUMNS), entered(CreateEventW(NULL, TRUE, FALSE, NULL)),
          release(CreateEventW(NULL, TRUE, FALSE, NULL))
    {
    }
    ~BlockingScreen() override
    {
        CloseHandle(entered);
        CloseHandle(release);
    }
    void Write(const std::string& text) override
    {
        SetEvent(entered);
        WaitForSingleObject(release, INFINITE);
        TextScreen::Write(text);
    }

    HANDLE  entered;    // a write has begun
    HANDLE  release;    // writes may end
};

struct Caller {
    StatusBoard*    board;
    HANDLE          done;
};

DWORD WINAPI CallWhileBlocked(void* context)
{
    Caller* caller = static_cast<Caller*>(context);
    for (int i = 0; i < EVENTS_WHILE_BLOCKED; ++i)
        caller->board->Event(3, "event " + std::to_string(i));
    ChannelFigures figures;
    figures.state = ChannelState::STREAMING;
    caller->board->Publish(3, figures);
    caller->board->Refresh();
    SetEvent(caller->done);
    return 0;
}

TEST(StatusBoard, ABlockedOutputHoldsUpNoCallerAndCountsTheEventLinesItLeftOut)
{
    std::vector<ChannelMapping> mappings(1);
    std::string why;
    ASSERT_TRUE(ParseMapping("3=file:C:\\a.ts", &mappings[0], &why)) << why;
    BlockingScreen* screen = new BlockingScreen;
    StatusBoard board(mappings, std::unique_ptr<BoardScreen>(screen));
    ASSERT_TRUE(board.Start());
    board.Refresh();
    ASSERT_EQ(WaitForSingleObject(screen->entered, WAIT_MS), WAIT_OBJECT_0) << "the board was never drawn";

    Caller caller{&board, CreateEventW(NULL, TRUE, FALSE, NULL)};
    HANDLE thread = CreateThread(NULL, 0, CallWhileBlocked, &caller, 0, NULL);
    ASSERT_NE(thread, nullptr);
    const DWORD waited = WaitForSingleObject(caller.done, WAIT_MS);
    SetEvent(screen->release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(caller.done);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "Event, Publish or Refresh waited on the blocked output";

    board.Summary();
    const std::string text = screen->Text();
    EXPECT_NE(text.find("channel 3: event 0\n"), std::string::npos);
    EXPECT_NE(text.find(KEPT_OUT), std::string::npos) << text.substr(0, 400);
    EXPECT_EQ(text.find("channel 3: event 1000\n"), std::string::npos) << "beyond the queue's bound";
    EXPECT_NE(text.find("summary after"), std::string::npos);
}

// A screen whose writes wait on the test's event and that says when it is gone.
class HeldScreen : public TextScreen {
public:
    HeldScreen(HANDLE release, HANDLE gone) : TextScreen(SCREEN_COLUMNS), m_release(release), m_gone(gone) {}
    ~HeldScreen() override { SetEvent(m_gone); }
    void Write(const std::string& text) override
    {
        WaitForSingleObject(m_release, INFINITE);
        TextScreen::Write(text);
    }

private:
    HANDLE  m_release;
    HANDLE  m_gone;
};

TEST(StatusBoard, ABoardEndedWhileItsWriterIsStuckLeavesTheWriterWhatItUses)
{
    std::vector<ChannelMapping> mappings(1);
    std::string why;
    ASSERT_TRUE(ParseMapping("3=file:C:\\a.ts", &mappings[0], &why)) << why;
    HANDLE release = CreateEventW(NULL, TRUE, FALSE, NULL);
    HANDLE gone = CreateEventW(NULL, TRUE, FALSE, NULL);
    {
        StatusBoard board(mappings, std::unique_ptr<BoardScreen>(new HeldScreen(release, gone)));
        ASSERT_TRUE(board.Start());
        board.Event(3, "stuck");
    }   // gives up on the writer after its bound
    EXPECT_EQ(WaitForSingleObject(gone, 0), static_cast<DWORD>(WAIT_TIMEOUT))
        << "the screen was freed under a writer still writing to it";
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(gone, WAIT_MS), WAIT_OBJECT_0) << "the writer never ended and let go";
    CloseHandle(release);
    CloseHandle(gone);
}

// What the status page reads: counters that a map change does not set back, the
// latest event lines only, and no password anywhere.
TEST(StatusBoard, SnapshotAddsUpReplacedSourcesKeepsTheLatestEventsAndHidesPasswords)
{
    std::vector<ChannelMapping> mappings(1);
    std::string why;
    ASSERT_TRUE(ParseMapping("3=file:C:\\a.ts", &mappings[0], &why)) << why;
    StatusBoard board(mappings, nullptr);
    ChannelFigures old;
    old.state = ChannelState::SOURCE_DOWN;
    old.delivered = 1000;
    old.visits = 2;
    old.failures = 1;
    old.lastTrouble = "source down: refused";
    old.troubleAt = board.Now();
    board.Publish(3, old);
    board.RetireRow(3);
    board.AddRow(3, "http://tv:secret@host/live.ts");
    ChannelFigures now;
    now.state = ChannelState::STREAMING;
    now.delivered = 500;
    now.visits = 1;
    board.Publish(3, now);
    for (size_t i = 0; i < STATUS_EVENT_LINES + 5; ++i)
        board.Event(3, "line " + std::to_string(i) + " http://tv:secret@host/");

    const StatusSnapshot s = board.Snapshot("1.0.0");
    ASSERT_EQ(s.channels.size(), 1u);
    const ChannelStatus& c = s.channels[0];
    EXPECT_EQ(c.bytesDelivered, 1500u);
    EXPECT_EQ(c.visits, 3u);
    EXPECT_EQ(c.sourceFailures, 1u);
    EXPECT_EQ(c.state, "streaming");
    EXPECT_TRUE(c.hostConnected);
    EXPECT_EQ(c.lastTrouble, "source down: refused");
    EXPECT_EQ(c.source.find("secret"), std::string::npos) << c.source;
    ASSERT_EQ(s.events.size(), STATUS_EVENT_LINES);
    EXPECT_NE(s.events.front().find("line 5 "), std::string::npos) << s.events.front();
    EXPECT_EQ(StatusJson(s).find("secret"), std::string::npos);
}

} // namespace
