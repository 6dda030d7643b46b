// http:// and https://: a GET through WinHTTP, which follows redirects, undoes
// chunked transfer and answers the server's challenge with the URL's user name
// and password. WinHTTP's calls block, so a reader thread makes them
// and hands the body over through a bounded queue; Read only waits on the queue.
// The reader alone calls WinHTTP on its request and closes it: a handle closed
// under it could, by its next call, be another channel's request.
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include "http_call_probe.h"
#include "http_settings.h"
#include "silence_limit.h"
#include "source_kinds.h"
#include "stream_queue.h"
#include "system_error.h"
#include "winhttp_error.h"
#include "url_password.h"
#include "wide.h"

#include <algorithm>
#include <atomic>
#include <vector>

void (*g_pfnHttpRequestCall)(HINTERNET hRequest) = nullptr;

namespace {

const wchar_t USER_AGENT[] = L"zelmoor_feeder";
const size_t HTTP_QUEUE_BYTES = 4 * 1024 * 1024;   // the reader waits beyond this: the host sets the pace
const DWORD HTTP_CHUNK_BYTES = 64 * 1024;
const int HTTP_RESOLVE_LIMIT_MS = 10 * 1000;
const int HTTP_CONNECT_LIMIT_MS = 10 * 1000;
const int HTTP_SEND_LIMIT_MS = 10 * 1000;
const DWORD HTTP_CLOSE_WAIT_MS = 50;                // then the reader is left to end on its own
const DWORD HTTP_OPEN_WAIT_MS = 20;                 // a refusal on the spot fails Open, as for TCP
const DWORD STATUS_TEXT_CAPACITY = 128;
const int   AUTH_ATTEMPTS = 2;                      // the first request, then once as the server asks
// The schemes WinHTTP can answer with a user name and password, strongest first.
const DWORD AUTH_SCHEMES[] = {WINHTTP_AUTH_SCHEME_NEGOTIATE, WINHTTP_AUTH_SCHEME_NTLM, WINHTTP_AUTH_SCHEME_DIGEST,
                              WINHTTP_AUTH_SCHEME_BASIC};

struct HttpTarget {
    std::wstring    host;
    INTERNET_PORT   port = 0;
    std::wstring    path;       // path and query
    bool            secure = false;
    std::wstring    user;       // from the URL; none when empty
    std::wstring    password;
    DWORD           silenceLimitMs = SILENCE_LIMIT_DEFAULT_MS;
};

// What the reader thread and the source share; the reader holds it alive
// when Close stops waiting for it.
struct HttpTransfer {
    explicit HttpTransfer(const HttpTarget& t) : target(t), queue(HTTP_QUEUE_BYTES, 1) {}
    const HttpTarget    target;
    StreamQueue         queue;
    std::atomic<bool>   closing{false};     // set by Close; the reader stops at its next step
    std::string         error;              // written by the reader before queue.Finish()
};

class Internet {
public:
    explicit Internet(HINTERNET h = NULL) : m_h(h) {}
    ~Internet() { if (m_h != NULL) WinHttpCloseHandle(m_h); }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET Get() const { return m_h; }

private:
    HINTERNET m_h;
};

std::string LastErrorText(const char* what)
{
    return std::string(what) + ": " + WinHttpErrorText(GetLastError());
}

// Every call on the request goes through here, so that a test can watch them.
HINTERNET Use(HINTERNET hRequest)
{
    if (g_pfnHttpRequestCall != nullptr)
        g_pfnHttpRequestCall(hRequest);
    return hRequest;
}

DWORD QueryNumber(HINTERNET hRequest, DWORD what)
{
    DWORD value = 0;
    DWORD size = sizeof value;
    WinHttpQueryHeaders(Use(hRequest), what | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                        WINHTTP_NO_HEADER_INDEX);
    return value;
}

std::string StatusText(HINTERNET hRequest)
{
    wchar_t text[STATUS_TEXT_CAPACITY] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(Use(hRequest), WINHTTP_QUERY_STATUS_TEXT, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return "";
    return " " + Narrow(text);
}

// Windows says a time limit passed with its own number; Wine passes the socket's on.
bool TimedOut(DWORD error)
{
    return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT;
}

bool SetCredentials(HINTERNET hRequest, const HttpTarget& target, DWORD scheme)
{
    return WinHttpSetCredentials(Use(hRequest), WINHTTP_AUTH_TARGET_SERVER, scheme, target.user.c_str(),
                                 target.password.c_str(), NULL) != FALSE;
}

// Credentials for the strongest scheme the server's challenge offers; false when none fits.
bool AnswerChallenge(HINTERNET hRequest, const HttpTarget& target)
{
    DWORD supported = 0, first = 0, authTarget = 0;
    if (!WinHttpQueryAuthSchemes(Use(hRequest), &supported, &first, &authTarget)
        || authTarget != WINHTTP_AUTH_TARGET_SERVER)
        return false;
    for (DWORD scheme : AUTH_SCHEMES)
        if ((supported & scheme) != 0)
            return SetCredentials(hRequest, target, scheme);
    return false;
}

std::string SendRequest(HINTERNET hRequest, const HttpTarget& target)
{
    const bool hasUser = !target.user.empty();
    // Basic at once only inside TLS: in plain HTTP anyone on the path would read the
    // password, and a server that would have asked for a stronger scheme gets it too.
    if (hasUser && target.secure)
        SetCredentials(hRequest, target, WINHTTP_AUTH_SCHEME_BASIC);
    DWORD status = 0;
    for (int attempt = 1; attempt <= AUTH_ATTEMPTS; ++attempt) {
        if (!WinHttpSendRequest(Use(hRequest), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)
            || !WinHttpReceiveResponse(Use(hRequest), NULL))
            return (TimedOut(GetLastError())
                    ? "no answer for " + SilenceLimitText(target.silenceLimitMs) + " s" : LastErrorText("no answer"))
                 + " (is the server running?)";
        status = QueryNumber(hRequest, WINHTTP_QUERY_STATUS_CODE);
        if (status != HTTP_STATUS_DENIED || !hasUser || attempt == AUTH_ATTEMPTS || !AnswerChallenge(hRequest, target))
            break;
    }
    if (status == HTTP_STATUS_DENIED)
        return "HTTP status " + std::to_string(status) + StatusText(hRequest)
             + (hasUser ? " (check the user name and password)" : " (give them as http://USER:PASSWORD@HOST/...)");
    if (status != HTTP_STATUS_OK)
        return "HTTP status " + std::to_string(status) + StatusText(hRequest) + " (check the address)";
    return "";
}

std::string LostText(const HttpTarget& target)
{
    if (TimedOut(GetLastError()))
        return "no data for " + SilenceLimitText(target.silenceLimitMs) + " s (is the server sending?)";
    return LastErrorText("connection lost");
}

// Passes the body on until it ends, fails or the source closes.
std::string CarryBody(HttpTransfer* transfer, HINTERNET hRequest)
{
    std::vector<uint8_t> chunk(HTTP_CHUNK_BYTES);
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(Use(hRequest), &available))
            return LostText(transfer->target);
        if (available == 0)
            return "the server ended the stream";
        DWORD got = 0;
        if (!WinHttpReadData(Use(hRequest), chunk.data(), std::min(available, HTTP_CHUNK_BYTES), &got))
            return LostText(transfer->target);
        if (!transfer->queue.PushWaiting(chunk.data(), got))
            return "";
    }
}

std::string Transfer(HttpTransfer* transfer)
{
    const HttpTarget& target = transfer->target;
    Internet session(WinHttpOpen(USER_AGENT, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (session.Get() == NULL)
        return LastErrorText("cannot start WinHTTP");
    const int silenceLimitMs = static_cast<int>(target.silenceLimitMs);
    WinHttpSetTimeouts(session.Get(), HTTP_RESOLVE_LIMIT_MS, HTTP_CONNECT_LIMIT_MS, HTTP_SEND_LIMIT_MS, silenceLimitMs);
    Internet connection(WinHttpConnect(session.Get(), target.host.c_str(), target.port, 0));
    if (connection.Get() == NULL)
        return LastErrorText("cannot connect");
    Internet request(WinHttpOpenRequest(connection.Get(), L"GET", target.path.c_str(), NULL, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0));
    if (request.Get() == NULL)
        return LastErrorText("cannot make the request");
    // The wait for the answer has a limit of its own, 90 s unless set.
    DWORD answerLimitMs = target.silenceLimitMs;
    WinHttpSetOption(Use(request.Get()), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &answerLimitMs, sizeof answerLimitMs);
    if (transfer->closing)
        return "";
    const std::string why = SendRequest(request.Get(), target);
    if (!why.empty() || transfer->closing)
        return why;
    return CarryBody(transfer, request.Get());
}

DWORD WINAPI ReaderThread(void* param)
{
    std::shared_ptr<HttpTransfer>* held = static_cast<std::shared_ptr<HttpTransfer>*>(param);
    std::shared_ptr<HttpTransfer> transfer = *held;
    delete held;
    transfer->error = Transfer(transfer.get());
    transfer->queue.Finish();
    return 0;
}

class HttpSource : public Source {
public:
    explicit HttpSource(const HttpTarget& target) : m_target(target) {}
    ~HttpSource() override { Close(); }

    bool Open() override;
    ReadResult Read(uint8_t* dst, size_t capacity, DWORD waitMs) override;
    void Close() override;

private:
    const HttpTarget                m_target;
    std::shared_ptr<HttpTransfer>   m_transfer;
    HANDLE                          m_hThread = NULL;
};

bool HttpSource::Open()
{
    m_transfer = std::make_shared<HttpTransfer>(m_target);
    std::shared_ptr<HttpTransfer>* held = new std::shared_ptr<HttpTransfer>(m_transfer);
    m_hThread = CreateThread(NULL, 0, ReaderThread, held, 0, NULL);
    if (m_hThread == NULL) {
        delete held;
        m_transfer.reset();
        m_error = LastErrorText("cannot start the reader thread");
        return false;
    }
    if (WaitForSingleObject(m_hThread, HTTP_OPEN_WAIT_MS) == WAIT_OBJECT_0 && m_transfer->queue.Size() == 0) {
        m_error = m_transfer->error;
        Close();
        return false;
    }
    return true;
}

ReadResult HttpSource::Read(uint8_t* dst, size_t capacity, DWORD waitMs)
{
    ReadResult result;
    if (!m_transfer) {
        result.status = ReadStatus::FAILED;
        return result;
    }
    result.bytes = m_transfer->queue.Pop(dst, capacity, waitMs);
    if (result.bytes > 0) {
        result.status = ReadStatus::DATA;
    } else if (m_transfer->queue.Drained()) {
        m_error = m_transfer->error;
        result.status = ReadStatus::FAILED;
    }
    return result;
}

void HttpSource::Close()
{
    if (!m_transfer)
        return;
    m_transfer->closing = true;
    m_transfer->queue.Stop();
    // A call in flight ends with the next data or its time limit, not at once: the
    // thread keeps what it uses alive and ends on its own, closing its request.
    WaitForSingleObject(m_hThread, HTTP_CLOSE_WAIT_MS);
    CloseHandle(m_hThread);
    m_hThread = NULL;
    m_transfer.reset();
}

class HttpConfig : public SourceConfig {
public:
    HttpConfig(const std::string& text, const HttpTarget& target) : m_text(text), m_target(target) {}
    std::unique_ptr<Source> Create() const override
    {
        return std::unique_ptr<Source>(new HttpSource(m_target));
    }
    const std::string& Text() const override { return m_text; }

private:
    const std::string   m_text;
    const HttpTarget    m_target;
};

// The user name and password with %XX undone, so that either may hold '@', ':',
// '#', '?' or '/': undone after the URL is split, where an undone '@' moves nothing.
bool TakeCredentials(const URL_COMPONENTS& parts, HttpTarget* target, std::string* why)
{
    const auto written = [](const wchar_t* part, DWORD length) {
        return part == NULL ? std::string() : Narrow(std::wstring(part, length));
    };
    std::string user, password;
    if (!DecodeUrlUserInfo(written(parts.lpszUserName, parts.dwUserNameLength), &user)
        || !DecodeUrlUserInfo(written(parts.lpszPassword, parts.dwPasswordLength), &password)) {
        *why = "bad user name or password in the URL (write a '%' in them as %25)";
        return false;
    }
    target->user = Widen(user);
    target->password = Widen(password);
    return true;
}

bool CrackUrl(const std::string& text, HttpTarget* target, std::string* why)
{
    const std::wstring url = Widen(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    parts.dwUserNameLength = static_cast<DWORD>(-1);
    parts.dwPasswordLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) || parts.dwHostNameLength == 0) {
        *why = "bad URL (write http://HOST[:PORT]/PATH or https://...)";
        return false;
    }
    target->host.assign(parts.lpszHostName, parts.dwHostNameLength);
    target->port = parts.nPort;
    target->path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
    target->path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target->path.empty())
        target->path = L"/";
    target->secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    return parts.dwUserNameLength == 0 || TakeCredentials(parts, target, why);
}

} // namespace

std::unique_ptr<SourceConfig> ParseHttpSource(const std::string& text, std::string* why)
{
    HttpSettings settings;
    HttpTarget target;
    if (!ParseHttpSettings(text, &settings, why) || !CrackUrl(settings.url, &target, why))
        return nullptr;
    target.silenceLimitMs = settings.silenceLimitMs;
    return std::unique_ptr<SourceConfig>(new HttpConfig(MaskUrlPassword(text), target));
}
