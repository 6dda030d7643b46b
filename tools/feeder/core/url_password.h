// A URL's password ("http://user:password@host/...") kept out of every line the
// feeder writes: the status board, event lines, the summary and its messages.
#pragma once
#include <string>

// The text with the password of its URL, if any, as "***".
std::string MaskUrlPassword(const std::string& text);

// A parser's reason for refusing `text` with every password of the text's URLs,
// where the reason quotes it before its '@', as "***": a reason may quote a part
// of the text ("bad host \"user:secret@host\"") that no masking of URLs finds.
std::string HideUrlPasswords(const std::string& reason, const std::string& text);
