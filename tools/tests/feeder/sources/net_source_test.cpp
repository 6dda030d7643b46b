// The network sources in-process, against senders and servers on loopback made
// here with Winsock, where the test must control every datagram and byte.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "rtp_payload.h"
#include "source_kinds.h"
#include "stream_queue.h"
#include "tcp_source.h"
#include "udp_source.h"
#include "winsock_use.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

const DWORD READ_WAIT_MS = 50;
const ULONGLONG DEADLINE_MS = 10 * 1000;
const uint8_t RTP_V2 = 0x80;
const uint8_t RTP_MP2T = 33;
const int FLOOD_SENDERS = 2;
const int FLOOD_ROUNDS = 7;
const size_t FLOOD_QUEUE_PACKETS = 70;
const uint64_t FLOOD_DROPS_BEFORE_CLOSE = 10000;
const DWORD FLOOD_CLOSE_LIMIT_MS = 1000;        // the source's own bound is half of it

// Packets numbered in their payload, so that order and wholeness can be checked.
std::vector<uint8_t> NumberedPackets(uint32_t first, size_t count)
{
    std::vector<uint8_t> data(count * TS_PACKET_BYTES, 0xFF);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* p = &data[i * TS_PACKET_BYTES];
        p[0] = TS_SYNC_BYTE;
        p[1] = 0x01;
        p[2] = 0x00;
        p[3] = static_cast<uint8_t>(0x10 | (i & 0x0F));
        const uint32_t number = first + static_cast<uint32_t>(i);
        memcpy(p + 4, &number, sizeof number);
    }
    return data;
}

uint32_t PacketNumber(const uint8_t* packet)
{
    uint32_t number = 0;
    memcpy(&number, packet + 4, sizeof number);
    return number;
}

std::vector<uint8_t> RtpHeader(uint8_t csrcCount, uint16_t extensionWords)
{
    std::vector<uint8_t> header(12, 0);
    header[0] = static_cast<uint8_t>(RTP_V2 | (extensionWords > 0 ? 0x10 : 0) | csrcCount);
    header[1] = RTP_MP2T;
    header.insert(header.end(), csrcCount * 4u, 0x47);     // sync-like bytes that must not be taken
    if (extensionWords > 0) {
        const uint8_t extension[] = {0xBE, 0xDE, static_cast<uint8_t>(extensionWords >> 8),
                                     static_cast<uint8_t>(extensionWords & 0xFF)};
        header.insert(header.end(), extension, extension + 4);
        header.insert(header.end(), extensionWords * 4u, 0x47);
    }
    return header;
}

std::unique_ptr<Source> MakeSource(const std::string& text, const UdpLimits& limits = UdpLimits())
{
    std::string why;
    std::unique_ptr<SourceConfig> config = ParseUdpSourceWith(text, limits, &why);
    EXPECT_TRUE(config) << text << ": " << why;
    return config ? config->Create() : nullptr;
}

// A free loopback port for this test, found by binding to port 0.
uint16_t FreeUdpPort()
{
    SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

class UdpSender {
public:
    explicit UdpSender(uint16_t port) : m_socket(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP))
    {
        m_to.sin_family = AF_INET;
        m_to.sin_port = htons(port);
        m_to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~UdpSender() { CloseAndClear(m_socket); }
    bool Send(const std::vector<uint8_t>& datagram)
    {
        return sendto(m_socket, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                      reinterpret_cast<const sockaddr*>(&m_to), sizeof m_to) == static_cast<int>(datagram.size());
    }

private:
    SOCKET      m_socket;
    sockaddr_in m_to{};
};

// Reads until `bytes` bytes came, the source failed or the deadline passed.
std::vector<uint8_t> ReadBytes(Source* source, size_t bytes)
{
    std::vector<uint8_t> got;
    std::vector<uint8_t> buffer(64 * 1024);
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (got.size() < bytes && GetTickCount64() < deadline) {
        const ReadResult r = source->Read(buffer.data(), buffer.size(), READ_WAIT_MS);
        if (r.status == ReadStatus::FAILED)
            break;
        got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(r.bytes));
    }
    return got;
}

// Reads until the source fails; its message, or "" at the deadline.
std::string ReadUntilFailed(Source* source)
{
    std::vector<uint8_t> buffer(64 * 1024);
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (GetTickCount64() < deadline)
        if (source->Read(buffer.data(), buffer.size(), READ_WAIT_MS).status == ReadStatus::FAILED)
            return source->Error();
    return "";
}

// Senders on loopback, each as fast as it can from a thread of its own, until destroyed.
class UdpFlood {
public:
    explicit UdpFlood(uint16_t port) : m_port(port) {}
    ~UdpFlood() { Stop(); }
    void Stop()
    {
        m_stop = true;
        for (HANDLE thread : m_threads) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        m_threads.clear();
    }
    bool Start(int senders)
    {
        for (int i = 0; i < senders; ++i) {
            const HANDLE thread = CreateThread(NULL, 0, Main, this, 0, NULL);
            if (thread == NULL)
                return false;
            m_threads.push_back(thread);
        }
        return true;
    }
    uint64_t Sent() const { return m_sent.load(); }

private:
    static DWORD WINAPI Main(void* self)
    {
        UdpFlood* flood = static_cast<UdpFlood*>(self);
        UdpSender sender(flood->m_port);
        const std::vector<uint8_t> datagram = NumberedPackets(0, 7);
        while (!flood->m_stop.load())
            if (sender.Send(datagram))
                ++flood->m_sent;
        return 0;
    }

    const uint16_t          m_port;
    std::vector<HANDLE>     m_threads;
    std::atomic<bool>       m_stop{false};
    std::atomic<uint64_t>   m_sent{0};
};

// Close on a thread of its own, so that one that never returns fails the test
// instead of hanging it: the flood is stopped then, which lets Close return.
double MillisecondsToClose(Source* source, UdpFlood* flood)
{
    LARGE_INTEGER start, end, frequency;
    QueryPerformanceCounter(&start);
    HANDLE thread = CreateThread(NULL, 0, [](void* p) -> DWORD {
        static_cast<Source*>(p)->Close();
        return 0;
    }, source, 0, NULL);
    EXPECT_NE(thread, nullptr);
    if (thread == NULL)
        return 0.0;
    const bool returned = WaitForSingleObject(thread, FLOOD_CLOSE_LIMIT_MS) == WAIT_OBJECT_0;
    QueryPerformanceCounter(&end);
    EXPECT_TRUE(returned) << "Close did not return within " << FLOOD_CLOSE_LIMIT_MS << " ms under the flood";
    if (!returned)
        flood->Stop();
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart;
}

class NetSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(StartWinsock(&why)) << why;
    }
};

// ---- texts --------------------------------------------------------------------

struct Refusal {
    const char* text;
    const char* reason;     // a piece the message must hold
};

TEST(NetSourceTexts, BadTextsAreRefusedWithTheirReason)
{
    const Refusal refusals[] = {
        {"udp://239.1.1.1", "no port"},
        {"udp://239.1.1.1:0", "1-65535"},
        {"udp://239.1.1.1:65536", "1-65535"},
        {"udp://239.1.1.1:12a", "1-65535"},
        {"udp://127.300.0.1:1234", "bad address"},
        {"udp://127.0.0.01:1234", "bad address"},
        {"udp://receiver.example:1234", "dotted IPv4"},
        {"udp://239.1.1.1:1234?ttl=3", "unknown option \"ttl\""},
        {"udp://239.1.1.1:1234?interface=127.0.0.300", "bad interface"},
        {"udp://127.0.0.1:1234?interface=127.0.0.1", "multicast groups"},
        {"udp://239.1.1.1:1234?=1", "unknown option \"\""},
        {"tcp://:1234", "bad host"},
        {"tcp://127.0.0.1:70000", "1-65535"},
        {"tcp://127.0.0.1", "no port"},
        {"tcp://127.0.0.1:1234?loop", "tcp:// takes timeout=S"},
        {"tcp://127.0.0.1:1234?timeout=0", "timeout needs seconds from 0.1 to 3600, not '0'"},
        {"tcp://127.0.0.1:1234?timeout=0.05", "timeout needs seconds from 0.1 to 3600"},
        {"tcp://127.0.0.1:1234?timeout=3600.5", "timeout needs seconds from 0.1 to 3600"},
        {"tcp://127.0.0.1:1234?timeout", "timeout needs seconds"},
        {"udp://127.0.0.1:1234?timeout=-1", "timeout needs seconds from 0.1 to 3600, not '-1'"},
        {"udp://239.1.1.1:1234?interface=127.0.0.1&timeout=1e3", "timeout needs seconds"},
        {"http://127.0.0.1/live.ts?timeout=4000", "timeout needs seconds from 0.1 to 3600, not '4000'"},
        {"http://127.0.0.1/live.ts?ch=2&timeout=abc", "timeout needs seconds"},
        {"http://user:pw@127.0.0.1:0/x", "1-65535"},
        {"tcp://a b:1234", "bad host"},
        {"http://127.0.0.1:0/x", "1-65535"},
        {"http://127.0.0.1:99999/x", "1-65535"},
        {"http:///stream.ts", "bad URL"},
    };
    for (const Refusal& refusal : refusals) {
        const std::string text = refusal.text;
        std::string why;
        const SourceParser parse = text.compare(0, 4, "udp:") == 0   ? ParseUdpSource
                                   : text.compare(0, 4, "tcp:") == 0 ? ParseTcpSource
                                                                     : ParseHttpSource;
        EXPECT_FALSE(parse(text, &why)) << text;
        EXPECT_NE(why.find(refusal.reason), std::string::npos) << text << " -> " << why;
    }
}

TEST(NetSourceTexts, GoodTextsAreTakenAndKeptAsWritten)
{
    const char* texts[] = {"udp://239.1.1.1:1234", "udp://0.0.0.0:1", "udp://239.255.0.1:65535?interface=127.0.0.2",
                           "tcp://localhost:9000", "tcp://[::1]:9000", "http://127.0.0.1:8080/live.ts?x=1",
                           "https://example.invalid/a", "http://host", "tcp://127.0.0.1:9000?timeout=0.1",
                           "udp://239.1.1.1:1234?interface=127.0.0.1&timeout=3600", "http://host/a?timeout=2",
                           "http://host/a?timeout=five&timeout=2"};
    for (const char* text : texts) {
        std::string why;
        const SourceParser parse = text[0] == 'u' ? ParseUdpSource : text[0] == 't' ? ParseTcpSource : ParseHttpSource;
        std::unique_ptr<SourceConfig> config = parse(text, &why);
        ASSERT_TRUE(config) << text << ": " << why;
        EXPECT_EQ(config->Text(), text);
    }
}

// ---- datagrams ----------------------------------------------------------------

TEST(Datagrams, BareAndRtpDatagramsGiveTheirWholePacketsOnly)
{
    const std::vector<uint8_t> packets = NumberedPackets(0, 7);
    struct Case {
        const char*         name;
        std::vector<uint8_t> header;
        size_t              tail;       // bytes of a cut packet after the whole ones
    };
    const Case cases[] = {
        {"bare", {}, 0},
        {"bare with a cut packet", {}, 100},
        {"rtp", RtpHeader(0, 0), 0},
        {"rtp with sources", RtpHeader(3, 0), 0},
        {"rtp with an extension", RtpHeader(0, 2), 0},
        {"rtp with both", RtpHeader(15, 1), 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> datagram = c.header;
        datagram.insert(datagram.end(), packets.begin(), packets.end());
        datagram.insert(datagram.end(), packets.begin(), packets.begin() + static_cast<ptrdiff_t>(c.tail));
        const PacketSpan span = PacketsOfDatagram(datagram.data(), datagram.size());
        ASSERT_EQ(span.size, packets.size()) << c.name;
        EXPECT_EQ(0, memcmp(span.data, packets.data(), packets.size())) << c.name;
    }
}

TEST(Datagrams, RtpPaddingIsLeftOut)
{
    std::vector<uint8_t> datagram = RtpHeader(0, 0);
    datagram[0] |= 0x20;
    const std::vector<uint8_t> packets = NumberedPackets(0, 2);
    datagram.insert(datagram.end(), packets.begin(), packets.end());
    datagram.insert(datagram.end(), {0, 0, 0, 4});
    const PacketSpan span = PacketsOfDatagram(datagram.data(), datagram.size());
    EXPECT_EQ(span.size, packets.size());
}

TEST(Datagrams, DatagramsWithoutPacketsGiveNothing)
{
    std::vector<uint8_t> otherPayload = RtpHeader(0, 0);
    otherPayload[1] = 96;
    const std::vector<uint8_t> packets = NumberedPackets(0, 1);
    otherPayload.insert(otherPayload.end(), packets.begin(), packets.end());
    std::vector<uint8_t> lyingExtension = RtpHeader(0, 0);
    lyingExtension[0] |= 0x10;
    lyingExtension.insert(lyingExtension.end(), {0xBE, 0xDE, 0xFF, 0xFF});
    lyingExtension.insert(lyingExtension.end(), packets.begin(), packets.end());
    const std::vector<std::vector<uint8_t>> datagrams = {
        otherPayload, lyingExtension, std::vector<uint8_t>(188, 0x00), std::vector<uint8_t>(100, 0x47), {}};
    for (const std::vector<uint8_t>& datagram : datagrams)
        EXPECT_EQ(PacketsOfDatagram(datagram.data(), datagram.size()).size, 0u) << datagram.size() << " bytes";
}

// ---- queue --------------------------------------------------------------------

TEST(StreamQueueTest, FullQueueDropsTheOldestWholePacketsAndKeepsTheLiveEdge)
{
    StreamQueue queue(5 * TS_PACKET_BYTES + 100, TS_PACKET_BYTES);
    const std::vector<uint8_t> first = NumberedPackets(0, 3);
    const std::vector<uint8_t> second = NumberedPackets(3, 4);
    const std::vector<uint8_t> flood = NumberedPackets(7, 8);
    EXPECT_EQ(queue.PushDroppingOldest(first.data(), first.size()), 0u);
    EXPECT_EQ(queue.PushDroppingOldest(second.data(), second.size()), 2u);
    std::vector<uint8_t> out(10 * TS_PACKET_BYTES);
    // A capacity that is no whole number of packets gets whole packets only.
    ASSERT_EQ(queue.Pop(out.data(), 2 * TS_PACKET_BYTES + 50, 0), 2 * TS_PACKET_BYTES);
    ASSERT_EQ(queue.Pop(out.data() + 2 * TS_PACKET_BYTES, out.size(), 0), 3 * TS_PACKET_BYTES);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(PacketNumber(&out[i * TS_PACKET_BYTES]), i + 2);
    EXPECT_EQ(queue.Pop(out.data(), out.size(), 0), 0u);
    // More than the queue holds at once: only its newest part stays.
    EXPECT_EQ(queue.PushDroppingOldest(flood.data(), flood.size()), 3u);
    ASSERT_EQ(queue.Pop(out.data(), out.size(), 0), 5 * TS_PACKET_BYTES);
    EXPECT_EQ(PacketNumber(&out[0]), 10u);
    EXPECT_EQ(PacketNumber(&out[4 * TS_PACKET_BYTES]), 14u);
}

TEST(StreamQueueTest, BytesWrapAroundTheRingInOrder)
{
    StreamQueue queue(1000, 1);
    std::vector<uint8_t> in(700), out(700);
    for (int round = 0; round < 5; ++round) {
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = static_cast<uint8_t>(round * 31 + i);
        ASSERT_TRUE(queue.PushWaiting(in.data(), in.size()));
        ASSERT_EQ(queue.Pop(out.data(), out.size(), 0), in.size());
        ASSERT_EQ(in, out) << "round " << round;
    }
}

TEST(StreamQueueTest, StopReleasesAWaitingPusher)
{
    StreamQueue queue(10, 1);
    const uint8_t data[20] = {};
    struct Args { StreamQueue* queue; const uint8_t* data; bool result; } args{&queue, data, true};
    HANDLE thread = CreateThread(NULL, 0, [](void* p) -> DWORD {
        Args* a = static_cast<Args*>(p);
        a->result = a->queue->PushWaiting(a->data, 20);
        return 0;
    }, &args, 0, NULL);
    ASSERT_NE(thread, nullptr);
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (queue.Size() < 10 && GetTickCount64() < deadline)
        SwitchToThread();
    queue.Stop();
    ASSERT_EQ(WaitForSingleObject(thread, DEADLINE_MS), WAIT_OBJECT_0) << "the pusher was not released";
    CloseHandle(thread);
    EXPECT_FALSE(args.result);
}

// The reader's last chunk and its Finish may come between a pop that timed out
// empty and the question whether the stream has ended; the chunk still comes first.
TEST(StreamQueueTest, AFinishRightAfterAnEmptyPopStillGivesEveryByteBeforeTheEnd)
{
    const size_t LAST_CHUNK_BYTES = 64 * 1024;
    const size_t POP_BYTES = LAST_CHUNK_BYTES / 3;   // the chunk takes several pops
    StreamQueue queue(4 * LAST_CHUNK_BYTES, 1);
    std::vector<uint8_t> chunk(LAST_CHUNK_BYTES), out(POP_BYTES);
    for (size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<uint8_t>(i * 7 + 1);
    ASSERT_EQ(queue.Pop(out.data(), out.size(), 0), 0u);
    ASSERT_TRUE(queue.PushWaiting(chunk.data(), chunk.size()));
    queue.Finish();
    std::vector<uint8_t> got;
    while (!queue.Drained()) {
        const size_t n = queue.Pop(out.data(), out.size(), 0);
        ASSERT_GT(n, 0u) << "not at the end, yet nothing to pop";
        got.insert(got.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(n));
    }
    EXPECT_EQ(got.size(), chunk.size()) << "the end came before the last chunk";
    EXPECT_TRUE(got == chunk);
}

// A program the feeder starts (another channel's cmd:) while a socket is open,
// played here by this test program started suspended: it holds whatever it
// inherited until it is ended.
class InheritingProgram {
public:
    InheritingProgram()
    {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(NULL, self, MAX_PATH);
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        m_started = CreateProcessW(self, NULL, NULL, NULL, TRUE, CREATE_SUSPENDED, NULL, NULL, &startup, &m_process);
    }
    ~InheritingProgram()
    {
        if (!m_started)
            return;
        TerminateProcess(m_process.hProcess, 0);
        CloseHandle(m_process.hThread);
        CloseHandle(m_process.hProcess);
    }
    bool Started() const { return m_started != FALSE; }

private:
    PROCESS_INFORMATION m_process = {};
    BOOL                m_started = FALSE;
};

// ---- udp ----------------------------------------------------------------------

TEST_F(NetSourceTest, UdpCarriesWholePacketsFromBareShortAndRtpDatagrams)
{
    const uint16_t port = FreeUdpPort();
    std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(source->Open()) << source->Error();
    UdpSender sender(port);
    std::vector<uint8_t> rtp = RtpHeader(2, 1);
    const std::vector<uint8_t> third = NumberedPackets(8, 7);
    rtp.insert(rtp.end(), third.begin(), third.end());
    ASSERT_TRUE(sender.Send(NumberedPackets(0, 7)));
    ASSERT_TRUE(sender.Send(NumberedPackets(7, 1)));
    ASSERT_TRUE(sender.Send(rtp));
    const std::vector<uint8_t> got = ReadBytes(source.get(), 15 * TS_PACKET_BYTES);
    ASSERT_EQ(got.size(), 15 * TS_PACKET_BYTES) << source->Error();
    for (uint32_t i = 0; i < 15; ++i)
        EXPECT_EQ(PacketNumber(&got[i * TS_PACKET_BYTES]), i);
    EXPECT_EQ(source->DroppedPackets(), 0u);
}

TEST_F(NetSourceTest, UdpQueueOverflowDropsTheOldestWholePacketsAndCountsThem)
{
    const uint16_t port = FreeUdpPort();
    UdpLimits limits;
    limits.queueBytes = 20 * TS_PACKET_BYTES;
    std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(port), limits);
    ASSERT_TRUE(source->Open()) << source->Error();
    UdpSender sender(port);
    // Nobody reads: 3 datagrams of 7 packets, then single packets; 20 fit.
    for (uint32_t i = 0; i < 3; ++i)
        ASSERT_TRUE(sender.Send(NumberedPackets(i * 7, 7)));
    for (uint32_t i = 21; i < 30; ++i)
        ASSERT_TRUE(sender.Send(NumberedPackets(i, 1)));
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (source->DroppedPackets() < 10 && GetTickCount64() < deadline)
        Sleep(10);
    EXPECT_EQ(source->DroppedPackets(), 10u);
    std::vector<uint8_t> got(64 * 1024);
    const ReadResult r = source->Read(got.data(), got.size(), READ_WAIT_MS);
    ASSERT_EQ(r.bytes, 20 * TS_PACKET_BYTES);
    // The newest twenty, in order: a host that stalled gets the live edge.
    for (uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(got[i * TS_PACKET_BYTES], TS_SYNC_BYTE);
        EXPECT_EQ(PacketNumber(&got[i * TS_PACKET_BYTES]), i + 10);
    }
    ASSERT_TRUE(sender.Send(NumberedPackets(100, 1)));
    const std::vector<uint8_t> after = ReadBytes(source.get(), TS_PACKET_BYTES);
    ASSERT_EQ(after.size(), TS_PACKET_BYTES);
    EXPECT_EQ(PacketNumber(after.data()), 100u) << "room made by reading is used again";
}

TEST_F(NetSourceTest, UdpCloseEndsWithinItsBoundUnderAFlood)
{
    const uint16_t port = FreeUdpPort();
    UdpFlood flood(port);
    ASSERT_TRUE(flood.Start(FLOOD_SENDERS));
    UdpLimits limits;
    limits.queueBytes = FLOOD_QUEUE_PACKETS * TS_PACKET_BYTES;     // full at once: the thread drops from then on
    std::vector<double> closeMs;
    for (int round = 0; round < FLOOD_ROUNDS; ++round) {
        std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(port), limits);
        ASSERT_TRUE(source->Open()) << source->Error();
        const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
        while (source->DroppedPackets() < FLOOD_DROPS_BEFORE_CLOSE && GetTickCount64() < deadline)
            SwitchToThread();
        ASSERT_GE(source->DroppedPackets(), FLOOD_DROPS_BEFORE_CLOSE) << "the flood did not reach the source";
        closeMs.push_back(MillisecondsToClose(source.get(), &flood));
        if (HasFailure())
            break;
    }
    std::sort(closeMs.begin(), closeMs.end());
    std::printf("Close under a flood of %d senders (%llu datagrams sent): median %.1f ms, min %.1f, max %.1f\n",
                FLOOD_SENDERS, static_cast<unsigned long long>(flood.Sent()), closeMs[closeMs.size() / 2],
                closeMs.front(), closeMs.back());
}

TEST_F(NetSourceTest, UdpSilenceIsTroubleThatNamesTheSender)
{
    UdpLimits limits;
    limits.silenceLimitMs = 300;
    std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(FreeUdpPort()), limits);
    ASSERT_TRUE(source->Open()) << source->Error();
    EXPECT_EQ(ReadUntilFailed(source.get()), "no datagrams for 0.3 s (is the sender running?)");
}

TEST_F(NetSourceTest, UdpDatagramsWithoutPacketsAreNoSignOfLifeAndAreSaidOnce)
{
    UdpLimits limits;
    limits.silenceLimitMs = 600;
    const uint16_t port = FreeUdpPort();
    std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(port), limits);
    ASSERT_TRUE(source->Open()) << source->Error();
    UdpSender sender(port);
    std::vector<uint8_t> otherPayload = RtpHeader(0, 0);
    otherPayload[1] = 96;   // a dynamic RTP payload type: no transport stream
    otherPayload.resize(otherPayload.size() + 7 * TS_PACKET_BYTES, 0x47);
    const std::vector<uint8_t> junk(500, 0xA5);
    std::vector<uint8_t> buffer(64 * 1024);
    std::vector<std::string> notices;
    ReadResult result;
    const ULONGLONG deadline = GetTickCount64() + DEADLINE_MS;
    while (result.status != ReadStatus::FAILED && GetTickCount64() < deadline) {
        ASSERT_TRUE(sender.Send(otherPayload) && sender.Send(junk));
        result = source->Read(buffer.data(), buffer.size(), 50);
        EXPECT_NE(result.status, ReadStatus::DATA);
        const std::string notice = source->TakeNotice();
        if (!notice.empty())
            notices.push_back(notice);
    }
    ASSERT_EQ(result.status, ReadStatus::FAILED) << "datagrams without packets kept the source alive";
    EXPECT_NE(source->Error().find("datagrams that carry none were ignored"), std::string::npos) << source->Error();
    EXPECT_EQ(notices.size(), 1u);
}

TEST_F(NetSourceTest, UdpPortTakenFailsWithTheSystemReasonAndCloseFreesThePort)
{
    const std::string text = "udp://127.0.0.1:" + std::to_string(FreeUdpPort());
    std::unique_ptr<Source> first = MakeSource(text);
    std::unique_ptr<Source> second = MakeSource(text);
    ASSERT_TRUE(first->Open()) << first->Error();
    EXPECT_FALSE(second->Open());
    EXPECT_NE(second->Error().find("error 10048"), std::string::npos) << second->Error();
    first->Close();
    first->Close();
    EXPECT_TRUE(second->Open()) << "the first source kept its socket after Close: " << second->Error();
}

TEST_F(NetSourceTest, ReadNeverWaitsLongerThanAsked)
{
    std::unique_ptr<Source> udp = MakeSource("udp://127.0.0.1:" + std::to_string(FreeUdpPort()));
    ASSERT_TRUE(udp->Open());
    std::vector<uint8_t> buffer(64 * 1024);
    // Generous: a loaded machine is slow, but a source that blocks blocks for ever.
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(udp->Read(buffer.data(), buffer.size(), 20).status, ReadStatus::NOTHING_YET);
    EXPECT_LT(GetTickCount64() - start, 2000u);
}

// ---- tcp ----------------------------------------------------------------------

// A one-connection TCP server on loopback that sends what it is given and closes.
class TcpServer {
public:
    TcpServer() : m_listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 1);
        int length = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TcpServer() { CloseAndClear(m_client); CloseAndClear(m_listener); }
    uint16_t Port() const { return m_port; }
    bool AcceptAndSend(const std::vector<uint8_t>& data)
    {
        m_client = accept(m_listener, NULL, NULL);
        return m_client != INVALID_SOCKET
               && send(m_client, reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()), 0)
                      == static_cast<int>(data.size());
    }
    void Hangup() { CloseAndClear(m_client); }
    // The request's head, up to its blank line, or what came before the deadline.
    std::string ReceiveRequest(DWORD timeoutMs)
    {
        std::string request;
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        char piece[4096];
        while (request.find("\r\n\r\n") == std::string::npos && GetTickCount64() < deadline) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_client, &readable);
            timeval tv = {0, 10000};
            if (select(0, &readable, NULL, NULL, &tv) <= 0)
                continue;
            const int got = recv(m_client, piece, sizeof piece, 0);
            if (got <= 0)
                break;
            request.append(piece, static_cast<size_t>(got));
        }
        return request;
    }
    bool Send(const std::string& text)
    {
        return send(m_client, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
    }
    bool Accept()
    {
        m_client = accept(m_listener, NULL, NULL);
        return m_client != INVALID_SOCKET;
    }
    // Waits until the peer's side reads as closed.
    bool PeerClosed(DWORD timeoutMs)
    {
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        char scrap[4096];
        while (GetTickCount64() < deadline) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_client, &readable);
            timeval tv = {0, 10000};
            if (select(0, &readable, NULL, NULL, &tv) > 0 && recv(m_client, scrap, sizeof scrap, 0) <= 0)
                return true;
        }
        return false;
    }

private:
    SOCKET      m_listener;
    SOCKET      m_client = INVALID_SOCKET;
    uint16_t    m_port = 0;
};

std::unique_ptr<Source> MakeTcpSource(uint16_t port, const std::string& query = "",
                                      const std::string& host = "127.0.0.1", ResolveFunction resolve = getaddrinfo)
{
    std::string why;
    std::unique_ptr<SourceConfig> config =
        ParseTcpSourceWith("tcp://" + host + ":" + std::to_string(port) + query, resolve, &why);
    EXPECT_TRUE(config) << why;
    return config ? config->Create() : nullptr;
}

// A name service that answers only when the test lets it, or at the deadline.
HANDLE g_hAnswerNames = NULL;
volatile LONG g_lLookups = 0;
INT WSAAPI SlowResolve(PCSTR, PCSTR service, const ADDRINFOA* hints, PADDRINFOA* result)
{
    InterlockedIncrement(&g_lLookups);
    WaitForSingleObject(g_hAnswerNames, DEADLINE_MS);
    return getaddrinfo("127.0.0.1", service, hints, result);
}

std::unique_ptr<Source> MakeHttpSource(const std::string& url)
{
    std::string why;
    std::unique_ptr<SourceConfig> config = ParseHttpSource(url, &why);
    EXPECT_TRUE(config) << url << ": " << why;
    return config ? config->Create() : nullptr;
}

TEST_F(NetSourceTest, TcpCarriesEveryByteThenTheServerClosingIsTrouble)
{
    TcpServer server;
    std::unique_ptr<Source> source = MakeTcpSource(server.Port());
    ASSERT_TRUE(source->Open()) << source->Error();
    const std::vector<uint8_t> stream = NumberedPackets(0, 500);
    ASSERT_TRUE(server.AcceptAndSend(stream));
    EXPECT_EQ(ReadBytes(source.get(), stream.size()), stream);
    server.Hangup();
    EXPECT_EQ(ReadUntilFailed(source.get()), "the server closed the connection");
}

// A refusal on loopback is there before Open returns, so the channel never shows streaming.
TEST_F(NetSourceTest, TcpRefusedFailsOpenWithTheSystemReason)
{
    std::unique_ptr<Source> source = MakeTcpSource(FreeUdpPort());
    EXPECT_FALSE(source->Open());
    EXPECT_EQ(source->Error().find("cannot connect: error 10061"), 0u) << source->Error();
}

TEST_F(NetSourceTest, AProgramStartedMeanwhileKeepsNeitherAClosedPortNorAClosedConnection)
{
    const DWORD CLOSED_WITHIN_MS = 2000;
    const std::string udpText = "udp://127.0.0.1:" + std::to_string(FreeUdpPort());
    std::unique_ptr<Source> udp = MakeSource(udpText);
    TcpServer server;
    std::unique_ptr<Source> tcp = MakeTcpSource(server.Port());
    ASSERT_TRUE(udp->Open()) << udp->Error();
    ASSERT_TRUE(tcp->Open()) << tcp->Error();
    ASSERT_TRUE(server.Accept());
    InheritingProgram program;
    ASSERT_TRUE(program.Started());
    udp->Close();
    tcp->Close();
    std::unique_ptr<Source> again = MakeSource(udpText);
    EXPECT_TRUE(again->Open()) << "the program kept the port: " << again->Error();
    EXPECT_TRUE(server.PeerClosed(CLOSED_WITHIN_MS)) << "the program kept the connection open";
}

TEST_F(NetSourceTest, TcpServerThatAcceptsAndNeverSendsFailsAfterItsTimeout)
{
    TcpServer server;
    std::unique_ptr<Source> source = MakeTcpSource(server.Port(), "?timeout=0.3");
    const ULONGLONG start = GetTickCount64();
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.Accept());
    EXPECT_EQ(ReadUntilFailed(source.get()), "no data for 0.3 s (is the server sending?)");
    EXPECT_GE(GetTickCount64() - start, 300u) << "failed before its timeout";
}

TEST_F(NetSourceTest, TcpDataKeepsTheTimeoutAway)
{
    TcpServer server;
    std::unique_ptr<Source> source = MakeTcpSource(server.Port(), "?timeout=1");
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.AcceptAndSend(NumberedPackets(0, 1)));
    std::vector<uint8_t> buffer(64 * 1024);
    // Each packet comes well within the limit; together they outlast it.
    for (uint32_t i = 1; i <= 5; ++i) {
        ASSERT_EQ(ReadBytes(source.get(), TS_PACKET_BYTES).size(), TS_PACKET_BYTES) << source->Error();
        const ULONGLONG due = GetTickCount64() + 300;
        while (GetTickCount64() < due)
            ASSERT_NE(source->Read(buffer.data(), buffer.size(), READ_WAIT_MS).status, ReadStatus::FAILED)
                << source->Error();
        ASSERT_TRUE(server.Send(std::string(TS_PACKET_BYTES, '\x47')));
    }
}

TEST_F(NetSourceTest, TcpHostNamesAreLookedUpAsideAndConnected)
{
    TcpServer server;
    std::unique_ptr<Source> source = MakeTcpSource(server.Port(), "", "localhost");
    ASSERT_TRUE(source->Open()) << source->Error();
    const std::vector<uint8_t> stream = NumberedPackets(0, 20);
    ASSERT_TRUE(server.AcceptAndSend(stream));
    EXPECT_EQ(ReadBytes(source.get(), stream.size()), stream) << source->Error();
}

// Open, Read and Close keep to their waits while the name service takes its
// time, so the host leaving and the feeder stopping are never held up by it.
TEST_F(NetSourceTest, TcpSlowNameServiceHoldsUpNeitherOpenNorReadNorClose)
{
    const ULONGLONG LOADED_MACHINE_MS = 2000;
    g_hAnswerNames = CreateEventW(NULL, TRUE, FALSE, NULL);
    ASSERT_NE(g_hAnswerNames, nullptr);
    TcpServer server;
    std::unique_ptr<Source> source = MakeTcpSource(server.Port(), "", "slow.example", SlowResolve);
    ULONGLONG start = GetTickCount64();
    EXPECT_TRUE(source->Open()) << source->Error();
    EXPECT_LT(GetTickCount64() - start, LOADED_MACHINE_MS) << "Open waited for the name service";
    std::vector<uint8_t> buffer(1024);
    start = GetTickCount64();
    EXPECT_EQ(source->Read(buffer.data(), buffer.size(), READ_WAIT_MS).status, ReadStatus::NOTHING_YET);
    EXPECT_LT(GetTickCount64() - start, LOADED_MACHINE_MS) << "Read waited for the name service";
    EXPECT_EQ(g_lLookups, 1);
    start = GetTickCount64();
    source.reset();
    EXPECT_LT(GetTickCount64() - start, LOADED_MACHINE_MS) << "Close waited for the name service";
    // A second source gets its answer once the name service gives it.
    SetEvent(g_hAnswerNames);
    source = MakeTcpSource(server.Port(), "", "slow.example", SlowResolve);
    ASSERT_TRUE(source->Open()) << source->Error();
    const std::vector<uint8_t> stream = NumberedPackets(0, 5);
    ASSERT_TRUE(server.AcceptAndSend(stream));
    EXPECT_EQ(ReadBytes(source.get(), stream.size()), stream) << source->Error();
}

// ---- udp and cmd timeouts -----------------------------------------------------

TEST_F(NetSourceTest, UdpTimeoutOptionSetsItsSilenceLimit)
{
    std::unique_ptr<Source> source = MakeSource("udp://127.0.0.1:" + std::to_string(FreeUdpPort()) + "?timeout=0.2");
    ASSERT_TRUE(source->Open()) << source->Error();
    EXPECT_EQ(ReadUntilFailed(source.get()), "no datagrams for 0.2 s (is the sender running?)");
}

// The emitter writes its file once and then stays alive, silent.
TEST_F(NetSourceTest, ProgramThatFallsSilentFailsAfterItsTimeout)
{
    char dir[MAX_PATH + 1], path[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "zfc", 0, path);
    const std::vector<uint8_t> stream = NumberedPackets(0, 50);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());
    const std::string eventName = "zelmoor-silent-" + std::to_string(GetCurrentProcessId());
    std::string why;
    std::unique_ptr<SourceConfig> config = ParseCmdSource(
        "cmd:\"" + std::string(ZELMOOR_EMITTER_EXE) + "\" \"" + path + "\" " + eventName + "?timeout=0.5", &why);
    ASSERT_TRUE(config) << why;
    std::unique_ptr<Source> source = config->Create();
    ASSERT_TRUE(source->Open()) << source->Error();
    EXPECT_EQ(ReadBytes(source.get(), stream.size()), stream) << "the emitter took ?timeout= as its own";
    EXPECT_EQ(ReadUntilFailed(source.get()),
              "the program wrote nothing for 0.5 s (does it write the stream to its standard output?)");
    source.reset();
    DeleteFileA(path);
}

// ---- http ---------------------------------------------------------------------

TEST(NetSourceTexts, UrlsWithAUserAndPasswordAreTakenWithThePasswordMasked)
{
    const char* texts[][2] = {
        {"http://viewer:s3cret@tv.example/live.ts", "http://viewer:***@tv.example/live.ts"},
        {"https://viewer:s3cret@tv.example:8443/live.ts?timeout=5", "https://viewer:***@tv.example:8443/live.ts?timeout=5"},
        {"http://viewer:p%40ss@[::1]/live.ts", "http://viewer:***@[::1]/live.ts"},
        {"http://viewer@tv.example/live.ts", "http://viewer@tv.example/live.ts"},
    };
    for (const auto& text : texts) {
        std::string why;
        std::unique_ptr<SourceConfig> config = ParseHttpSource(text[0], &why);
        ASSERT_TRUE(config) << text[0] << ": " << why;
        EXPECT_EQ(config->Text(), text[1]);
    }
}

TEST_F(NetSourceTest, HttpUserAndPasswordFromTheUrlAreSentAndThePasswordIsNeverShown)
{
    TcpServer server;
    const std::string url = "http://viewer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/live.ts";
    std::string why;
    std::unique_ptr<SourceConfig> config = ParseHttpSource(url, &why);
    ASSERT_TRUE(config) << why;
    EXPECT_EQ(config->Text(), "http://viewer:***@127.0.0.1:" + std::to_string(server.Port()) + "/live.ts");
    std::unique_ptr<Source> source = config->Create();
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.Accept());
    const std::string request = server.ReceiveRequest(DEADLINE_MS);
    // Basic: base64 of "viewer:s3cret".
    EXPECT_NE(request.find("Authorization: Basic dmlld2VyOnMzY3JldA=="), std::string::npos) << request;
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << "the password went out in the clear: " << request;
    const std::string body(10 * TS_PACKET_BYTES, '\x47');
    ASSERT_TRUE(server.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_EQ(ReadBytes(source.get(), body.size()).size(), body.size()) << source->Error();
}

TEST_F(NetSourceTest, HttpServerThatNeverAnswersFailsAfterTheTimeoutAndTheUrlLeavesItOut)
{
    TcpServer server;
    std::unique_ptr<Source> source =
        MakeHttpSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/live.ts?ch=2&timeout=0.5");
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.Accept());
    const std::string request = server.ReceiveRequest(DEADLINE_MS);
    EXPECT_EQ(request.find("GET /live.ts?ch=2 HTTP/1.1\r\n"), 0u) << request;
    EXPECT_EQ(ReadUntilFailed(source.get()), "no answer for 0.5 s (is the server running?)");
}


TEST_F(NetSourceTest, HttpRefusedGivesTheReason)
{
    std::string why;
    std::unique_ptr<SourceConfig> config =
        ParseHttpSource("http://127.0.0.1:" + std::to_string(FreeUdpPort()) + "/live.ts", &why);
    ASSERT_TRUE(config) << why;
    std::unique_ptr<Source> source = config->Create();
    const bool opened = source->Open();
    const std::string failure = opened ? ReadUntilFailed(source.get()) : source->Error();
    EXPECT_EQ(failure, "no answer: error 12029: cannot connect to the server (is the server running?)");
}

bool RunningUnderWine()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != NULL;
}

// A server that takes the request and never answers: WinHTTP blocks on it.
// Closing the request ends a blocked call on Windows; Wine's WinHTTP lets the
// call run to its receive limit, so there the connection lives that long.
TEST_F(NetSourceTest, HttpWaitingForAnAnswerKeepsToTheWaitAndCloseEndsTheConnection)
{
    const DWORD HTTP_RECEIVE_LIMIT_MS = 10 * 1000;
    TcpServer server;
    std::string why;
    std::unique_ptr<SourceConfig> config =
        ParseHttpSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/live.ts", &why);
    ASSERT_TRUE(config) << why;
    std::unique_ptr<Source> source = config->Create();
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.Accept());
    std::vector<uint8_t> buffer(1024);
    ULONGLONG start = GetTickCount64();
    EXPECT_EQ(source->Read(buffer.data(), buffer.size(), 20).status, ReadStatus::NOTHING_YET);
    EXPECT_LT(GetTickCount64() - start, 2000u);
    start = GetTickCount64();
    source->Close();
    EXPECT_LT(GetTickCount64() - start, 2000u) << "Close waited for the blocked request";
    const DWORD limit = RunningUnderWine() ? HTTP_RECEIVE_LIMIT_MS + DEADLINE_MS : DEADLINE_MS;
    EXPECT_TRUE(server.PeerClosed(limit)) << "the request's connection outlived Close";
}

} // namespace
