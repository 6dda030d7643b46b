#include "pipe_announcements.h"

#include <sddl.h>

#include "pipe_name.h"

namespace {

// Any host's driver may set the event (a host runs as any user, in any session);
// setting it only makes the feeder look once. SYSTEM and Administrators hold the rest.
const wchar_t ANNOUNCEMENT_SECURITY[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x2;;;WD)";

} // namespace

HANDLE CreatePipeAnnouncement(uint32_t channel)
{
    PSECURITY_DESCRIPTOR descriptor = NULL;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(ANNOUNCEMENT_SECURITY, SDDL_REVISION_1, &descriptor,
                                                              NULL))
        return NULL;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    HANDLE event = CreateEventW(&attributes, FALSE, FALSE, PipeAnnouncementName(channel).c_str());
    const DWORD error = GetLastError();
    LocalFree(descriptor);
    if (event != NULL && error == ERROR_ALREADY_EXISTS) {
        CloseHandle(event);
        return NULL;
    }
    return event;
}
