// A URL's password ("http://user:password@host/...") kept out of every line the
// feeder writes: the status board, event lines, the summary and its messages.
// A password may hold any character, '@', '/' and "://" among them, so what is
// hidden reaches from a URL's first ':' after its user to the text's last '@':
// more than the password when a path or query holds an '@', never less.
#pragma once
#include <string>

// The text with the password of its URLs, if any, as "***".
std::string MaskUrlPassword(const std::string& text);

// A parser's reason for refusing `text` with every password the text may hold,
// where the reason quotes it before its '@', as "***": a reason may quote a part
// of the text ("bad host \"user:secret@host\"") that no masking of URLs finds.
std::string HideUrlPasswords(const std::string& reason, const std::string& text);

// False, with *why giving the way to write them, when the user name or password
// of the URL whose authority starts at `authority` holds '#', '?', '/' or '@' as
// they are: where the password ends is then a guess. *why quotes nothing.
bool CheckUrlUserInfoWritten(const std::string& url, size_t authority, std::string* why);
// That way, for a refusal that found no other fault in a URL but its password.
const char* UserInfoEscapeAdvice();

// A user name or password with its %XX escapes undone; false when a '%' is not
// followed by two hexadecimal digits.
bool DecodeUrlUserInfo(const std::string& written, std::string* decoded);
