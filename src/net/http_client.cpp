#include "net/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <new>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {
namespace {

using Clock = std::chrono::steady_clock;

// Only plain web addresses, for the first request and for every redirect.
constexpr const char* kAllowedProtocols = "http,https";

// The compressions asked for in Accept-Encoding.
constexpr const char* kOfferedEncodings = "gzip, deflate";

// libcurl is loaded when the first client is made, not when the program starts: it pulls in
// some thirty libraries (TLS, Kerberos, LDAP, ...) whose loading would add milliseconds to
// every run of the command line, most of which never download anything.
struct TCurl {
  CURLcode (*GlobalInit)(long flags) = nullptr;
  CURL* (*EasyInit)() = nullptr;
  CURLcode (*EasySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
  CURLcode (*EasyPerform)(CURL* curl) = nullptr;
  CURLcode (*EasyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
  void (*EasyCleanup)(CURL* curl) = nullptr;
  const char* (*EasyStrerror)(CURLcode code) = nullptr;
  curl_slist* (*SlistAppend)(curl_slist* list, const char* text) = nullptr;
  void (*SlistFreeAll)(curl_slist* list) = nullptr;
  std::string Error;  // why loading failed; empty when it did not
};

template <class F>
void Bind(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (function == nullptr && error.empty()) error = std::string("libcurl: no ") + name;
}

TCurl LoadCurl() {
  TCurl curl;
  void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    curl.Error = why != nullptr ? why : "libcurl.so.4 cannot be loaded";
    return curl;
  }
  Bind(library, "curl_global_init", curl.GlobalInit, curl.Error);
  Bind(library, "curl_easy_init", curl.EasyInit, curl.Error);
  Bind(library, "curl_easy_setopt", curl.EasySetopt, curl.Error);
  Bind(library, "curl_easy_perform", curl.EasyPerform, curl.Error);
  Bind(library, "curl_easy_getinfo", curl.EasyGetinfo, curl.Error);
  Bind(library, "curl_easy_cleanup", curl.EasyCleanup, curl.Error);
  Bind(library, "curl_easy_strerror", curl.EasyStrerror, curl.Error);
  Bind(library, "curl_slist_append", curl.SlistAppend, curl.Error);
  Bind(library, "curl_slist_free_all", curl.SlistFreeAll, curl.Error);
  // Kept loaded for the life of the process, as a linked library would be.
  if (curl.Error.empty()) curl.GlobalInit(CURL_GLOBAL_DEFAULT);
  return curl;
}

// The loaded library; fails with its reason when it cannot be loaded.
const TCurl& Curl() {
  static const TCurl curl = LoadCurl();
  if (!curl.Error.empty()) RaiseError(msg::kHttpClientError, curl.Error.c_str());
  return curl;
}

// What the callbacks of one request share.
struct TTransfer {
  const THttpClient::TBodySink* sink = nullptr;
  uint64_t received = 0;  // body bytes taken so far
  const THttpClient* client = nullptr;
  Clock::time_point last_activity;
  curl_off_t last_received = -1;
  bool timed_out = false;
  bool cancelled = false;
  bool too_large = false;
  // The answer's body is compressed on the wire (Content-Encoding other than identity): its
  // Content-Length counts other bytes than those the sink gets.
  bool encoded = false;
  std::string sink_error;   // what the sink raised
  std::string status_line;  // the last "HTTP/..." line: redirects come before the final one
};

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  const uint64_t limit = transfer->client->MaxBodySize;
  if (limit > 0 && transfer->received + n > limit) {
    transfer->too_large = true;
    return 0;  // libcurl ends the transfer with a write error
  }
  // No exception may pass through libcurl: it is kept and raised once the transfer has ended.
  try {
    (*transfer->sink)(reinterpret_cast<const uint8_t*>(data), n);
  } catch (const std::exception& e) {
    transfer->sink_error = e.what();
    return 0;  // libcurl ends the transfer with a write error
  } catch (...) {
    transfer->sink_error = "unknown error";
    return 0;
  }
  transfer->received += n;
  return n;
}

size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    transfer->status_line.assign(line);
    transfer->encoded = false;  // a new answer of a redirect chain
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos &&
      EqualsIgnoringCase(Trimmed(line.substr(0, colon)), "Content-Encoding")) {
    const std::string_view value = Trimmed(line.substr(colon + 1));
    transfer->encoded = !value.empty() && !EqualsIgnoringCase(value, "identity");
  }
  return n;
}

// "HTTP/1.1 404 Not Found" gives "Not Found"; HTTP/2 sends no phrase.
std::string ReasonOf(std::string_view status_line) {
  const size_t version_end = status_line.find(' ');
  if (version_end == std::string_view::npos) return {};
  const size_t code_end = status_line.find(' ', version_end + 1);
  if (code_end == std::string_view::npos) return {};
  return std::string(status_line.substr(code_end + 1));
}

int TransferInfo(void* user, curl_off_t download_total, curl_off_t download_now, curl_off_t,
                 curl_off_t upload_now) {
  auto* transfer = static_cast<TTransfer*>(user);
  const Clock::time_point now = Clock::now();
  // Any byte that moves counts as a response; a new hop of a redirect chain starts at 0.
  const curl_off_t moved = download_now + upload_now;
  if (moved != transfer->last_received) {
    transfer->last_received = moved;
    transfer->last_activity = now;
  }
  const auto idle =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - transfer->last_activity);
  if (idle.count() > transfer->client->ResponseTimeoutMs) {
    transfer->timed_out = true;
    return 1;
  }
  if (transfer->client->OnProgress) {
    // The bytes received are counted decoded; a compressed answer's length says nothing of them.
    const int64_t total =
        download_total > 0 && !transfer->encoded ? static_cast<int64_t>(download_total) : -1;
    if (!transfer->client->OnProgress(static_cast<int64_t>(transfer->received), total)) {
      transfer->cancelled = true;
      return 1;
    }
  }
  return 0;
}

}  // namespace

struct THttpClient::Impl {
  CURL* curl = nullptr;
  curl_slist* headers = nullptr;
  char error[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (headers != nullptr) api->SlistFreeAll(headers);
    if (curl != nullptr) api->EasyCleanup(curl);
  }

  const TCurl* api = nullptr;
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {
  const TCurl& api = Curl();
  impl_->api = &api;
  impl_->curl = api.EasyInit();
  if (impl_->curl == nullptr) throw std::bad_alloc();
  // The cookie engine lives with the handle, so cookies last as long as this client.
  api.EasySetopt(impl_->curl, CURLOPT_COOKIEFILE, "");
  // libcurl sends "Accept: */*" unless told not to; the client adds no header of its own.
  impl_->headers = api.SlistAppend(nullptr, "Accept:");
  if (impl_->headers == nullptr) throw std::bad_alloc();
}

THttpClient::~THttpClient() = default;

long THttpClient::Get(const std::string& url, std::vector<uint8_t>& body) {
  body.clear();
  return Get(url, [&body](const uint8_t* data, size_t size) {
    body.insert(body.end(), data, data + size);
  });
}

long THttpClient::Get(const std::string& url, const TBodySink& sink) {
  const TCurl& api = *impl_->api;
  CURL* curl = impl_->curl;
  TTransfer transfer;
  transfer.sink = &sink;
  transfer.client = this;
  transfer.last_activity = Clock::now();
  impl_->error[0] = '\0';
  reason_.clear();
  content_type_.clear();

  api.EasySetopt(curl, CURLOPT_URL, url.c_str());
  api.EasySetopt(curl, CURLOPT_HTTPGET, 1L);
  api.EasySetopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  api.EasySetopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  api.EasySetopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  api.EasySetopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
  api.EasySetopt(curl, CURLOPT_USERAGENT, kUserAgent);
  api.EasySetopt(curl, CURLOPT_HTTPHEADER, impl_->headers);
  // gzip and deflate are offered, and whatever compression the answer names is undone (a stored
  // .gz sent whatever was asked, too): the sink, the body limit and the progress see the
  // decoded text. Brotli is not offered: servers that compress as they send may use its slowest
  // setting (cpp-httplib's takes some 40 s for a 4 MB series), far more than it saves on a table.
  api.EasySetopt(curl, CURLOPT_ACCEPT_ENCODING, kOfferedEncodings);
  api.EasySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeoutMs));
  api.EasySetopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(MaxTimeMs));
  api.EasySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  api.EasySetopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  api.EasySetopt(curl, CURLOPT_WRITEDATA, &transfer);
  api.EasySetopt(curl, CURLOPT_HEADERFUNCTION, ReadHeader);
  api.EasySetopt(curl, CURLOPT_HEADERDATA, &transfer);
  api.EasySetopt(curl, CURLOPT_NOPROGRESS, 0L);
  api.EasySetopt(curl, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  api.EasySetopt(curl, CURLOPT_XFERINFODATA, &transfer);
  api.EasySetopt(curl, CURLOPT_ERRORBUFFER, impl_->error);

  const CURLcode code = api.EasyPerform(curl);
  // The handle outlives this call; it must not keep pointers into this frame.
  api.EasySetopt(curl, CURLOPT_WRITEDATA, nullptr);
  api.EasySetopt(curl, CURLOPT_HEADERDATA, nullptr);
  api.EasySetopt(curl, CURLOPT_XFERINFODATA, nullptr);
  api.EasySetopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK) {
    if (transfer.timed_out) {
      RaiseError(msg::kHttpClientError,
                 FormatText(msg::kHttpResponseTimeout, ResponseTimeoutMs).c_str());
    }
    if (transfer.cancelled) RaiseError("%s", msg::kDownloadCancelled);
    if (!transfer.sink_error.empty()) RaiseError("%s", transfer.sink_error.c_str());
    if (transfer.too_large) {
      RaiseError(msg::kDownloadTooLarge, static_cast<unsigned long long>(MaxBodySize));
    }
    const std::string text =
        impl_->error[0] != '\0' ? std::string(impl_->error) : api.EasyStrerror(code);
    RaiseError(msg::kHttpClientError, text.c_str());
  }
  long status = 0;
  api.EasyGetinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  reason_ = ReasonOf(transfer.status_line);
  const char* content_type = nullptr;
  if (api.EasyGetinfo(curl, CURLINFO_CONTENT_TYPE, &content_type) == CURLE_OK &&
      content_type != nullptr) {
    content_type_ = content_type;
  }
  return status;
}

}  // namespace quarvel
