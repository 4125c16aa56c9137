/*
 * Checks the HTTP client against local servers: a raw server that sends one fixed answer and
 * records the request, and an httplib server that routes handlers. The tests pin down the exact
 * request line and headers, and decoding of gzip, zlib and bare deflate bodies. They also check
 * that progress and the size limit count decoded bytes, and that a body not matching its stated
 * encoding is refused. Error statuses come back as results rather than throws; a false from the
 * progress callback cancels. They check the reason phrase and the messages raised for network
 * failures and refused URLs.
 */
#include "net/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "net/loopback_server.h"
#include "net/raw_server.h"
#include "test_util.h"

namespace quarvel {
namespace {

using testing::Compressed;
using testing::ErrorOf;
using testing::LoopbackServer;
using testing::RawServer;

TEST(HttpClient, RequestCarriesHostUserAgentAndTheOfferedCompressionsOnly) {
  RawServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Length: 5\r\nConnection: "
      "close\r\n\r\nhello");
  THttpClient client;
  std::vector<uint8_t> body;
  const std::string host = "127.0.0.1:" + std::to_string(server.Port());
  EXPECT_EQ(client.Get("http://" + host + "/series/a?range=1&term=1h", body), 200);
  EXPECT_EQ(std::string(body.begin(), body.end()), "hello");
  EXPECT_EQ(client.ContentType(), "text/csv");
  // The whole request is compared, so any extra header the client adds, or a change to its order,
  // fails this test.
  EXPECT_EQ(server.Request(), "GET /series/a?range=1&term=1h HTTP/1.1\r\nHost: " + host +
                                  "\r\nUser-Agent: Quarvel URI Client/1.0\r\nAccept-Encoding: "
                                  "gzip, deflate\r\n\r\n");
}

struct EncodingCase {
  const char* name;
  const char* content_encoding;
  // Passed to Compressed; read the way zlib reads window bits, 31 gives a gzip wrapper, 15 a zlib
  // wrapper and -15 bare deflate.
  int window_bits;
};

class HttpClientEncoding : public ::testing::TestWithParam<EncodingCase> {
 protected:
  // A CSV answer of some 700 KB that compresses well, as a data server's series does.
  static std::string Table() {
    std::string table = "Timestamp,Temperature,Wind\n";
    // Hours, whole parts and wind cycle by 24, 30 and 7, so the lines repeat every 840 rows, which
    // keeps the text highly compressible.
    for (int i = 0; i < 20000; ++i) {
      table += "2018-06-08 " + std::to_string(i % 24) + ":00," + std::to_string(i % 30) + ".5," +
               std::to_string(i % 7) + ".0\n";
    }
    return table;
  }
  // The answer a server that sends a stored compressed file gives, whatever was asked.
  static std::string Answer(const std::string& packed) {
    // Content-Length is the compressed size and the encoding comes from the parameter whatever the
    // request offered, so the client cannot take that length as the decoded total.
    return std::string("HTTP/1.1 200 OK\r\nContent-Type: text/csv\r\nContent-Encoding: ") +
           GetParam().content_encoding + "\r\nContent-Length: " + std::to_string(packed.size()) +
           "\r\nConnection: close\r\n\r\n" + packed;
  }
};

// The body, the progress and the size limit all see the decoded text: the compressed length
// is no total of it, and a small compressed answer that decodes past the limit is stopped.
TEST_P(HttpClientEncoding, CompressedAnswerIsTakenDecodedAndLimitedDecoded) {
  const std::string table = Table();
  const std::string packed = Compressed(table, GetParam().window_bits);
  // With the packed answer under a tenth of the table, half the table is more than five times the
  // packed size; only the decoded text can reach the limit set below.
  ASSERT_LT(packed.size() * 10, table.size());
  THttpClient client;
  std::vector<uint8_t> body;
  int64_t last_received = -1;
  int64_t last_total = 0;
  client.OnProgress = [&](int64_t received, int64_t total) {
    last_received = received;
    last_total = total;
    // Returning true lets the transfer go on; the progress test below shows that false cancels it.
    return true;
  };
  {
    // This server lives only for the first request; the limited request goes to a new one made
    // below with the same answer.
    RawServer server(Answer(packed));
    EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", body), 200);
  }
  EXPECT_EQ(std::string(body.begin(), body.end()), table);
  // A total of -1 means none is known: the compressed Content-Length is not reported as the
  // decoded size.
  EXPECT_EQ(last_total, -1);
  // received counts decoded bytes, so it ends past the compressed length.
  EXPECT_GT(last_received, static_cast<int64_t>(packed.size()));

  // The limit is half the decoded size but still far above the packed size, so only counting
  // decoded bytes can stop the download.
  client.MaxBodySize = table.size() / 2;
  RawServer server(Answer(packed));
  EXPECT_EQ(ErrorOf([&] {
              client.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", body);
            }),
            "the download was stopped: it passed " + std::to_string(table.size() / 2) +
                " bytes, the most a CSV file may have");
  // What was taken before the stop stays in body: no more than the limit, yet more than the
  // compressed bytes.
  EXPECT_LE(body.size(), table.size() / 2);
  EXPECT_GT(body.size(), packed.size());
}

INSTANTIATE_TEST_SUITE_P(Encodings, HttpClientEncoding,
                         ::testing::Values(EncodingCase{"gzip", "gzip", 31},
                                           EncodingCase{"deflate", "deflate", 15},
                                           EncodingCase{"bare_deflate", "deflate", -15}),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                           return info.param.name;
                         });

// An answer that says it is compressed but is not fails rather than passing the bytes on.
TEST(HttpClient, AnswerThatIsNotWhatItsEncodingSaysFails) {
  // The eight body bytes are plain CSV labelled gzip, so decoding them fails.
  RawServer server(
      "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 8\r\nConnection: "
      "close\r\n\r\na,b\n1,2\n");
  THttpClient client;
  std::vector<uint8_t> body;
  const std::string error = ErrorOf(
      [&] { client.Get("http://127.0.0.1:" + std::to_string(server.Port()) + "/x", body); });
  // rfind from position 0 checks that the error starts with this text.
  EXPECT_EQ(error.rfind("the download failed: ", 0), 0u) << error;
  // The undecodable bytes are not handed on as the body.
  EXPECT_TRUE(body.empty());
}

TEST(HttpClient, ErrorStatusIsAnAnswerNotAFailure) {
  LoopbackServer server([](httplib::Server& s) {
    s.Get("/gone", [](const httplib::Request&, httplib::Response& res) {
      res.status = 500;
      res.set_content("broken,body", "text/plain");
    });
  });
  THttpClient client;
  // Starting with "old" shows that the body is replaced, not appended to.
  std::vector<uint8_t> body = {'o', 'l', 'd'};
  // The 500 is returned as the status, and the error page becomes the body.
  EXPECT_EQ(client.Get(server.Url("/gone"), body), 500);
  EXPECT_EQ(std::string(body.begin(), body.end()), "broken,body");
}

TEST(HttpClient, ProgressReportsTotalAndFalseCancels) {
  const std::string payload(256 * 1024, 'x');
  // A type the server does not compress: the total is the answer's length.
  LoopbackServer server([&](httplib::Server& s) {
    s.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
      res.set_content(payload, "application/octet-stream");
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
  // Without compression the total is the Content-Length, 262144 bytes here.
  EXPECT_EQ(last_total, static_cast<int64_t>(payload.size()));
  EXPECT_LE(last_received, last_total);

  // A false from the callback aborts the next transfer with a fixed message.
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
  // 100 * 1024 = 102400, the number the message quotes; a 524288-byte answer passes it.
  EXPECT_EQ(ErrorOf([&] { client.Get(server.Url("/big"), body); }),
            "the download was stopped: it passed 102400 bytes, the most a CSV file may have");
  EXPECT_LE(body.size(), client.MaxBodySize);
  // Exactly at the limit is still taken.
  client.MaxBodySize = payload.size();
  EXPECT_EQ(client.Get(server.Url("/big"), body), 200);
  EXPECT_EQ(body.size(), payload.size());
  EXPECT_EQ(client.ReasonPhrase(), "OK");
  EXPECT_EQ(client.Get(server.Url("/teapot"), body), 418);
  // The phrase comes from each answer's status line and changes with every request.
  EXPECT_EQ(client.ReasonPhrase(), "I'm a teapot");
}

TEST(HttpClient, NetworkFailuresRaiseLibcurlsMessage) {
  // A port that was free a moment ago: nothing listens there.
  int port = 0;
  {
    LoopbackServer probe([](httplib::Server&) {});
    // The probe is destroyed at the end of the block, leaving its port with no listener.
    port = probe.Port();
  }
  THttpClient client;
  std::vector<uint8_t> body = {'o', 'l', 'd'};
  const std::string refused =
      ErrorOf([&] { client.Get("http://127.0.0.1:" + std::to_string(port) + "/", body); });
  EXPECT_NE(refused.find("127.0.0.1"), std::string::npos) << refused;
  // A failed transfer leaves body empty, so the "old" bytes are gone.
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
