// The loopback media endpoint: the qzasset answers over HTTP, and its guard (token, Host, method).
#include "media/media_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/asset_scheme.h"

namespace kelvarin {
namespace {

namespace fs = std::filesystem;

// A parsed answer. The status stays 0 when the connection failed or no complete head arrived, so
// it can never equal an expected code. The headers are kept as a list because one test compares
// their order.
struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Gives the first match, ignoring case as HTTP header names require. An absent header and an
  // empty one both give "", so tests for absence use has_header.
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
      if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return "";
  }
  bool has_header(const std::string& name) const {
    for (const auto& entry : headers) {
      if (strcasecmp(entry.first.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }
};

// One request on its own connection, written byte for byte as given.
HttpAnswer exchange(std::uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  HttpAnswer answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return answer;
  }
  // write may take only part of the request, so the loop goes on from the first unsent byte.
  std::size_t sent = 0;
  while (sent < request.size()) {
    const ssize_t n = write(fd, request.data() + sent, request.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char chunk[65536];
  // Reading ends when the server closes the connection. Requests therefore have to carry
  // "Connection: close"; on a connection kept alive this loop would go on waiting after the body.
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;) raw.append(chunk, static_cast<std::size_t>(n));
  close(fd);

  const auto end_of_head = raw.find("\r\n\r\n");
  if (end_of_head == std::string::npos) return answer;
  std::istringstream head(raw.substr(0, end_of_head));
  std::string line;
  std::getline(head, line);
  // In "HTTP/1.1 200 OK" the first space is at index 8, so the three characters from index 9 are
  // the code.
  answer.status = std::stoi(line.substr(line.find(' ') + 1, 3));
  while (std::getline(head, line)) {
    // getline splits at the line feed and leaves the carriage return on the end of each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    // Expects exactly one space after the colon: in "Content-Length: 100" the colon is at 14 and
    // the value starts at 16.
    answer.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  answer.body = raw.substr(end_of_head + 4);
  return answer;
}

// One endpoint, state and folder serve the whole suite, so a test that adds a file there has to
// remove it again.
class MediaEndpointTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new fs::path(fs::path(::testing::TempDir()) / ("media-endpoint-" + std::to_string(::getpid())));
    fs::create_directories(*root_ / "pack30/bgm");
    std::string track(100, '\0');
    // The bytes run through the alphabet, so a range that starts or ends one byte off gives
    // different text.
    for (std::size_t i = 0; i < track.size(); ++i) track[i] = static_cast<char>('a' + i % 26);
    // The length is given because the literal contains NUL bytes, at which a plain C string would
    // end.
    track.replace(0, 12, "RIFF\x40\0\0\0WAVE", 12);
    std::ofstream(*root_ / "pack30/bgm/m1.enc", std::ios::binary) << track;
    // This name holds the characters %20 literally, while the next file has a real space. Together
    // they show whether the endpoint decodes paths.
    std::ofstream(*root_ / "pack30/bgm/a%20b.enc") << "escaped";
    std::ofstream(*root_ / "pack30/bgm/c d.enc") << "decoded";
    state_ = make_app_state(*root_, *root_ / "none", *root_ / "none").release();
    auto started = MediaEndpoint::start();
    ASSERT_TRUE(started) << started.error();
    endpoint_ = std::move(started).value().release();
    // Requests get 503 until this call, so it has to come before any test runs.
    endpoint_->serve(*state_);
  }
  static void TearDownTestSuite() {
    // Every request has been answered by now, so no worker still holds the state.
    delete endpoint_;
    // The state goes only after the endpoint that serves from it.
    delete state_;
    fs::remove_all(*root_);
    delete root_;
  }

  static std::string path_of(const std::string& rel) {
    return "/" + endpoint_->base_url().substr(endpoint_->base_url().find('/', 7) + 1) + rel;
  }
  static std::string host() { return "127.0.0.1:" + std::to_string(endpoint_->port()); }
  // extra has to be whole header lines, each with its own line ending, because it is pasted in
  // before the last header.
  static HttpAnswer get(const std::string& path, const std::string& extra = "",
                        const std::string& method = "GET") {
    return exchange(endpoint_->port(), method + " " + path + " HTTP/1.1\r\nHost: " + host() + "\r\n" + extra +
                                           "Connection: close\r\n\r\n");
  }

  static fs::path* root_;
  static AppState* state_;
  static MediaEndpoint* endpoint_;
};

fs::path* MediaEndpointTest::root_ = nullptr;
AppState* MediaEndpointTest::state_ = nullptr;
MediaEndpoint* MediaEndpointTest::endpoint_ = nullptr;

// 500 connections opened at once, each sending one request: every one is answered 200 within 20 s. With a
// backlog of 10 the kernel drops connections beyond the queue and some wait on retransmits or never get in.
TEST_F(MediaEndpointTest, FiveHundredParallelConnectionsAreAllAnswered) {
  constexpr int kConnections = 500;
  const std::string request = "GET " + path_of("pack30/bgm/m1.enc") + " HTTP/1.1\r\nHost: " + host() +
                              "\r\nConnection: close\r\n\r\n";
  // What one connection has done so far. While sent is short of the request it is still writing,
  // afterwards it is reading, and done is set once the server closes or reading fails.
  struct Connection {
    int fd = -1;
    std::size_t sent = 0;
    std::string raw;
    bool done = false;
  };
  std::vector<Connection> connections(kConnections);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(endpoint_->port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (Connection& c : connections) {
    // Non-blocking sockets let connect return at once with EINPROGRESS, so all the connections are
    // under way before the first one is served.
    c.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(c.fd, 0) << std::strerror(errno);
    const int rc = connect(c.fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ASSERT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int open = kConnections;
  while (open > 0 && std::chrono::steady_clock::now() < deadline) {
    std::vector<pollfd> polled;
    std::vector<Connection*> owners;
    for (Connection& c : connections) {
      if (c.done) continue;
      // A socket becomes writable once its connect has finished, so POLLOUT covers both connecting
      // and sending; after the last byte only input matters.
      polled.push_back({c.fd, static_cast<short>(c.sent < request.size() ? POLLOUT : POLLIN), 0});
      // Finished connections are left out of polled, so its indexes do not match those of
      // connections. owners runs parallel to it and leads back.
      owners.push_back(&c);
    }
    // The 200 ms limit brings the loop back to check the deadline even when no socket stirs.
    if (poll(polled.data(), polled.size(), 200) < 0) break;
    for (std::size_t i = 0; i < polled.size(); ++i) {
      Connection& c = *owners[i];
      if (polled[i].revents == 0) continue;
      if (c.sent < request.size()) {
        const ssize_t n = write(c.fd, request.data() + c.sent, request.size() - c.sent);
        // A write that fails leaves sent as it was, so the connection still counts as open and is
        // tried again until the deadline.
        if (n > 0) c.sent += static_cast<std::size_t>(n);
        continue;
      }
      char chunk[4096];
      const ssize_t n = read(c.fd, chunk, sizeof chunk);
      if (n > 0) {
        c.raw.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        // Either the server closed its side or a real read error occurred; EAGAIN only means that
        // nothing has arrived yet.
        c.done = true;
        --open;
      }
    }
  }
  int answered = 0;
  for (Connection& c : connections) {
    // A connection that was closed without an answer is done as well, so the status line has to be
    // checked too.
    if (c.done && c.raw.starts_with("HTTP/1.1 200")) ++answered;
    close(c.fd);
  }
  EXPECT_EQ(answered, kConnections) << open << " connections still waiting after 20 s";
}

TEST_F(MediaEndpointTest, BaseUrlIsLoopbackWithA128BitToken) {
  // The token is 32 hex digits of 4 bits each, which makes the 128 bits.
  EXPECT_TRUE(
      std::regex_match(endpoint_->base_url(), std::regex(R"(http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/)")))
      << endpoint_->base_url();
  auto other = MediaEndpoint::start();
  ASSERT_TRUE(other) << other.error();
  EXPECT_NE(other.value()->base_url(), endpoint_->base_url());
  // The script must contain the address as a quoted string, with no placeholder left over.
  const std::string script = endpoint_->mapping_script();
  EXPECT_NE(script.find("'" + endpoint_->base_url() + "'"), std::string::npos);
  EXPECT_EQ(script.find("@BASE@"), std::string::npos);
}

TEST_F(MediaEndpointTest, AnswersExactlyAsTheAssetScheme) {
  struct Case {
    std::string range_header;  // empty: no Range header
    std::optional<std::string> range;
  };
  // "bytes=-0" and a list are ignored by the host's own rule: libsoup must not turn them into 416 or 206.
  const Case cases[] = {{"", std::nullopt},
                        {"Range: bytes=0-9\r\n", "bytes=0-9"},
                        {"Range: bytes=90-\r\n", "bytes=90-"},
                        {"Range: bytes=-0\r\n", "bytes=-0"},
                        {"Range: bytes=0-1,5-9\r\n", "bytes=0-1,5-9"},
                        {"Range: bytes=100-\r\n", "bytes=100-"}};
  // The track is 100 bytes long, so "bytes=90-" asks for the last ten and "bytes=100-" starts just
  // past the final byte, at index 99.
  for (const Case& c : cases) {
    const HttpAnswer answer = get(path_of("pack30/bgm/m1.enc"), c.range_header);
    // The expected answer comes from calling the two asset stages directly with the same range, so
    // this test follows any change to their rules and pins only that HTTP adds no difference.
    const Response expected =
        asset_worker_stage(*state_, asset_request_stage(*state_, "/pack30/bgm/m1.enc", c.range));
    EXPECT_EQ(answer.status, expected.status) << c.range_header;
    EXPECT_EQ(answer.body, expected.body.view()) << c.range_header;
    // The core's headers in the core's order; libsoup may add its own (Date) around them.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const auto& entry : answer.headers) {
      for (const auto& wanted : expected.headers) {
        // Names are matched without regard to case, but the entry is kept as it was received. The
        // comparison below therefore also fails on changed spelling, a different order or a
        // repeated header.
        if (strcasecmp(entry.first.c_str(), wanted.first.c_str()) == 0) ours.push_back(entry);
      }
    }
    EXPECT_EQ(ours, expected.headers) << c.range_header;
  }
}

TEST_F(MediaEndpointTest, MissingFilesAre404AndDotDotPathsAreNeverServed) {
  const HttpAnswer missing = get(path_of("pack30/bgm/none.enc"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "Not Found");
  // Separates a missing file from one that was found, whose answer would describe its content.
  EXPECT_FALSE(missing.has_header("Content-Type"));
  // The core refuses ".." components; libsoup refuses some escaped forms itself (400).
  for (const std::string rel : {"../pack30/bgm/m1.enc", "..%2fpack30/bgm/m1.enc", "x/../../pack30/bgm/m1.enc",
                                "pack30/bgm/..%2f..%2fpack30/bgm/m1.enc"}) {
    const HttpAnswer answer = get(path_of(rel));
    EXPECT_TRUE(answer.status == 404 || answer.status == 400) << rel << ": " << answer.status;
    EXPECT_FALSE(answer.has_header("Content-Range")) << rel;
    // RIFF opens the m1.enc track, so finding it in the body would mean the file had been
    // delivered despite the path.
    EXPECT_EQ(answer.body.find("RIFF"), std::string::npos) << rel;
  }
}

TEST_F(MediaEndpointTest, EscapesAreNotDecoded) {
  EXPECT_EQ(get(path_of("pack30/bgm/a%20b.enc")).body, "escaped");
  // The file on disk is called "c d.enc", so this could succeed only if %20 were turned into a
  // space.
  EXPECT_EQ(get(path_of("pack30/bgm/c%20d.enc")).status, 404);
}

TEST_F(MediaEndpointTest, GuardTurnsAwayEverythingButOurOwnRequests) {
  const std::string good = path_of("pack30/bgm/m1.enc");
  std::string wrong_token = good;
  // Index 0 is the slash, so index 1 is the first digit of the token. It is swapped for another
  // valid digit, which leaves the length and the alphabet right and only the value wrong.
  wrong_token[1] = wrong_token[1] == '0' ? '1' : '0';
  // Searching from 1 skips the leading slash and finds the one that closes the token, so this is
  // "/<token>" without a trailing slash.
  const std::string token_only = good.substr(0, good.find('/', 1));
  // Each request stops after its last own header; the loop adds the closing header and the blank
  // line.
  const struct {
    std::string request;
    const char* why;
  } cases[] = {
      {"GET " + wrong_token + " HTTP/1.1\r\nHost: " + host() + "\r\n", "wrong token"},
      {"GET /pack30/bgm/m1.enc HTTP/1.1\r\nHost: " + host() + "\r\n", "no token"},
      {"GET " + token_only + " HTTP/1.1\r\nHost: " + host() + "\r\n", "token without a path"},
      {"GET " + token_only + "pack30/bgm/m1.enc HTTP/1.1\r\nHost: " + host() + "\r\n",
       "token run into the path"},
      {"GET " + good + " HTTP/1.1\r\nHost: localhost:" + std::to_string(endpoint_->port()) + "\r\n",
       "another Host (DNS rebinding)"},
      {"GET " + good + " HTTP/1.1\r\nHost: evil.example\r\n", "a foreign Host"},
      {"POST " + good + " HTTP/1.1\r\nHost: " + host() + "\r\nContent-Length: 0\r\n",
       "a method other than GET"},
  };
  for (const auto& c : cases) {
    const HttpAnswer answer = exchange(endpoint_->port(), c.request + "Connection: close\r\n\r\n");
    // A refusal has the same status as a missing file, so the answer does not tell which check
    // failed.
    EXPECT_EQ(answer.status, 404) << c.why;
    EXPECT_FALSE(answer.has_header("Content-Range")) << c.why;
  }
  // The control case: the same path with the right Host and method is served, so the refusals
  // above come from the one thing each request changed.
  EXPECT_EQ(get(good).status, 200);
  const HttpAnswer head = get(good, "", "HEAD");
  // HEAD passes the guard like GET and reports the full length of 100 without sending a body.
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.header("Content-Length"), "100");
}

TEST(MediaEndpointStartTest, AnswersUnavailableUntilTheStateIsServed) {
  auto started = MediaEndpoint::start();
  ASSERT_TRUE(started) << started.error();
  auto endpoint = std::move(started).value();
  const std::string base = endpoint->base_url();
  // The slash found after the port is kept here, so it serves as the start of the request path.
  const std::string path = base.substr(base.find('/', 7)) + "pack30/bgm/m1.enc";
  const HttpAnswer answer = exchange(
      endpoint->port(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(endpoint->port()) +
                            "\r\nConnection: close\r\n\r\n");
  // Token and Host are both right, so this is the answer for a state not yet served and not the
  // guard's 404.
  EXPECT_EQ(answer.status, 503);
}

// A track above the cache and stream limits: the whole answer and a long range come from the file chunk by
// chunk, every byte where it belongs.
TEST_F(MediaEndpointTest, LongTracksStreamFromTheFile) {
  const auto path = *root_ / "pack30/bgm/long.enc";
  // The extra 300000 bytes put the file above the size from which answers are streamed.
  const std::uint64_t size = kStreamAnswersAbove + 300000;
  {
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF\0\0\0\0WAVE", 12);
    // Seeking past the end leaves a gap that reads back as zeros. The seven characters of "the
    // end" then bring the file to exactly size bytes. The enclosing scope closes the file before
    // it is requested.
    out.seekp(static_cast<std::streamoff>(size - 7));
    out << "the end";
  }
  const HttpAnswer whole = get(path_of("pack30/bgm/long.enc"));
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.header("Content-Length"), std::to_string(size));
  ASSERT_EQ(whole.body.size(), size);
  EXPECT_TRUE(whole.body.starts_with(std::string("RIFF\0\0\0\0WAVE", 12)));
  EXPECT_TRUE(whole.body.ends_with("the end"));
  // Everything between the 12-byte header and the ending must be zero, so a chunk that was
  // misplaced, repeated or lost would move this position.
  EXPECT_EQ(whole.body.find_first_not_of('\0', 12), size - 7);

  const HttpAnswer ranged = get(path_of("pack30/bgm/long.enc"), "Range: bytes=1-\r\n");
  EXPECT_EQ(ranged.status, 206);
  EXPECT_EQ(ranged.header("Content-Range"), "bytes 1-" + std::to_string(size - 1) + "/" + std::to_string(size));
  // Only byte 0 is left out, so the body is one byte shorter than the file while the last index is
  // still size - 1.
  ASSERT_EQ(ranged.body.size(), size - 1);
  EXPECT_TRUE(ranged.body.ends_with("the end"));
  fs::remove(path);
}

}  // namespace
}  // namespace kelvarin
