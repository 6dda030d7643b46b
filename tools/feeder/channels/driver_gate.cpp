#include "driver_gate.h"

#include "pipe_announcements.h"
#include "thread_join.h"

namespace {

const wchar_t IN_USE_MUTEX[] = L"Zelmoor";
const DWORD   LOOK_INTERVAL_MS = 15;
const double  MS_PER_SECOND = 1000.0;
const double  NAME_RETRY_SECONDS = 1.0;

bool MutexExists()
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, IN_USE_MUTEX);
    if (mutex == NULL)
        return false;
    CloseHandle(mutex);
    return true;
}

} // namespace

DriverGate::DriverGate()
{
    for (HANDLE& arrival : m_hArrival)
        arrival = CreateEventW(NULL, FALSE, FALSE, NULL);
}

bool DriverGate::Start(HANDLE hStop)
{
    m_hStop = hStop;
    m_hOpen = CreateEventW(NULL, TRUE, FALSE, NULL);
    if (m_hOpen == NULL)
        return false;
    for (HANDLE arrival : m_hArrival)
        if (arrival == NULL)
            return false;
    TakeFreedNames();
    m_hThread = CreateThread(NULL, 0, ThreadMain, this, 0, NULL);
    return m_hThread != NULL;
}

bool DriverGate::MustLook(uint32_t channel) const
{
    return __atomic_load_n(&m_looking, __ATOMIC_ACQUIRE) != 0
        || __atomic_load_n(&m_owned[channel], __ATOMIC_ACQUIRE) == 0;
}

bool DriverGate::Join(DWORD timeoutMs)
{
    if (!JoinThread(&m_hThread, timeoutMs))
        return false;   // the thread still sets the events: they stay
    CloseEvents();
    return true;
}

void DriverGate::CloseEvents()
{
    for (HANDLE* events : {m_hAnnounced, m_hArrival})
        for (uint32_t channel = 0; channel < FEEDER_CHANNELS; ++channel)
            if (events[channel] != NULL) {
                CloseHandle(events[channel]);
                events[channel] = NULL;
            }
    if (m_hOpen != NULL) {
        CloseHandle(m_hOpen);
        m_hOpen = NULL;
    }
}

DWORD WINAPI DriverGate::ThreadMain(void* self)
{
    static_cast<DriverGate*>(self)->Run();
    return 0;
}

void DriverGate::Run()
{
    do {
        LookAtMutex();
        if (m_clock.Seconds() >= m_nextNameTry)
            TakeFreedNames();
    } while (TakeAnnouncements(LOOK_INTERVAL_MS));
    // No worker may stay blocked on the gate once the feeder stops.
    SetEvent(m_hOpen);
    for (HANDLE arrival : m_hArrival)
        SetEvent(arrival);
}

bool DriverGate::TakeAnnouncements(DWORD waitMs)
{
    HANDLE waits[1 + FEEDER_CHANNELS] = {m_hStop};
    uint32_t channels[1 + FEEDER_CHANNELS] = {};
    DWORD count = 1;
    for (uint32_t channel = 0; channel < FEEDER_CHANNELS; ++channel)
        if (m_hAnnounced[channel] != NULL) {
            channels[count] = channel;
            waits[count++] = m_hAnnounced[channel];
        }
    const double until = m_clock.Seconds() + waitMs / MS_PER_SECOND;
    for (;;) {
        const double left = until - m_clock.Seconds();
        const DWORD leftMs = left > 0.0 ? static_cast<DWORD>(left * MS_PER_SECOND) : 0;
        const DWORD result = WaitForMultipleObjects(count, waits, FALSE, leftMs);
        if (result == WAIT_OBJECT_0)
            return false;
        if (result == WAIT_FAILED) {
            Sleep(waitMs);  // not a spin: the mutex is looked at all the same, a look apart
            return true;
        }
        if (result >= WAIT_OBJECT_0 + count)
            return true;
        Announced(channels[result - WAIT_OBJECT_0]);
    }
}

void DriverGate::TakeFreedNames()
{
    m_nextNameTry = m_clock.Seconds() + NAME_RETRY_SECONDS;
    for (uint32_t channel = 0; channel < FEEDER_CHANNELS; ++channel)
        if (m_hAnnounced[channel] == NULL) {
            m_hAnnounced[channel] = CreatePipeAnnouncement(channel);
            __atomic_store_n(&m_owned[channel], m_hAnnounced[channel] != NULL ? 1 : 0, __ATOMIC_RELEASE);
            // An announcement made while the name was not ours reached nobody: one more look.
            if (m_hAnnounced[channel] != NULL)
                SetEvent(m_hArrival[channel]);
        }
}

void DriverGate::Announced(uint32_t channel)
{
    m_lastAnnounced = m_clock.Seconds();
    __atomic_store_n(&m_looking, 0, __ATOMIC_RELEASE);
    SetEvent(m_hArrival[channel]);
}

void DriverGate::LookAtMutex()
{
    const bool seen = MutexExists();
    if (seen && !m_mutexSeen) {
        // The announcement, if any, came before the mutex: take it before judging.
        if (!TakeAnnouncements(0))
            return;
        const double sinceAnnounced = (m_clock.Seconds() - m_lastAnnounced) * MS_PER_SECOND;
        if (m_lastAnnounced < 0.0 || sinceAnnounced > ANNOUNCED_NEAR_MUTEX_MS)
            StartLooking();
    }
    // Made unset, and changed only here: a call only when the mutex comes or goes.
    if (seen && !m_mutexSeen)
        SetEvent(m_hOpen);
    else if (!seen && m_mutexSeen)
        ResetEvent(m_hOpen);
    m_mutexSeen = seen;
}

// A driver that does not announce is about: every worker takes up looking at once.
void DriverGate::StartLooking()
{
    if (__atomic_load_n(&m_looking, __ATOMIC_ACQUIRE) != 0)
        return;     // already looking: the mutex itself wakes them
    __atomic_store_n(&m_looking, 1, __ATOMIC_RELEASE);
    for (HANDLE arrival : m_hArrival)
        SetEvent(arrival);
}
