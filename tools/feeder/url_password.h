// A URL's password ("http://user:password@host/...") kept out of every line the
// feeder writes: the status board, event lines, the summary and its messages.
#pragma once
#include <string>

// The text with the password of its URL, if any, as "***".
std::string MaskUrlPassword(const std::string& text);
