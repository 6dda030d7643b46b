// The named events by which a driver says that a channel's pipe exists, so that
// the feeder can wait for a host instead of looking for its pipe. The feeder makes
// them; the driver only opens one and sets it, and without them changes nothing.
#pragma once
#include <windows.h>

#include <cstdint>

// The channel's event, auto-reset, with this feeder as its one waiter; NULL when
// the name cannot be ours (another feeder made it first, or it is refused): two
// waiters on one auto-reset event would each miss what the other took.
HANDLE CreatePipeAnnouncement(uint32_t channel);
