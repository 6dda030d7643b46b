// The name of a channel's pipe, shared by everything that meets the driver there.
#pragma once
#include <cstdint>
#include <string>

// "\\.\pipe\Zelmoor" and the channel in two digits.
std::wstring PipeNameForChannel(uint32_t channel);
// "Global\ZelmoorPipeCreated" and the channel in two digits: the event a driver
// sets once the channel's pipe exists. Global, as the pipes are.
std::wstring PipeAnnouncementName(uint32_t channel);
