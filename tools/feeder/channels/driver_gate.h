// Tells the channel workers when a host's pipe is worth looking for.
//
// A driver that announces its pipes sets a named event per channel the moment a
// pipe exists (pipe_announcements.h). The gate owns those events and wakes that
// channel's worker, so a channel without a host costs nothing, and a host is met
// as soon as its pipe is there.
//
// A name another process holds (a second feeder, or one still ending) is tried
// again now and then, and its channel looked for meanwhile.
//
// An older driver announces nothing. Until a driver has announced a pipe, and again
// whenever the driver's named mutex appears without an announcement just before it
// (a driver makes its pipe, then the mutex), workers look as before: every 15 ms
// while the mutex shows a channel open in this session, and now and then without
// it, for hosts in other sessions, whose mutex is not seen here.
#pragma once
#include <windows.h>

#include <cstdint>

#include "clock.h"
#include "feeder_options.h"

class DriverGate {
public:
    // A driver makes the mutex, then announces its pipe, within one SelectChannel. The
    // gate may see the two in either order: a mutex that appears with no announcement
    // this recent starts looking, which the announcement that follows ends again.
    static constexpr DWORD ANNOUNCED_NEAR_MUTEX_MS = 1000;

    DriverGate();
    ~DriverGate() { Join(INFINITE); }
    DriverGate(const DriverGate&) = delete;
    DriverGate& operator=(const DriverGate&) = delete;

    bool Start(HANDLE hStop);
    // Signalled while a channel is open somewhere in this session; looking workers wait on it.
    HANDLE ChannelOpenEvent() const { return m_hOpen; }
    // Auto-reset: set when the channel's pipe is announced, and when looking starts again.
    HANDLE ArrivalEvent(uint32_t channel) const { return m_hArrival[channel]; }
    // Whether the channel's pipe must be looked for rather than waited for.
    bool MustLook(uint32_t channel) const;
    // True once the thread has ended (the stop event set), waiting at most timeoutMs.
    bool Join(DWORD timeoutMs);

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    // Waits for announcements until the next look at the mutex is due; false on the stop.
    bool TakeAnnouncements(DWORD waitMs);
    void Announced(uint32_t channel);
    void LookAtMutex();
    void StartLooking();
    void TakeFreedNames();
    void CloseEvents();

    HANDLE      m_hStop = NULL;
    HANDLE      m_hOpen = NULL;                         // manual-reset; set and reset only by the gate's thread
    HANDLE      m_hThread = NULL;
    HANDLE      m_hAnnounced[FEEDER_CHANNELS] = {};     // named; NULL where the name is not ours (yet)
    LONG        m_owned[FEEDER_CHANNELS] = {};          // whether it is ours: set by the gate's thread, read by workers
    HANDLE      m_hArrival[FEEDER_CHANNELS] = {};
    LONG        m_looking = 1;                          // written by the gate's thread, read by the workers
    Stopwatch   m_clock;                                // gate's thread only, as the two below
    bool        m_mutexSeen = false;
    double      m_lastAnnounced = -1.0;
    double      m_nextNameTry = 0.0;
};
