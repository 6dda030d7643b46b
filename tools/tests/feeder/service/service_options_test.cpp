// The service's install: what its stored command line holds, what is refused
// before anything is registered, and what a refusing service manager is told as.
#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <fstream>

#include "command_policy.h"
#include "feeder_options.h"
#include "feeder_role.h"
#include "iat_patch.h"
#include "service_account.h"
#include "service_command.h"
#include "service_install.h"
#include "service_logon_check.h"
#include "wide.h"

namespace {

const char EXE[] = "C:\\Program Files\\Zelmoor\\zelmoor_feeder.exe";
const char SENTINEL[] = "untouched";

FeederOptions Parsed(const std::vector<std::string>& args)
{
    FeederOptions options;
    bool unreadable = false;
    const ParseOutcome outcome = ParseFeederOptions(args, &options, &unreadable);
    EXPECT_EQ(outcome.kind, ParseOutcome::RUN) << outcome.message;
    return options;
}

std::string Refusal(const std::vector<std::string>& args)
{
    FeederOptions options;
    bool unreadable = false;
    return ParseFeederOptions(args, &options, &unreadable).message;
}

// The arguments a program started with this command line gets, without its name.
std::vector<std::string> ArgumentsOf(const std::string& commandLine)
{
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(Widen(commandLine).c_str(), &count);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i)
        args.push_back(Narrow(argv[i]));
    LocalFree(argv);
    return args;
}

std::string TempMapFile(const std::string& text)
{
    char dir[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    GetTempPathA(sizeof dir, dir);
    GetTempFileNameA(dir, "zsm", 0, path);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

SC_HANDLE RefusingManager(DWORD)
{
    SetLastError(ERROR_ACCESS_DENIED);
    return NULL;
}

TEST(ServiceCommandLine, EveryArgumentComesBackUnchangedThroughTheSystemsParser)
{
    const std::vector<std::string> tricky = {"plain", "with space", "", "end\\", "C:\\a b\\", "say \"hi\"",
                                             "a\\\\\"b", "tab\there", "\\\\server\\share\\x.ts"};
    std::string line = QuoteArgument("C:\\x.exe");
    for (const std::string& arg : tricky)
        line += " " + QuoteArgument(arg);
    EXPECT_EQ(ArgumentsOf(line), tricky) << line;
}

TEST(ServiceCommandLine, HoldsTheServiceSwitchAndRunOptionsButNotTheInstallOnes)
{
    const std::vector<std::string> install = {"--install-service", "--service-account", ".\\tv", "--map",
                                              "C:\\tv\\map.txt", "--allow-commands", "3=file:C:\\rec\\a b.ts"};
    const std::vector<std::string> stored = ArgumentsOf(ServiceCommandLine(EXE, install, "C:\\tv\\zelmoor_feeder.log"));
    const std::vector<std::string> wanted = {SERVICE_RUN_SWITCH, "--log", "C:\\tv\\zelmoor_feeder.log", "--map",
                                             "C:\\tv\\map.txt", "--allow-commands", "3=file:C:\\rec\\a b.ts"};
    EXPECT_EQ(stored, wanted);
    const std::vector<std::string> ownLog = ArgumentsOf(
        ServiceCommandLine(EXE, {"--install-service", "--log=D:\\l.txt", "1=udp://127.0.0.1:5000"}, "D:\\l.txt"));
    EXPECT_EQ(ownLog, (std::vector<std::string>{SERVICE_RUN_SWITCH, "--log", "D:\\l.txt", "1=udp://127.0.0.1:5000"}));
}

TEST(ServiceCommandLine, TheDefaultLogLiesBesideTheMapOrElseBesideTheProgram)
{
    EXPECT_EQ(DefaultServiceLogPath("C:\\tv\\channels.txt", EXE), "C:\\tv\\zelmoor_feeder.log");
    EXPECT_EQ(DefaultServiceLogPath("", EXE), "C:\\Program Files\\Zelmoor\\zelmoor_feeder.log");
}

TEST(ServiceInstall, WhatWouldFailOrBeUnsafeAsAServiceIsRefusedBeforeRegistering)
{
    const std::string map = TempMapFile("1 = file:C:\\rec\\a.ts\n");
    const size_t slash = map.find_last_of('\\');
    ASSERT_TRUE(SetCurrentDirectoryA(map.substr(0, slash).c_str()));
    const std::string relativeMap = map.substr(slash + 1);
    struct Case {
        std::vector<std::string>    args;
        const char*                 reason;
    };
    const Case cases[] = {
        {{"--install-service", "--map", relativeMap}, "must be an absolute path for a service"},
        {{"--install-service", "--map", relativeMap, "--map", TempMapFile("2 = file:C:\\b.ts\n")}, "--map 'zsm"},
        {{"--install-service", "1=file:rec\\a.ts"}, "'rec\\a.ts', a relative path, which a service would look"},
        {{"--install-service", "--map", "-", "1=file:C:\\a.ts"}, "a service has no standard input"},
        {{"--install-service", "--log", "feeder.log", "1=file:C:\\a.ts"}, "--log 'feeder.log' must be an absolute path"},
        {{"--install-service", "4=cmd:C:\\tools\\capture.exe"}, "argument 2: channel 4 runs a program (cmd:)"},
        {{"--install-service", "4=cmd:C:\\tools\\capture.exe"}, "installed with --allow-commands"},
        {{"--install-service", "2=http://viewer:secret@127.0.0.1:8001/x.ts"}, "http://viewer:***@127.0.0.1:8001/x.ts"},
        {{"--install-service", "2=http://viewer:secret@127.0.0.1:8001/x.ts"}, "map file (--map)"},
    };
    for (const Case& c : cases) {
        FeederOptions options;
        bool unreadable = false;
        const ParseOutcome outcome = ParseFeederOptions(c.args, &options, &unreadable);
        const std::string trouble = outcome.kind == ParseOutcome::RUN ? ServiceInstallTrouble(options)
                                                                       : outcome.message;
        EXPECT_NE(trouble.find(c.reason), std::string::npos) << c.args.back() << " gave '" << trouble << "'";
        EXPECT_EQ(trouble.find("secret"), std::string::npos) << trouble;
    }
    EXPECT_EQ(ServiceInstallTrouble(Parsed({"--install-service", "--map", map})), "");
    EXPECT_EQ(ServiceInstallTrouble(Parsed({"--install-service", "--allow-commands", "4=cmd:C:\\t\\c.exe"})), "");
}

TEST(ServiceInstall, OnlyAServiceInstalledWithoutAllowingCommandsRefusesAMapWithOne)
{
    const std::vector<ChannelMapping> mappings = Parsed({"1=file:C:\\a.ts", "4=cmd:C:\\t\\c.exe"}).mappings;
    std::string why = SENTINEL;
    EXPECT_FALSE(MapRefusedForThisRun(false, mappings, &why)) << "a console run refused it";
    SetFeederRole(FeederRole::SERVICE);
    EXPECT_FALSE(MapRefusedForThisRun(true, mappings, &why)) << "refused although allowed";
    EXPECT_EQ(why, SENTINEL);
    const bool refused = MapRefusedForThisRun(false, mappings, &why);
    std::string relativeWhy;
    const bool relativeRefused = MapRefusedForThisRun(true, Parsed({"2=file:b.ts"}).mappings, &relativeWhy);
    SetFeederRole(FeederRole::CONSOLE);
    EXPECT_TRUE(refused);
    EXPECT_NE(why.find("argument 2: channel 4 runs a program (cmd:)"), std::string::npos) << why;
    EXPECT_TRUE(relativeRefused) << "a service started or reloaded with a relative file: path";
    EXPECT_NE(relativeWhy.find("argument 1: channel 2 plays 'b.ts', a relative path"), std::string::npos) << relativeWhy;
}

TEST(ServiceInstall, WithoutAdministratorRightsTheRefusalSaysSo)
{
    FeederOptions options = Parsed({"--install-service", "1=file:C:\\a.ts"});
    const ServiceOutcome installed = InstallService(options, ServiceAccount{}, EXE, RefusingManager);
    EXPECT_FALSE(installed.ok);
    EXPECT_NE(installed.message.find("error 5"), std::string::npos) << installed.message;
    EXPECT_NE(installed.message.find("needs administrator rights"), std::string::npos) << installed.message;
    EXPECT_NE(installed.message.find("Run as administrator"), std::string::npos) << installed.message;
    const ServiceOutcome removed = RemoveService(RefusingManager);
    EXPECT_FALSE(removed.ok);
    EXPECT_NE(removed.message.find("needs administrator rights"), std::string::npos) << removed.message;
}

TEST(ServiceOptions, ServiceSwitchesOutsideTheirUseAreRefused)
{
    EXPECT_NE(Refusal({"--allow-commands", "1=cmd:x.exe"}).find("--allow-commands applies to --install-service only"),
              std::string::npos);
    EXPECT_NE(Refusal({"--service-account", ".\\tv", "1=file:a.ts"}).find("applies to --install-service only"),
              std::string::npos);
    EXPECT_NE(Refusal({"--install-service", "--service-account"}).find("--service-account needs"), std::string::npos);
    EXPECT_NE(Refusal({"--log", "1=file:a.ts"}).find("no channel to feed"), std::string::npos)
        << "--log took the mapping for its file";
    EXPECT_EQ(Refusal({"--remove-service"}), "") << "removing should need no channel";
    EXPECT_EQ(Parsed({"--log", "C:\\f.log", "1=file:a.ts"}).logPath, "C:\\f.log");
}

TEST(ServiceAccount, AccountsAreLocalSystemOrAUserWithItsDomain)
{
    ServiceAccount account;
    std::string why;
    EXPECT_TRUE(ParseServiceAccount("localsystem", &account, &why));
    EXPECT_EQ(account.name, "");
    EXPECT_TRUE(ParseServiceAccount(".\\tv", &account, &why));
    EXPECT_TRUE(AccountNeedsPassword(account));
    EXPECT_TRUE(ParseServiceAccount("NT AUTHORITY\\LocalService", &account, &why));
    EXPECT_FALSE(AccountNeedsPassword(account)) << "a built-in account has no password to ask for";
    for (const char* bad : {"tv", "\\tv", "HOME\\", "a\\b\\c"}) {
        why = SENTINEL;
        EXPECT_FALSE(ParseServiceAccount(bad, &account, &why)) << bad;
        EXPECT_NE(why.find("--service-account takes LocalSystem"), std::string::npos) << bad << ": " << why;
    }
}

DWORD g_logonError = NO_ERROR;   // what the stand-in for the system's logon answers

BOOL WINAPI AnsweringLogon(const wchar_t*, const wchar_t*, const wchar_t*, DWORD, DWORD, HANDLE* token)
{
    *token = NULL;
    SetLastError(g_logonError);
    return FALSE;
}

TEST(ServiceAccount, APasswordTheSystemRefusesFailsTheInstallAndOneItTakesPasses)
{
    IatPatch logon(GetModuleHandleW(NULL), "advapi32.dll", "LogonUserW", reinterpret_cast<void*>(AnsweringLogon));
    ASSERT_TRUE(logon.Applied());
    const ServiceAccount account{".\\tv", "mistyped"};
    std::string why;
    std::string note;
    g_logonError = ERROR_LOGON_FAILURE;
    EXPECT_FALSE(CheckServicePassword(account, &why, &note));
    EXPECT_NE(why.find("refuses to log on as .\\tv with that password (error 1326"), std::string::npos) << why;
    EXPECT_EQ(why.find("mistyped"), std::string::npos) << why;
    g_logonError = ERROR_LOGON_TYPE_NOT_GRANTED;    // the password was right; the install grants the right next
    EXPECT_TRUE(CheckServicePassword(account, &why, &note));
    EXPECT_EQ(note, "");
}

TEST(ServiceAccount, AServiceRefusedAPipeIsToldToChangeItsAccount)
{
    const std::string service = PipeDeniedAdvice(FeederRole::SERVICE);
    EXPECT_NE(service.find("LocalSystem"), std::string::npos) << service;
    EXPECT_NE(service.find("--service-account"), std::string::npos) << service;
    EXPECT_EQ(std::string(PipeDeniedAdvice(FeederRole::CONSOLE)).find("--service-account"), std::string::npos);
}

} // namespace
