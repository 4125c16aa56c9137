#pragma once

// THttpClient: the blocking HTTP GET behind the Go command, over libcurl.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quarvel {

/// A blocking HTTP client that keeps its cookies for its whole life.
class THttpClient {
 public:
  /// Called while a request runs with the body bytes received so far and the body's total
  /// (-1 when unknown or when the answer is compressed); returning false cancels the request.
  using TProgressHandler = std::function<bool(int64_t Received, int64_t Total)>;

  /// Takes the body's bytes as they arrive; may raise, which ends the transfer with that error.
  using TBodySink = std::function<void(const uint8_t* Data, size_t Size)>;

  THttpClient();
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  /// GETs `url` (http or https only) and writes the body of the final response into `body`
  /// (emptied first), whatever its status; returns that status. The request offers gzip and
  /// deflate, and the body is taken decoded whichever compression libcurl knows the answer names. A
  /// network failure, a time-out, more than `MaxRedirects` redirects in a row, a redirect to
  /// another scheme, a body larger than `MaxBodySize` or a cancel raises EQuarvelError; `body` then
  /// holds the bytes that arrived before it.
  long Get(const std::string& url, std::vector<uint8_t>& body);
  /// The same, handing the body to `sink` as it arrives instead of keeping it.
  long Get(const std::string& url, const TBodySink& sink);
  /// The reason phrase of the last request's final status line ("Not Found"); may be empty.
  const std::string& ReasonPhrase() const { return reason_; }
  /// The Content-Type header of the last request's final answer ("text/csv; charset=utf-8");
  /// empty when it had none.
  const std::string& ContentType() const { return content_type_; }

  /// Time allowed to connect to the server.
  int ConnectionTimeoutMs = 60000;
  /// Time allowed without receiving anything once the request is sent.
  int ResponseTimeoutMs = 60000;
  /// Redirects followed in a row; one more fails the request.
  int MaxRedirects = 5;
  /// Time allowed for the whole transfer, however steadily data arrives; 0: no limit.
  int MaxTimeMs = 0;
  /// Largest body taken, decoded; the transfer stops as soon as it passes this size. 0: no limit.
  uint64_t MaxBodySize = 0;
  TProgressHandler OnProgress;

  static constexpr const char* kUserAgent = "Quarvel URI Client/1.0";

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string reason_;
  std::string content_type_;
};

}  // namespace quarvel
