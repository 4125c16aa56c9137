#include "net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "net/loopback_server.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::ErrorOf;
using testing::LoopbackServer;

// A listening socket on 127.0.0.1 that takes one connection, keeps the raw request head and
// answers with a fixed response: what the client really puts on the wire.
class RawServer {
 public:
  explicit RawServer(std::string response) : response_(std::move(response)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
    EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~RawServer() {
    thread_.join();
    ::close(fd_);
  }
  int Port() const { return port_; }
  const std::string& Request() const { return request_; }

 private:
  void Serve() {
    const int conn = ::accept(fd_, nullptr, nullptr);
    if (conn < 0) return;
    char buffer[4096];
    while (request_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(conn, buffer, sizeof buffer);
      if (n <= 0) break;
      request_.append(buffer, static_cast<size_t>(n));
    }
    (void)!::write(conn, response_.data(), response_.size());
    ::close(conn);
  }

  std::string response_;
  std::string request_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClient, RequestCarriesOnlyHostAndUserAgent) {
  RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
  THttpClient client;
  std::vector<uint8_t> body;
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(client.Get("http://" + host + "/series/a?range=1&term=1h", body), 200);
  EXPECT_EQ(std::string(body.begin(), body.end()), "hello");
  EXPECT_EQ(server.Request(), "GET /series/a?range=1&term=1h HTTP/1.1\r\nHost: " + host +
                                  "\r\nUser-Agent: Quarvel URI Client/1.0\r\n\r\n");
}

TEST(HttpClient, ErrorStatusIsAnAnswerNotAFailure) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken,body", "text/plain");
    });
  });
  THttpClient client;
  std::vector<uint8_t> body = {'o', 'l', 'd'};
  EXPECT_EQ(client.Get(server.Url("/gone"), body), 500);
  EXPECT_EQ(std::string(body.begin(), body.end()), "broken,body");
}

TEST(HttpClient, ProgressReportsTotalAndFalseCancels) {
  const std::string payload(256 * 1024, 'x');
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(payload, "text/plain");
    });
  });
  THttpClient client;
  std::vector<uint8_t> body;
  int64_t last_received = -1;
  int64_t last_total = -1;
  client.OnProgress = [&](int64_t received, int64_t total) {
    last_received = received;
    last_total = total;
    return true;
  };
  client.Get(server.Url("/big"), body);
  EXPECT_EQ(body.size(), payload.size());
  EXPECT_EQ(last_total, static_cast<int64_t>(payload.size()));
  EXPECT_LE(last_received, last_total);

  client.OnProgress = [](int64_t, int64_t) { return false; };
  EXPECT_EQ(ErrorOf([&] { client.Get(server.Url("/big"), body); }), "the download was cancelled");
}

TEST(HttpClient, BodyPastTheLimitStopsTheTransferAndReasonPhraseIsKept) {
  const std::string payload(512 * 1024, 'x');
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(payload, "text/plain");
    });
    s.Get("/teapot", [](const httplib::Request&, httplib::Response& res) {
      res.status = 418;
      res.set_content("short", "text/plain");
    });
  });
  THttpClient client;
  std::vector<uint8_t> body;
  client.MaxBodySize = 100 * 1024;
  EXPECT_EQ(ErrorOf([&] { client.Get(server.Url("/big"), body); }),
            "the download was stopped: it passed 102400 bytes, the most a CSV file may have");
  EXPECT_LE(body.size(), client.MaxBodySize);
  // Exactly at the limit is still taken.
  client.MaxBodySize = payload.size();
  EXPECT_EQ(client.Get(server.Url("/big"), body), 200);
  EXPECT_EQ(body.size(), payload.size());
  EXPECT_EQ(client.ReasonPhrase(), "OK");
  EXPECT_EQ(client.Get(server.Url("/teapot"), body), 418);
  EXPECT_EQ(client.ReasonPhrase(), "I'm a teapot");
}

TEST(HttpClient, NetworkFailuresRaiseLibcurlsMessage) {
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    LoopbackServer probe([](httplib::Server&) {});
    port = probe.Port();
  }
  THttpClient client;
  std::vector<uint8_t> body = {'o', 'l', 'd'};
  const std::string refused =
      ErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(port) + "/", body); });
  EXPECT_NE(refused.find("127.0.0.1"), std::string::npos) << refused;
  EXPECT_TRUE(body.empty());
  struct Case {
    const char* url;
    const char* message_part;
  };
  for (const Case& c :
       {Case{"", "URL"}, Case{"file:///etc/passwd", "file"}, Case{"ftp://127.0.0.1/x", "ftp"}}) {
    const std::string message = ErrorOf([&] { client.Get(c.url, body); });
    EXPECT_NE(message.find(c.message_part), std::string::npos) << c.url << ": " << message;
    EXPECT_TRUE(body.empty()) << c.url;
  }
}

}  // namespace
}  // namespace quarvel
