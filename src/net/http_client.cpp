#include "net/http_client.h"

#include <curl/curl.h>

#include <chrono>
#include <mutex>
#include <new>

#include "common/error.h"
#include "common/messages.h"

namespace quarvel {
namespace {

using Clock = std::chrono::steady_clock;

// Only plain web addresses, for the first request and for every redirect.
constexpr const char* kAllowedProtocols = "http,https";

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What the callbacks of one request share.
struct TTransfer {
  std::vector<uint8_t>* body = nullptr;
  const THttpClient* client = nullptr;
  Clock::time_point last_activity;
  curl_off_t last_received = -1;
  bool timed_out = false;
  bool cancelled = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<TTransfer*>(user);
  const size_t n = size * count;
  try {
    transfer->body->insert(transfer->body->end(), data, data + n);
  } catch (const std::bad_alloc&) {
    return 0;  // libcurl ends the transfer with a write error
  }
  return n;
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
    const int64_t total = download_total > 0 ? static_cast<int64_t>(download_total) : -1;
    if (!transfer->client->OnProgress(static_cast<int64_t>(transfer->body->size()), total)) {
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
    if (headers != nullptr) curl_slist_free_all(headers);
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

THttpClient::THttpClient() : impl_(std::make_unique<Impl>()) {
  GlobalInit();
  impl_->curl = curl_easy_init();
  if (impl_->curl == nullptr) throw std::bad_alloc();
  // The cookie engine lives with the handle, so cookies last as long as this client.
  curl_easy_setopt(impl_->curl, CURLOPT_COOKIEFILE, "");
  // libcurl sends "Accept: */*" unless told not to; the client adds no header of its own.
  impl_->headers = curl_slist_append(nullptr, "Accept:");
  if (impl_->headers == nullptr) throw std::bad_alloc();
}

THttpClient::~THttpClient() = default;

long THttpClient::Get(const std::string& url, std::vector<uint8_t>& body) {
  body.clear();
  CURL* curl = impl_->curl;
  TTransfer transfer;
  transfer.body = &body;
  transfer.client = this;
  transfer.last_activity = Clock::now();
  impl_->error[0] = '\0';

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, static_cast<long>(MaxRedirects));
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, impl_->headers);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeoutMs));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, TransferInfo);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, impl_->error);

  const CURLcode code = curl_easy_perform(curl);
  // The handle outlives this call; it must not keep pointers into this frame.
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);

  if (code != CURLE_OK) {
    if (transfer.timed_out) RaiseError(msg::kHttpResponseTimeout, ResponseTimeoutMs);
    if (transfer.cancelled) RaiseError("%s", msg::kDownloadCancelled);
    const std::string text =
        impl_->error[0] != '\0' ? std::string(impl_->error) : curl_easy_strerror(code);
    RaiseError(msg::kHttpClientError, text.c_str());
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace quarvel
