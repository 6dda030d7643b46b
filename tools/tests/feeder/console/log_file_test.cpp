// The feeder's log: every line kept across rotation, the oldest files dropped,
// no older log lost by a rotation that cannot finish, the time on every line,
// and a log that cannot be written said once while the board goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "feeder_options.h"
#include "iat_patch.h"
#include "log_file.h"
#include "status_board.h"
#include "text_screen.h"

namespace {

const uint64_t SMALL_LIMIT = 1000;          // bytes; the test's stand-in for the real 10 MiB
const int      LINES_FOR_EIGHT_ROTATIONS = 400;
const int      UNWRITABLE_LINES = 50;
const int      HELD_LINES = 12;            // three times the limit's worth
const size_t   SCREEN_COLUMNS = 80;
const char     STAMPED_LINE[] = R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} )";
const char     ANY_DATE[] = R"(\d{4}-\d\d-\d\d)";

std::string TempFolder()
{
    char dir[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    const std::string folder = std::string(dir) + "zelmoor-log-" + std::to_string(GetCurrentProcessId()) + "-"
                             + std::to_string(GetTickCount64());
    CreateDirectoryA(folder.c_str(), NULL);
    return folder;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

uint64_t FileSize(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<uint64_t>(in.tellg());
}

// Counts the troubles told, and keeps the last.
struct TroubleCount {
    int         count = 0;
    std::string last;
    LogTrouble Callback()
    {
        return [this](const std::string& why) { ++count; last = why; };
    }
};

typedef HANDLE(WINAPI* CreateFileWFunction)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
CreateFileWFunction g_originalCreateFileW = nullptr;

HANDLE WINAPI RefuseReadOnly(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD how,
                             DWORD flags, HANDLE model)
{
    const DWORD attributes = GetFileAttributesW(name);
    const DWORD writing = GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) && (access & writing)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return g_originalCreateFileW(name, access, share, security, how, flags, model);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string Older(const std::string& path, int n)
{
    return path + "." + std::to_string(n);
}

// Five older logs, each naming itself, and a current one at the limit.
void MakeFullHistory(const std::string& path)
{
    for (int n = 1; n <= LOG_KEPT_FILES; ++n)
        WriteText(Older(path, n), "older " + std::to_string(n) + "\r\n");
    WriteText(path, std::string(SMALL_LIMIT - 2, 'c') + "\r\n");
}

std::vector<ChannelMapping> OneChannel(const char* text)
{
    std::vector<ChannelMapping> mappings(1);
    std::string why;
    EXPECT_TRUE(ParseMapping(text, &mappings[0], &why)) << why;
    return mappings;
}

TEST(LogFile, RotationKeepsEveryLineOfTheLastFiveFilesWholeAndDropsTheOldest)
{
    const std::string path = TempFolder() + "\\feeder.log";
    TroubleCount trouble;
    {
        LogFile log(path, trouble.Callback(), SMALL_LIMIT);
        for (int i = 0; i < LINES_FOR_EIGHT_ROTATIONS; ++i)
            log.Append({"line " + std::to_string(i)}, "stamp");
    }
    EXPECT_EQ(trouble.count, 0) << trouble.last;
    EXPECT_FALSE(Exists(path + "." + std::to_string(LOG_KEPT_FILES + 1))) << "more files kept than " << LOG_KEPT_FILES;
    std::vector<std::string> all;
    for (int n = LOG_KEPT_FILES; n >= 0; --n) {
        const std::string file = n == 0 ? path : path + "." + std::to_string(n);
        ASSERT_TRUE(Exists(file)) << file << " is missing";
        EXPECT_LE(FileSize(file), SMALL_LIMIT) << file << " passed the limit";
        const std::vector<std::string> lines = ReadLines(file);
        all.insert(all.end(), lines.begin(), lines.end());
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "stamp line " + std::to_string(LINES_FOR_EIGHT_ROTATIONS - 1) + "\r");
    // From the oldest kept line on, every line follows the one before: none lost or split.
    int first = -1;
    ASSERT_EQ(std::sscanf(all.front().c_str(), "stamp line %d", &first), 1) << all.front();
    EXPECT_GT(first, 0) << "nothing was dropped, so the files never rotated five times";
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], "stamp line " + std::to_string(first + static_cast<int>(i)) + "\r") << "at line " << i;
}

TEST(LogFile, AnExistingLogIsAppendedToAndCountsTowardsTheLimit)
{
    const std::string path = TempFolder() + "\\feeder.log";
    std::ofstream(path, std::ios::binary) << std::string(SMALL_LIMIT - 2, 'x') << "\r\n";
    TroubleCount trouble;
    {
        LogFile log(path, trouble.Callback(), SMALL_LIMIT);
        log.Append({"new"}, "");
    }
    EXPECT_EQ(ReadLines(path), std::vector<std::string>{"new\r"});
    const std::vector<std::string> older = ReadLines(path + ".1");
    ASSERT_EQ(older.size(), 1u);
    EXPECT_EQ(older[0].size(), SMALL_LIMIT - 1) << "the existing log was not kept whole";
}

TEST(LogFile, ALogHeldOpenByAReaderGrowsOnUntilItCanRotateLosingNothing)
{
    const std::string path = TempFolder() + "\\feeder.log";
    TroubleCount trouble;
    LogFile log(path, trouble.Callback(), SMALL_LIMIT);
    log.Append({"first"}, "");
    // A reader that does not share deletion, as some viewers open files: the log cannot move.
    HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    const std::string line(SMALL_LIMIT / 4, 'x');
    for (int i = 0; i < HELD_LINES; ++i)
        log.Append({line}, "");
    CloseHandle(reader);
    log.Append({"after"}, "");
    EXPECT_EQ(trouble.count, 1) << trouble.last;
    EXPECT_NE(trouble.last.find("cannot rotate the log"), std::string::npos) << trouble.last;
    const std::vector<std::string> held = ReadLines(path + ".1");
    ASSERT_EQ(held.size(), static_cast<size_t>(HELD_LINES + 1)) << "lines were lost while the log could not move";
    EXPECT_EQ(held.front(), "first\r");
    EXPECT_EQ(ReadLines(path), std::vector<std::string>{"after\r"}) << "the log did not rotate once it could";
}

// Held as `Get-Content -Wait` or a viewer holds a file: without delete sharing. Whether the
// current log or an older one is held, the rotation cannot finish, and is undone.
TEST(LogFile, ARotationThatCannotFinishKeepsEveryOlderLogAndTheLinesAndRotatesOnceItCan)
{
    for (const int held : {0, 3}) {
        SCOPED_TRACE(held == 0 ? "the current log held" : "FILE.3 held");
        const std::string path = TempFolder() + "\\feeder" + std::to_string(held) + ".log";
        MakeFullHistory(path);
        const std::string heldPath = held == 0 ? path : Older(path, held);
        HANDLE reader = CreateFileA(heldPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                    OPEN_EXISTING, 0, NULL);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        TroubleCount trouble;
        LogFile log(path, trouble.Callback(), SMALL_LIMIT);
        for (int i = 0; i < HELD_LINES; ++i)
            log.Append({"held " + std::to_string(i)}, "");
        for (int n = 1; n <= LOG_KEPT_FILES; ++n)
            EXPECT_EQ(ReadLines(Older(path, n)), std::vector<std::string>{"older " + std::to_string(n) + "\r"});
        const std::vector<std::string> current = ReadLines(path);
        ASSERT_EQ(current.size(), static_cast<size_t>(HELD_LINES + 1)) << "lines were lost while it could not rotate";
        EXPECT_EQ(current.back(), "held " + std::to_string(HELD_LINES - 1) + "\r");
        EXPECT_EQ(trouble.count, 1) << trouble.last;
        EXPECT_NE(trouble.last.find("cannot rotate the log " + path), std::string::npos) << trouble.last;
        EXPECT_NE(trouble.last.find("its lines go on into it"), std::string::npos) << trouble.last;
        CloseHandle(reader);
        log.Append({"after"}, "");
        EXPECT_EQ(ReadLines(path), std::vector<std::string>{"after\r"}) << "it did not rotate once it could";
        EXPECT_EQ(ReadLines(Older(path, 1)), current);
        for (int n = 2; n <= LOG_KEPT_FILES; ++n)
            EXPECT_EQ(ReadLines(Older(path, n)), std::vector<std::string>{"older " + std::to_string(n - 1) + "\r"});
        EXPECT_FALSE(Exists(path + ".dropped")) << "the oldest log was kept aside";
    }
}

// A service's log follows no link, and another name of the same file counts as one.
TEST(LogFile, AServicesLogMustBeAPlainFileWithOneName)
{
    const std::string folder = TempFolder();
    const std::string path = folder + "\\feeder.log", target = folder + "\\elsewhere.txt";
    WriteText(target, "kept\r\n");
    ASSERT_TRUE(CreateHardLinkA(path.c_str(), target.c_str(), NULL)) << GetLastError();
    TroubleCount trouble;
    {
        LogFile log(path, trouble.Callback(), SMALL_LIMIT, LogPlacement::PLAIN_FILE_ONLY);
        for (int i = 0; i < UNWRITABLE_LINES; ++i)
            log.Append({"line"}, "");
    }
    EXPECT_EQ(trouble.count, 1) << trouble.last;
    EXPECT_NE(trouble.last.find("cannot use the log " + path + ": it is not a plain file"), std::string::npos)
        << trouble.last;
    EXPECT_EQ(ReadLines(target), std::vector<std::string>{"kept\r"});
    DeleteFileA(path.c_str());
    {
        LogFile log(path, trouble.Callback(), SMALL_LIMIT, LogPlacement::PLAIN_FILE_ONLY);
        log.Append({"plain"}, "");
    }
    EXPECT_EQ(ReadLines(path), std::vector<std::string>{"plain\r"}) << "a plain file was refused";
}

TEST(LogFile, AFolderInPlaceOfTheLogIsSaidOnceNamingIt)
{
    const std::string path = TempFolder() + "\\feeder.log";
    ASSERT_TRUE(CreateDirectoryA(path.c_str(), NULL));
    TroubleCount trouble;
    LogFile log(path, trouble.Callback(), SMALL_LIMIT);
    for (int i = 0; i < UNWRITABLE_LINES; ++i)
        log.Append({"line"}, "");
    EXPECT_EQ(trouble.count, 1);
    EXPECT_NE(trouble.last.find("cannot open the log " + path + " (error "), std::string::npos) << trouble.last;
    EXPECT_NE(trouble.last.find("the channels go on without it"), std::string::npos) << trouble.last;
}

TEST(LogFile, AReadOnlyLogIsSaidOnceAndLeftAsItWas)
{
    const std::string path = TempFolder() + "\\feeder.log";
    std::ofstream(path, std::ios::binary) << "kept\r\n";
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    // Wine run as root writes a read-only file, as root keeps no write bit from itself: the patch
    // refuses it as Windows does, and changes nothing where the system refuses it already.
    IatPatch refuse(GetModuleHandleA(NULL), "kernel32.dll", "CreateFileW", reinterpret_cast<void*>(RefuseReadOnly));
    ASSERT_TRUE(refuse.Applied());
    g_originalCreateFileW = reinterpret_cast<CreateFileWFunction>(refuse.Original());
    TroubleCount trouble;
    {
        LogFile log(path, trouble.Callback(), SMALL_LIMIT);
        for (int i = 0; i < UNWRITABLE_LINES; ++i)
            log.Append({"line"}, "");
    }
    refuse.Restore();
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(trouble.count, 1) << trouble.last;
    EXPECT_NE(trouble.last.find("cannot open the log " + path + " (error 5"), std::string::npos) << trouble.last;
    EXPECT_EQ(ReadLines(path), std::vector<std::string>{"kept\r"});
}

TEST(LogFile, TheBoardLogsEventLinesAndTheSummaryEachWithTheDateAndTime)
{
    const std::string path = TempFolder() + "\\feeder.log";
    TroubleCount trouble;
    TextScreen* screen = new TextScreen(SCREEN_COLUMNS);
    {
        StatusBoard board(OneChannel("3=http://viewer:secret@127.0.0.1:9/x.ts"), std::unique_ptr<BoardScreen>(screen));
        board.SetLog(std::unique_ptr<LogFile>(new LogFile(path, trouble.Callback())));
        ASSERT_TRUE(board.Start());
        board.Event(3, "first event");
        board.Summary();
        EXPECT_NE(screen->Text().find("channel 3: first event"), std::string::npos) << "the console lost its lines";
        EXPECT_FALSE(std::regex_search(screen->Text(), std::regex(ANY_DATE))) << "the console shows a date";
    }
    const std::vector<std::string> lines = ReadLines(path);
    std::ostringstream all;
    for (const std::string& line : lines)
        all << line << "\n";
    ASSERT_GE(lines.size(), 3u) << all.str();
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_search(line, std::regex(STAMPED_LINE))) << "no date and time: " << line;
    EXPECT_NE(all.str().find("channel 3: first event"), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("summary after"), std::string::npos) << all.str();
    EXPECT_NE(all.str().find("channel 3: visits 0"), std::string::npos) << all.str();
    EXPECT_EQ(all.str().find("secret"), std::string::npos) << all.str();
    EXPECT_EQ(trouble.count, 0) << trouble.last;
}

} // namespace
