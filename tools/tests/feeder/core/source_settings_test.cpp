// Each kind's settings parser on its own: what it reads out of a text, that it
// refuses a text of another kind instead of failing, and that no refusal
// quotes a URL's password.
#include <gtest/gtest.h>

#include "cmd_settings.h"
#include "file_settings.h"
#include "http_settings.h"
#include "map_text.h"
#include "source_kinds.h"
#include "tcp_settings.h"
#include "udp_settings.h"
#include "url_password.h"

namespace {

const char PASSWORD[] = "s3cret";

TEST(SourceSettings, UdpGivesAddressesInHostOrder)
{
    UdpSettings settings;
    std::string why;
    ASSERT_TRUE(ParseUdpSettings("udp://239.1.2.3:1234?interface=127.0.0.5&timeout=2", &settings, &why)) << why;
    EXPECT_EQ(settings.address, 0xEF010203u);
    EXPECT_EQ(settings.port, 1234);
    EXPECT_TRUE(settings.multicast);
    EXPECT_EQ(settings.interfaceAddress, 0x7F000005u);
    EXPECT_TRUE(settings.silenceGiven);
    EXPECT_EQ(settings.silenceLimitMs, 2000u);
    ASSERT_TRUE(ParseUdpSettings("udp://127.0.0.1:5000", &settings, &why)) << why;
    EXPECT_FALSE(settings.multicast);
    EXPECT_FALSE(settings.silenceGiven);
}

TEST(SourceSettings, HttpTakesOffOnlyTheTrailingTimeoutAndReadsThePort)
{
    HttpSettings settings;
    std::string why;
    ASSERT_TRUE(ParseHttpSettings("https://u:p@host:8443/a.ts?x=1&timeout=0.5", &settings, &why)) << why;
    EXPECT_EQ(settings.url, "https://u:p@host:8443/a.ts?x=1");
    EXPECT_TRUE(settings.secure);
    EXPECT_EQ(settings.port, 8443);
    EXPECT_EQ(settings.silenceLimitMs, 500u);
    ASSERT_TRUE(ParseHttpSettings("http://host/a.ts", &settings, &why)) << why;
    EXPECT_FALSE(settings.secure);
    EXPECT_EQ(settings.port, 0);
    EXPECT_EQ(settings.silenceLimitMs, SILENCE_LIMIT_DEFAULT_MS);
}

TEST(SourceSettings, FileTcpAndCmdReadTheirParts)
{
    std::string why;
    FileSettings file;
    ASSERT_TRUE(ParseFileSettings("file:a.ts?loop&rate=2M", &file, &why)) << why;
    EXPECT_EQ(file.path, "a.ts");
    EXPECT_EQ(file.pace, PaceMode::RATE);
    EXPECT_EQ(file.rate, 2000000u);
    EXPECT_TRUE(file.loop);
    TcpSettings tcp;
    ASSERT_TRUE(ParseTcpSettings("tcp://[::1]:9000?timeout=30", &tcp, &why)) << why;
    EXPECT_EQ(tcp.host, "::1");
    EXPECT_EQ(tcp.port, 9000);
    EXPECT_EQ(tcp.silenceLimitMs, 30000u);
    CmdSettings cmd;
    ASSERT_TRUE(ParseCmdSettings("cmd:x.exe --a?timeout=5", &cmd, &why)) << why;
    EXPECT_EQ(cmd.commandLine, "x.exe --a");
    EXPECT_EQ(cmd.silenceLimitMs, 5000u);
}

// The feeder's table only hands each parser its own kind; on its own, a parser
// given a shorter text read past its end.
TEST(SourceSettings, ATextWithoutTheKindsPrefixIsRefusedSayingSo)
{
    const std::vector<std::pair<SourceParser, const char*>> kinds = {
        {ParseFileSource, "file:"}, {ParseUdpSource, "udp://"}, {ParseTcpSource, "tcp://"},
        {ParseHttpSource, "http://"}, {ParseCmdSource, "cmd:"},
    };
    for (const auto& kind : kinds) {
        for (const std::string text : {"", "ab"}) {
            std::string why;
            EXPECT_FALSE(kind.first(text, &why)) << kind.second;
            EXPECT_EQ(why, "'" + text + "' does not start with " + kind.second);
        }
    }
}

TEST(SourceSettings, NoRefusalQuotesAUrlsPassword)
{
    const std::vector<std::pair<SourceParser, std::string>> bad = {
        {ParseTcpSource, "tcp://user:s3cret@host:9000"},
        {ParseTcpSource, "tcp://user:s3cret@host:0"},
        {ParseUdpSource, "udp://user:s3cret@239.1.1.1:1234"},
        {ParseUdpSource, "udp://[user:s3cret@h]:1234"},
        {ParseUdpSource, "udp://239.1.1.1:1234?interface=http://user:s3cret@x"},
        {ParseFileSource, "file:a.ts?rate=http://user:s3cret@x"},
        {ParseHttpSource, "http://host/?timeout=http://user:s3cret@x"},
        {ParseCmdSource, "cmd:x.exe?timeout=http://user:s3cret@x"},
    };
    for (const auto& item : bad) {
        std::string why;
        EXPECT_FALSE(item.first(item.second, &why)) << item.second;
        EXPECT_NE(why, "") << item.second;
        EXPECT_EQ(why.find(PASSWORD), std::string::npos) << why;
        EXPECT_NE(why.find("***@"), std::string::npos) << why;
    }
}

TEST(SourceSettings, HidingPasswordsLeavesOtherWordsAlone)
{
    EXPECT_EQ(HideUrlPasswords("bad port \"a@b\" in a bad place", "tcp://u:a@b:x"), "bad port \"***@b\" in a bad place");
    EXPECT_EQ(HideUrlPasswords("bad host \"u:p@q@h\"", "tcp://u:p@q@h:1"), "bad host \"u:***@h\"");
    EXPECT_EQ(HideUrlPasswords("x@y", "tcp://host:1"), "x@y");
    EXPECT_EQ(HideUrlPasswords("1@2 and 3@4", "http://a:1@h/ http://b:3@i/"), "***@2 and ***@4");
}

// A password that ends in another, shorter one is hidden whole, not around it.
TEST(SourceSettings, TheLongestPasswordIsHiddenFirst)
{
    EXPECT_EQ(HideUrlPasswords("bad host \"v:21@g\"", "tcp://u:1@h/ tcp://v:21@g:1"), "bad host \"v:***@g\"");
}

// Typed as users type them: each piece of the password is one a cut at '#', '?', '/' or '@' may quote.
TEST(SourceSettings, APasswordWithACharacterThatEndsItEarlyIsRefusedWithTheWayToWriteItAndNeverShown)
{
    const char* pieces[] = {"Qz", "Kx", "Wv"};
    for (const char* cut : {"#", "?", "/", "@"}) {
        const std::string password = std::string("Qz") + cut + "Kx" + cut + "Wv";
        SCOPED_TRACE(password);
        const std::vector<std::pair<SourceParser, std::string>> texts = {
            {ParseHttpSource, "http://user:" + password + "@host/live.ts"},
            {ParseHttpSource, "https://user:" + password + "@host:8443/live.ts?timeout=5"},
            {ParseTcpSource, "tcp://user:" + password + "@host:9000"},
            {ParseUdpSource, "udp://user:" + password + "@239.1.1.1:1234"},
        };
        for (const auto& text : texts) {
            std::string why;
            EXPECT_FALSE(text.first(text.second, &why)) << text.second;
            for (const std::string& shown : {why, MaskUrlPassword(text.second)})
                for (const char* piece : pieces)
                    EXPECT_EQ(shown.find(piece), std::string::npos) << shown;
            if (text.first == ParseHttpSource)
                EXPECT_NE(why.find("%23, %3F, %2F and %40"), std::string::npos) << why;
        }
    }
    std::string why;
    EXPECT_TRUE(ParseHttpSource("http://user:Qz%23Kx%3FWv%2F%40@host/live.ts", &why)) << why;
    EXPECT_TRUE(ParseHttpSource("http://host:8001/live.ts?to=a@b", &why)) << why;   // a port, not a password
}

TEST(SourceSettings, MaskingHidesAllThatMayBeAPasswordAndLeavesTheRest)
{
    EXPECT_EQ(MaskUrlPassword("http://u:a/b?c#d@host/x.ts"), "http://u:***@host/x.ts");
    EXPECT_EQ(MaskUrlPassword("cmd:x.exe --url http://u:p/1@h/ --to y@z"), "cmd:x.exe --url http://u:***@z");
    EXPECT_EQ(MaskUrlPassword("http://u:p@ss/x@h/x.ts?to=a@b"), "http://u:***@b");
    EXPECT_EQ(MaskUrlPassword("cmd:x.exe http://h/a http://u:p@h/"), "cmd:x.exe http://h/a http://u:***@h/");
    EXPECT_EQ(MaskUrlPassword("http://u:p://v:q@h/"), "http://u:***@h/");
    EXPECT_EQ(MaskUrlPassword("http://host:8001/live.ts"), "http://host:8001/live.ts");
    EXPECT_EQ(MaskUrlPassword("http://viewer@host/live.ts"), "http://viewer@host/live.ts");
}

// A mapping without "N=" takes the text before the URL's first '=' for the channel.
TEST(SourceSettings, AChannelThatMayHoldAPasswordIsNotQuoted)
{
    uint32_t channel = 0;
    std::string source, why;
    EXPECT_FALSE(SplitMapping("http://u:Qz=Kx@h/", 9, &channel, &source, &why));
    EXPECT_EQ(why.find("Qz"), std::string::npos) << why;
    EXPECT_FALSE(SplitMapping("12=file:a.ts", 9, &channel, &source, &why));
    EXPECT_NE(why.find("channel '12' is out of range"), std::string::npos) << why;
}

TEST(SourceSettings, UserInformationIsDecodedOnlyWhenEveryEscapeIsWhole)
{
    std::string decoded;
    EXPECT_TRUE(DecodeUrlUserInfo("p%40ss%3a%2F%25%C3%A9", &decoded));
    EXPECT_EQ(decoded, "p@ss:/%\xC3\xA9");
    for (const char* bad : {"100%", "%4", "%zz", "a%g1"})
        EXPECT_FALSE(DecodeUrlUserInfo(bad, &decoded)) << bad;
}

} // namespace
