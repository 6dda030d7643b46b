// The status page's answers made from a snapshot: what scripts and Prometheus read,
// and where the page listens.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "status_endpoint.h"
#include "status_formats.h"

namespace {

StatusSnapshot TwoChannels()
{
    StatusSnapshot s;
    s.version = "1.0.0";
    s.started = "2026-12-11T15:00:00Z";
    s.uptimeSeconds = 42.5;
    ChannelStatus streaming;
    streaming.channel = 3;
    streaming.state = "streaming";
    streaming.source = "file:C:\\rec\\news.ts?loop";
    streaming.hostConnected = true;
    streaming.rateBps = 3000000.0;
    streaming.bytesDelivered = 1234567;
    streaming.visits = 2;
    ChannelStatus down;
    down.channel = 5;
    down.state = "source down";
    down.source = "http://tv:***@host/live.ts";
    down.sourceFailures = 4;
    down.lastTrouble = "source down: \"quoted\" \xff cut";    // not UTF-8: replaced, never thrown on
    down.lastTroubleAgoSeconds = 7.0;
    s.channels = {streaming, down};
    s.events = {"2026-12-11 15:00:01.000 channel 3: streaming"};
    return s;
}

TEST(StatusFormats, JsonHoldsEveryFieldAScriptReadsAndNullForNoTrouble)
{
    const nlohmann::json j = nlohmann::json::parse(StatusJson(TwoChannels()));
    EXPECT_EQ(j["version"], "1.0.0");
    EXPECT_EQ(j["started"], "2026-12-11T15:00:00Z");
    EXPECT_EQ(j["uptime_s"], 42.5);
    EXPECT_EQ(j["events"].size(), 1u);
    ASSERT_EQ(j["channels"].size(), 2u);
    const auto& c = j["channels"][0];
    EXPECT_EQ(c["channel"], 3);
    EXPECT_EQ(c["state"], "streaming");
    EXPECT_EQ(c["host_connected"], true);
    EXPECT_EQ(c["bytes_delivered"], 1234567);
    EXPECT_EQ(c["visits"], 2);
    EXPECT_TRUE(c["last_trouble"].is_null());
    const auto& d = j["channels"][1];
    EXPECT_EQ(d["source_failures"], 4);
    EXPECT_EQ(d["last_trouble_seconds_ago"], 7.0);
    EXPECT_EQ(d["last_trouble"].get<std::string>().rfind("source down: \"quoted\" ", 0), 0u);
}

TEST(StatusFormats, MetricsGiveEachCounterPerChannelAndOneCurrentStateEach)
{
    const std::string text = StatusMetrics(TwoChannels());
    EXPECT_NE(text.find("# TYPE zelmoor_feeder_bytes_delivered_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("zelmoor_feeder_bytes_delivered_total{channel=\"3\"} 1234567\n"), std::string::npos);
    EXPECT_NE(text.find("zelmoor_feeder_source_failures_total{channel=\"5\"} 4\n"), std::string::npos);
    EXPECT_NE(text.find("zelmoor_feeder_host_connected{channel=\"3\"} 1\n"), std::string::npos);
    EXPECT_NE(text.find("zelmoor_feeder_rate_bps{channel=\"3\"} 3000000.0\n"), std::string::npos);
    int current = 0, listed = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("zelmoor_feeder_channel_state{channel=\"5\"", 0) != 0)
            continue;
        ++listed;
        if (line.back() == '1') {
            ++current;
            EXPECT_NE(line.find("state=\"source down\""), std::string::npos) << line;
        }
    }
    EXPECT_EQ(current, 1);
    EXPECT_GT(listed, 5) << "every state is listed, the others at 0";
}

TEST(StatusFormats, EndpointIsLoopbackUnlessGivenAndOnLoopbackOnlyLoopbackHostNamesAreAnswered)
{
    StatusEndpoint e;
    std::string why;
    ASSERT_TRUE(ParseStatusEndpoint("8080", &e, &why)) << why;
    EXPECT_EQ(e.address, "127.0.0.1");
    EXPECT_EQ(e.port, 8080);
    EXPECT_TRUE(IsLoopbackEndpoint(e));
    for (const char* bad : {"", "0", "65536", "host:80", "1.2.3:80", "127.0.0.1:", "[::1]:80", "80x"})
        EXPECT_FALSE(ParseStatusEndpoint(bad, &e, &why)) << bad;
    ASSERT_TRUE(ParseStatusEndpoint("0.0.0.0:81", &e, &why)) << why;
    EXPECT_EQ(e.address, "0.0.0.0");
    EXPECT_FALSE(IsLoopbackEndpoint(e));
    EXPECT_TRUE(HostHeaderAllowed("tvbox.example:81", e)) << "on every address, any name the machine has";
    ASSERT_TRUE(ParseStatusEndpoint("8080", &e, &why)) << why;
    for (const char* host : {"127.0.0.1:8080", "LOCALHOST:8080", "localhost", "127.1.2.3", "[::1]:8080"})
        EXPECT_TRUE(HostHeaderAllowed(host, e)) << host;
    for (const char* host : {"", "evil.example:8080", "127.0.0.1.evil.example", "localhost.evil.example:8080"})
        EXPECT_FALSE(HostHeaderAllowed(host, e)) << "a name pointed at loopback from elsewhere: " << host;
}

} // namespace
