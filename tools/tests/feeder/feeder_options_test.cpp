// The feeder's command line and map file: what is accepted, and every kind of
// bad input refused with its reason and its place.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "feeder_options.h"

namespace {

struct Refusal {
    std::vector<std::string>    args;
    const char*                 reason;     // part of the message
};

std::string Parse(const std::vector<std::string>& args, FeederOptions* options = nullptr, bool* unreadable = nullptr)
{
    FeederOptions scratch;
    bool flag = false;
    const ParseOutcome outcome = ParseFeederOptions(args, options ? options : &scratch, unreadable ? unreadable : &flag);
    return outcome.kind == ParseOutcome::USAGE_ERROR ? outcome.message : "";
}

std::string TempMapFile(const std::string& text)
{
    char dir[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "zfm", 0, path);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(FeederOptions, EveryKindOfBadArgumentIsRefusedWithItsReasonAndPlace)
{
    const Refusal refusals[] = {
        {{"3"}, "argument 1 '3': missing '='"},
        {{"10=file:a.ts"}, "channel '10' is out of range (0 to 9)"},
        {{"x=file:a.ts"}, "channel 'x' is out of range"},
        {{"=file:a.ts"}, "channel '' is out of range"},
        {{"-1=file:a.ts"}, "unknown option '-1=file:a.ts'"},
        {{"3=ftp://host/a.ts"}, "unknown kind of source 'ftp://host/a.ts' (known: file:, udp://"},
        {{"3=a.ts"}, "unknown kind of source"},
        {{"3=file:"}, "no path after file:"},
        {{"3=file:?loop"}, "no path after file:"},
        {{"3=file:a.ts?pace=slow"}, "pace takes none or pcr, not 'slow'"},
        {{"3=file:a.ts?rate=fast"}, "rate needs bits per second from 1K to 10G"},
        {{"3=file:a.ts?rate=0"}, "rate needs"},
        {{"3=file:a.ts?rate=2M&pace=none"}, "give only one of pace= and rate="},
        {{"3=file:a.ts?loop=yes"}, "loop takes no value"},
        {{"3=file:a.ts?speed=2"}, "unknown option 'speed' (file: takes pace=none, rate=BITS, loop and live)"},
        {{"3=file:a.ts?speed=2&loop"}, "unknown option 'speed'"},
        {{"3=file:a.ts?loop?pace=none"}, "a second '?' before loop (join options with &)"},
        {{"3=file:\\\\?\\C:\\a.ts?speed=2"}, "unknown option 'speed'"},
        {{"3=cmd:x.exe?timeout=0"}, "timeout needs seconds from 0.1 to 3600, not '0'"},
        {{"3=cmd:x.exe --y?timeout=3601"}, "timeout needs seconds from 0.1 to 3600"},
        {{"3=cmd:x.exe?timeout="}, "timeout needs seconds"},
        {{"3=cmd:?timeout=5"}, "no command line after cmd:"},
        {{"3=cmd:"}, "no command line after cmd:"},
        {{"3=cmd:   "}, "no command line after cmd:"},
        {{"1=file:a.ts", "3=file:b.ts", "3=cmd:x.exe"}, "argument 3: channel 3 is mapped a second time (first in argument 2)"},
        {{}, "no channel to feed"},
        {{"--map"}, "--map needs a file name"},
        {{"3=file:a.ts", "--seconds", "0"}, "--seconds needs a number of seconds above 0"},
        {{"3=file:a.ts", "--seconds=soon"}, "--seconds needs"},
        {{"--verbose", "3=file:a.ts"}, "unknown option '--verbose'"},
    };
    for (const Refusal& refusal : refusals) {
        const std::string message = Parse(refusal.args);
        EXPECT_NE(message.find(refusal.reason), std::string::npos)
            << "arguments starting '" << (refusal.args.empty() ? "" : refusal.args[0])
            << "' gave '" << message << "', wanted '" << refusal.reason << "'";
    }
}

TEST(FeederOptions, MappingsKeepTheSourceAsWrittenInChannelOrder)
{
    FeederOptions options;
    ASSERT_EQ(Parse({"5=cmd:prog.exe --what? a&b", "3=file:C:\\rec\\news.ts?loop&rate=8M", "--seconds", "2.5"},
                    &options), "");
    ASSERT_EQ(options.mappings.size(), 2u);
    EXPECT_EQ(options.mappings[0].channel, 3u);
    EXPECT_EQ(options.mappings[0].source->Text(), "file:C:\\rec\\news.ts?loop&rate=8M");
    EXPECT_EQ(options.mappings[1].channel, 5u);
    EXPECT_EQ(options.mappings[1].source->Text(), "cmd:prog.exe --what? a&b");
    EXPECT_DOUBLE_EQ(options.seconds, 2.5);
    bool unreadable = false;
    EXPECT_EQ(ParseFeederOptions({"3=file:a.ts", "-h"}, &options, &unreadable).kind, ParseOutcome::HELP);
}

TEST(FeederOptions, LongPathsAndTrailingTimeoutsAreTakenAsWritten)
{
    const char* sources[] = {
        "file:\\\\?\\C:\\rec\\news.ts",
        "file:\\\\?\\C:\\rec\\news.ts?loop&rate=8M",
        "file:\\\\?\\UNC\\server\\share\\news.ts?pace=none",
        "cmd:tool.exe --url http://x/?timeout=5?timeout=20",
        "cmd:tool.exe \"http://x/?timeout=no\"",
        "cmd:tool.exe --stdout?timeout=0.1",
        "cmd:tool.exe --stdout?timeout=3600",
        "cmd:tool.exe ?timeout=5 --later",
    };
    for (const char* source : sources) {
        FeederOptions options;
        EXPECT_EQ(Parse({std::string("4=") + source}, &options), "") << source;
        if (options.mappings.size() == 1)
            EXPECT_EQ(options.mappings[0].source->Text(), source);
    }
}

TEST(FeederOptions, APasswordInAUrlIsNeverRepeatedInAMessage)
{
    const std::vector<std::string> bad[] = {
        {"3=http://user:s3cret@127.0.0.1:0/live.ts"},
        {"3=http://user:s3cret@/live.ts"},
        {"3=htp://user:s3cret@127.0.0.1/live.ts"},
        {"3=http://user:s3cret@127.0.0.1/live.ts?timeout=0"},
        {"3=http://user:s3cret@127.0.0.1:0/relay/http://user:s3cret@127.0.0.2/live.ts"},   // a URL in a URL
    };
    for (const std::vector<std::string>& args : bad) {
        const std::string message = Parse(args);
        EXPECT_NE(message, "") << args[0];
        EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
        EXPECT_NE(message.find("user:***@"), std::string::npos) << message;
    }
    FeederOptions options;
    ASSERT_EQ(Parse({"3=https://user:s3cret@127.0.0.1:8443/live.ts?x=a@b"}, &options), "");
    // The password may as well be "s3cret@127.0.0.1:8443/live.ts?x=a": all of that is hidden.
    EXPECT_EQ(options.mappings[0].source->Text(), "https://user:***@b");
}

TEST(FeederMapFile, CommentsBlankLinesAndSpacesAreAllowedAndBadLinesNamed)
{
    const std::string good = TempMapFile("\xEF\xBB\xBF# news and radio\r\n\r\n  3 = file:news.ts?loop  \r\n"
                                         "\t# off for now: 4=udp://239.1.1.1:1234\n0=cmd:prog.exe\n");
    FeederOptions options;
    ASSERT_EQ(Parse({"--map", good, "7=file:x.ts"}, &options), "");
    ASSERT_EQ(options.mappings.size(), 3u);
    EXPECT_EQ(options.mappings[0].channel, 0u);
    EXPECT_EQ(options.mappings[1].source->Text(), "file:news.ts?loop");
    EXPECT_EQ(options.mappings[2].channel, 7u);
    DeleteFileA(good.c_str());

    const std::string bad = TempMapFile("# one\n3=file:a.ts\n\n3 file:b.ts\n");
    EXPECT_NE(Parse({"--map=" + bad}).find(bad + " line 4: missing '='"), std::string::npos) << Parse({"--map", bad});
    DeleteFileA(bad.c_str());

    const std::string repeated = TempMapFile("3=file:a.ts\n5=file:b.ts\n");
    EXPECT_NE(Parse({"5=cmd:x.exe", "--map", repeated}).find(repeated + " line 2: channel 5 is mapped a second time"
                                                              " (first in argument 1)"), std::string::npos);
    DeleteFileA(repeated.c_str());
}

TEST(FeederMapFile, OnlyASingleMapFileIsWatchedAndWhatItDidNotGiveStaysAsGiven)
{
    const std::string one = TempMapFile("3=file:a.ts\n"), two = TempMapFile("4=file:b.ts\n");
    FeederOptions single;
    ASSERT_EQ(Parse({"7=file:x.ts", "--map", one}, &single), "");
    EXPECT_EQ(single.watchedMap, one);
    ASSERT_EQ(single.fixedMappings.size(), 1u);
    EXPECT_EQ(single.fixedMappings[0].channel, 7u);
    FeederOptions both;
    ASSERT_EQ(Parse({"--map", one, "--map", two}, &both), "");
    EXPECT_EQ(both.watchedMap, "") << "with two files, which one a channel belongs to would be a guess";
    EXPECT_EQ(both.fixedMappings.size(), 2u);
    DeleteFileA(one.c_str());
    DeleteFileA(two.c_str());
}

// Parses "--map -" with `bytes` as standard input, ended by closing the pipe.
std::string ParseStandardInput(const std::string& bytes, FeederOptions* options)
{
    HANDLE readEnd = NULL, writeEnd = NULL;
    if (!CreatePipe(&readEnd, &writeEnd, NULL, static_cast<DWORD>(bytes.size())))
        return "no pipe";
    DWORD written = 0;
    const BOOL wrote = WriteFile(writeEnd, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(writeEnd);      // the end of the map: a closed pipe, not an empty read
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    const std::string message = wrote ? Parse({"--map", "-"}, options) : "no write";
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(readEnd);
    return message;
}

// UTF-16 code units in the given byte order, after their byte-order mark.
std::string Utf16(const std::wstring& text, bool bigEndian)
{
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t unit : text) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

TEST(FeederMapFile, ADashReadsTheMapFromStandardInputToItsEnd)
{
    FeederOptions options;
    ASSERT_EQ(ParseStandardInput("# from a script\n2=file:a.ts\n", &options), "");
    ASSERT_EQ(options.mappings.size(), 1u);
    EXPECT_EQ(options.mappings[0].channel, 2u);
    EXPECT_EQ(options.mappings[0].origin, "standard input line 2");
    EXPECT_EQ(options.watchedMap, "") << "standard input is read once";
}

// What Windows PowerShell 5's '>' and Notepad write, from a file and from standard input.
TEST(FeederMapFile, MapsWithAByteOrderMarkAreReadInUtf16EitherWayAndUtf8)
{
    const std::wstring lines = L"3=file:C:\\rec\\Nachrichten \u00E4\u20AC.ts?loop\r\n# 4=udp://239.1.1.1:1234\r\n"
                               L"5 = cmd:prog.exe\r\n";
    const std::string wanted = "file:C:\\rec\\Nachrichten \xC3\xA4\xE2\x82\xAC.ts?loop";
    struct Encoding { const char* name; std::string bytes; };
    const Encoding encodings[] = {
        {"UTF-16LE", Utf16(lines, false)},
        {"UTF-16BE", Utf16(lines, true)},
        {"UTF-8", "\xEF\xBB\xBF" + std::string("3=") + wanted + "\r\n5=cmd:prog.exe\r\n"},
    };
    for (const Encoding& encoding : encodings) {
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(std::string(encoding.name) + (fromFile ? " file" : " standard input"));
            FeederOptions options;
            const std::string path = fromFile ? TempMapFile(encoding.bytes) : "";
            ASSERT_EQ(fromFile ? Parse({"--map", path}, &options) : ParseStandardInput(encoding.bytes, &options), "");
            if (fromFile)
                DeleteFileA(path.c_str());
            ASSERT_EQ(options.mappings.size(), 2u);
            EXPECT_EQ(options.mappings[0].channel, 3u);
            EXPECT_EQ(options.mappings[0].source->Text(), wanted);
            EXPECT_EQ(options.mappings[1].source->Text(), "cmd:prog.exe");
        }
    }
}

TEST(FeederMapFile, Utf16CutInTheMiddleOfACharacterIsUnreadable)
{
    const std::string path = TempMapFile(Utf16(L"3=file:a.ts\r\n", false) + "\x33");
    bool unreadable = false;
    const std::string message = Parse({"--map", path}, nullptr, &unreadable);
    DeleteFileA(path.c_str());
    EXPECT_TRUE(unreadable);
    EXPECT_NE(message.find("UTF-16 text cut in the middle of a character"), std::string::npos) << message;
}

TEST(FeederMapFile, AMissingMapFileIsReportedWithTheSystemsReason)
{
    bool unreadable = false;
    const std::string message = Parse({"--map", "no-such-map.txt"}, nullptr, &unreadable);
    EXPECT_TRUE(unreadable);
    EXPECT_NE(message.find("cannot read the map file no-such-map.txt (error 2: "), std::string::npos) << message;
}

} // namespace
