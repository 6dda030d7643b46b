/*
 * Patches three kernel32 imports of the driver module, so that each zap's pipe creation, writer
 * connection and first read are stamped on the SecondsNow clock. Each replacement calls the
 * original, keeps its last error, and notes into module-wide atomics. Arm clears the atomics and
 * bumps a generation before each select, and Taken copies them out after the first block. An
 * overlapped call that completes later is noted from a thread-pool wait on a duplicated event.
 * Since the marks are globals, only one ZapProbe may be active at a time.
 */
#include "feeder_bench.h"  // first: winsock2.h before windows.h
#include "zap_probe.h"

#include <atomic>

namespace {

const char KERNEL32[] = "kernel32.dll";

std::atomic<double> g_pipeMade(-1.0);
std::atomic<double> g_connected(-1.0);
std::atomic<double> g_firstRead(-1.0);
std::atomic<bool>   g_readSeen(false);
std::atomic<bool>   g_writerFirst(false);
std::atomic<int>    g_generation(0);        // one per zap: a late signal of an earlier zap's call is not noted
decltype(&CreateNamedPipeW) g_createNamedPipe = nullptr;
decltype(&ConnectNamedPipe) g_connectNamedPipe = nullptr;
decltype(&ReadFile)         g_readFile = nullptr;

// The first note of each kind stands.
void Note(std::atomic<double>* mark)
{
    double unset = -1.0;
    // Succeeds only while the mark is still -1, so a later call never moves an earlier time.
    mark->compare_exchange_strong(unset, SecondsNow());
}

struct PendingNote {
    std::atomic<double>*    mark;
    int                     generation;
};

VOID CALLBACK OnSignalled(void* context, BOOLEAN)
{
    const PendingNote* pending = static_cast<const PendingNote*>(context);
    // A callback for a call made before the latest Arm carries an older generation and notes
    // nothing.
    if (pending->generation == g_generation)
        Note(pending->mark);
}

// Notes when an overlapped call's event is set. The driver closes its events when it
// likes, so the wait is on a copy; copy, wait and note are left to the end of the run.
void NoteWhenSet(HANDLE event, std::atomic<double>* mark)
{
    HANDLE copy = NULL;
    if (event == NULL || !DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                                          DUPLICATE_SAME_ACCESS))
        return;
    HANDLE wait = NULL;
    // The generation is taken now, so the note counts only for the zap during which the call
    // began; WT_EXECUTEONLYONCE makes the callback fire at most once.
    RegisterWaitForSingleObject(&wait, copy, OnSignalled, new PendingNote{mark, g_generation}, INFINITE,
                                WT_EXECUTEONLYONCE);
}

// Calls of the last channel's workers, still ending, are not this zap's.
bool PipeMade()
{
    return g_pipeMade >= 0.0;
}

HANDLE WINAPI NotingCreateNamedPipeW(LPCWSTR name, DWORD openMode, DWORD pipeMode, DWORD instances, DWORD outSize,
                                     DWORD inSize, DWORD timeoutMs, LPSECURITY_ATTRIBUTES security)
{
    HANDLE pipe = g_createNamedPipe(name, openMode, pipeMode, instances, outSize, inSize, timeoutMs, security);
    // Saved before Note and restored afterwards, so the driver still sees the error that the real
    // call set.
    const DWORD error = GetLastError();
    // Noted whether or not the pipe was made; every later mark waits for this one.
    Note(&g_pipeMade);
    SetLastError(error);
    return pipe;
}

BOOL WINAPI NotingConnectNamedPipe(HANDLE pipe, LPOVERLAPPED record)
{
    const BOOL done = g_connectNamedPipe(pipe, record);
    const DWORD error = GetLastError();
    // ERROR_PIPE_CONNECTED means the writer was already there, so the time stamped is the driver's
    // call. writerFirst is set only when no pending connect was noted first.
    if (PipeMade() && !done && error == ERROR_PIPE_CONNECTED) {
        g_writerFirst = g_connected < 0.0;
        Note(&g_connected);
    }
    else if (PipeMade() && !done && error == ERROR_IO_PENDING && record != NULL)
        NoteWhenSet(record->hEvent, &g_connected);
    SetLastError(error);
    return done;
}

BOOL WINAPI NotingReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD bytes, LPOVERLAPPED record)
{
    const BOOL done = g_readFile(file, buffer, size, bytes, record);
    const DWORD error = GetLastError();
    // exchange lets only the first ReadFile after the pipe was made count. A read that completes
    // at once is noted now; a pending one is noted when its event is set.
    if (PipeMade() && !g_readSeen.exchange(true)) {
        if (done)
            Note(&g_firstRead);
        else if (error == ERROR_IO_PENDING && record != NULL)
            NoteWhenSet(record->hEvent, &g_firstRead);
    }
    SetLastError(error);
    return done;
}

template <typename Function> std::unique_ptr<IatPatch> Patch(HMODULE driver, const char* name, Function replacement,
                                                             Function* original)
{
    // Each replacement calls through the global filled here, so the patch and its original pointer
    // are set together.
    std::unique_ptr<IatPatch> patch(new IatPatch(driver, KERNEL32, name, reinterpret_cast<void*>(replacement)));
    *original = reinterpret_cast<Function>(patch->Original());
    return patch;
}

} // namespace

ZapProbe::ZapProbe(HMODULE driver)
    : m_create(Patch(driver, "CreateNamedPipeW", &NotingCreateNamedPipeW, &g_createNamedPipe)),
      m_connect(Patch(driver, "ConnectNamedPipe", &NotingConnectNamedPipe, &g_connectNamedPipe)),
      m_read(Patch(driver, "ReadFile", &NotingReadFile, &g_readFile))
{
}

ZapProbe::~ZapProbe() = default;

bool ZapProbe::Applied() const
{
    // False when any one of the three imports could not be patched; the zap bench then prints no
    // split.
    return m_create->Applied() && m_connect->Applied() && m_read->Applied();
}

void ZapProbe::Arm()
{
    // The generation changes first, so a callback from the last zap is turned away from the marks
    // being reset.
    ++g_generation;
    g_pipeMade = -1.0;
    g_connected = -1.0;
    g_firstRead = -1.0;
    g_readSeen = false;
    g_writerFirst = false;
}

ZapMarks ZapProbe::Taken() const
{
    ZapMarks marks;
    // A mark still at -1 here tells AddZap to leave this zap out of the split.
    marks.pipeMade = g_pipeMade;
    marks.connected = g_connected;
    marks.firstRead = g_firstRead;
    marks.writerFirst = g_writerFirst;
    return marks;
}
