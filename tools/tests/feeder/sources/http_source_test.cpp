// The http: source in-process, against a server on loopback made here with Winsock.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "http_call_probe.h"
#include "net_source_support.h"
#include "source_kinds.h"
#include "tcp_test_server.h"
#include "ts_packet.h"

namespace {

std::unique_ptr<Source> MakeHttpSource(const std::string& url)
{
    std::string why;
    std::unique_ptr<SourceConfig> config = ParseHttpSource(url, &why);
    EXPECT_TRUE(config) << url << ": " << why;
    return config ? config->Create() : nullptr;
}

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

// Answers with a challenge, keeping the connection, and gives the request that follows.
std::string ChallengeAndTakeTheNext(TcpServer* server, const std::string& schemes)
{
    server->Send("HTTP/1.1 401 Unauthorized\r\n" + schemes + "Content-Length: 0\r\n\r\n");
    return server->ReceiveRequest(DEADLINE_MS);
}

TEST_F(NetSourceTest, HttpUserAndPasswordFromTheUrlGoOutOnlyAsTheServerAsksAndThePasswordIsNeverShown)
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
    server.ReceiveRequest(DEADLINE_MS);
    const std::string request = ChallengeAndTakeTheNext(&server, "WWW-Authenticate: Basic realm=\"tv\"\r\n");
    // Basic: base64 of "viewer:s3cret".
    EXPECT_NE(request.find("Authorization: Basic dmlld2VyOnMzY3JldA=="), std::string::npos) << request;
    EXPECT_EQ(request.find("s3cret"), std::string::npos) << "the password went out in the clear: " << request;
    const std::string body(10 * TS_PACKET_BYTES, '\x47');
    ASSERT_TRUE(server.Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_EQ(ReadBytes(source.get(), body.size()).size(), body.size()) << source->Error();
}

TEST_F(NetSourceTest, HttpServerThatOffersDigestNeverGetsBasic)
{
    TcpServer server;
    std::unique_ptr<Source> source =
        MakeHttpSource("http://viewer:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/live.ts");
    ASSERT_TRUE(source->Open()) << source->Error();
    ASSERT_TRUE(server.Accept());
    const std::string first = server.ReceiveRequest(DEADLINE_MS);
    EXPECT_EQ(first.find("Authorization:"), std::string::npos) << "sent before any challenge: " << first;
    const std::string next = ChallengeAndTakeTheNext(
        &server, "WWW-Authenticate: Digest realm=\"tv\", nonce=\"5e1f\", qop=\"auth\", algorithm=MD5\r\n");
    // Windows answers with Digest; Wine's WinHTTP, which has no Digest, asks again without credentials.
    EXPECT_EQ(next.find("Authorization: Basic"), std::string::npos) << next;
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

// A server that takes the request and never answers: WinHTTP blocks on it until
// its receive limit, and the reader closes the request only then.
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
    EXPECT_TRUE(server.PeerClosed(HTTP_RECEIVE_LIMIT_MS + DEADLINE_MS)) << "the request's connection outlived Close";
}

std::atomic<int> g_callsOnClosedRequests{0};

// Close while the reader waits for more of the body; the next data wakes it.
TEST_F(NetSourceTest, HttpCloseDuringAReadLeavesNoCallOnAClosedRequest)
{
    const std::string piece(10 * TS_PACKET_BYTES, '\x47');
    g_pfnHttpRequestCall = [](HINTERNET hRequest) {
        DWORD limitMs = 0, size = sizeof limitMs;
        if (!WinHttpQueryOption(hRequest, WINHTTP_OPTION_RECEIVE_TIMEOUT, &limitMs, &size))
            g_callsOnClosedRequests += GetLastError() == ERROR_INVALID_HANDLE;
    };
    for (int round = 0; round < 3; ++round) {
        TcpServer server;
        std::unique_ptr<Source> source = MakeHttpSource("http://127.0.0.1:" + std::to_string(server.Port()) + "/");
        ASSERT_TRUE(source->Open() && server.Accept()) << source->Error();
        server.ReceiveRequest(DEADLINE_MS);
        server.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n" + piece);
        ASSERT_EQ(ReadBytes(source.get(), piece.size()).size(), piece.size()) << source->Error();
        source->Close();
        server.Send(piece);
        EXPECT_TRUE(server.PeerClosed(DEADLINE_MS)) << "round " << round << ": the reader did not end";
    }
    g_pfnHttpRequestCall = nullptr;
    EXPECT_EQ(g_callsOnClosedRequests, 0);
}

// Written with escapes as they must be: what goes out is the user name and password as meant.
TEST_F(NetSourceTest, HttpUserAndPasswordWrittenWithEscapesAreSentDecoded)
{
    TcpServer server;
    std::unique_ptr<Source> source = MakeHttpSource("http://v%40iew:p%40ss%3Aw%23rd%2F%3F%25@127.0.0.1:"
                                                    + std::to_string(server.Port()) + "/live.ts");
    ASSERT_TRUE(source && source->Open()) << (source ? source->Error() : "");
    ASSERT_TRUE(server.Accept());
    std::string request = server.ReceiveRequest(DEADLINE_MS);
    if (request.find("Authorization:") == std::string::npos) {   // not sent before the server asks
        ASSERT_TRUE(server.Send("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"tv\"\r\n"
                                "Content-Length: 0\r\n\r\n"));
        request = server.ReceiveRequest(DEADLINE_MS);
    }
    // Basic: base64 of "v@iew:p@ss:w#rd/?%".
    EXPECT_NE(request.find("Authorization: Basic dkBpZXc6cEBzczp3I3JkLz8l\r\n"), std::string::npos) << request;
}

} // namespace
