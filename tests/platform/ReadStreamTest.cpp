/*
 * Runs HTTP and file streams against a loopback server and a temporary file, and checks the bytes,
 * the response and the closing event. Each test makes a stream, gives it a client, schedules it on
 * the main run loop and opens it; events then arrive only while the test turns that loop. Most
 * tests do this through Reader, which collects bytes and end events until finish sees the first
 * end. Refused schemes and missing files show up as a false result from open, while a failed
 * connection shows up later as an event.
 */
#include "platform/ReadStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

using namespace platform;

namespace {

// Builds bytes that depend on their position, so lost, repeated or swapped pieces show up in a
// comparison. Adding i / 251 keeps the pattern from repeating every 256 bytes: byte 0 is 0, but
// byte 256 is (1792 + 1) & 0xff = 1.
std::string body(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char((i * 7 + i / 251) & 0xff);
  return s;
}

// Reads a stream on the main run loop as the streamer does: at most 2048
// bytes per bytes-available event.
struct Reader {
  std::string got;
  std::vector<ReadStreamEvent> ends;
  size_t largestRead = 0;
  size_t events = 0;
  bool pauseReading = false;
  size_t readSize = 2048;

  void attach(ReadStream& stream) {
    // The client holds a pointer to this Reader, so the Reader must stay in place for as long as
    // the stream can send events.
    stream.setClient([this](ReadStream& s, ReadStreamEvent e) {
      ++events;
      // Every event but bytes-available is stored as an end. Comparing ends with a one-element
      // vector therefore also proves that no second end or error followed.
      if (e != ReadStreamEvent::hasBytesAvailable) {
        ends.push_back(e);
        return;
      }
      // While paused, the event is used up without a read, so the bytes stay in the stream.
      if (pauseReading) return;
      uint8_t buf[2048];
      // The minimum keeps a read inside buf whatever readSize is set to. A result of 0 or -1 adds
      // nothing to got.
      long n = s.read(buf, std::min(readSize, sizeof buf));
      if (n > 0) {
        got.append(reinterpret_cast<char*>(buf), size_t(n));
        largestRead = std::max(largestRead, size_t(n));
      }
    });
    stream.scheduleInRunLoop(RunLoop::mainRef());
  }
  // Returns false if no end event came within the timeout. It has to turn the main loop itself,
  // because the client is called from there.
  bool finish(Seconds timeout = Seconds(10)) {
    return RunLoop::main().runUntil([&] { return !ends.empty(); }, timeout);
  }
};

class ReadStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    content = body(300000);
    // The handler reads content when a request comes in, so a test may replace content before it
    // opens its stream.
    server.http().Get("/data", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content(content, "audio/mpeg");
    });
    server.http().Get("/moved", [](const testhttp::Request&, testhttp::Response& res) {
      res.status = 302;
      res.set_header("Location", "/data");
    });
    ASSERT_TRUE(server.start());
  }
  // Declared before server so that it is destroyed after it: the handler refers to content for as
  // long as the server exists.
  std::string content;
  zelk::test::LoopbackHTTPServer server;
};

TEST_F(ReadStreamTest, ReadsTheWholeBodyInSmallReadsThenEnds) {
  auto stream = ReadStream::withHTTPRequest(URLRequest(server.url("/data")));
  Reader reader;
  reader.attach(*stream);
  ASSERT_TRUE(stream->open());
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(reader.ends, std::vector<ReadStreamEvent>{ReadStreamEvent::endEncountered});
  EXPECT_EQ(reader.got, content);
  EXPECT_LE(reader.largestRead, 2048u);
  auto response = stream->responseHeader();
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(response->valueForHeader("Content-Length"), std::to_string(content.size()));
}

TEST_F(ReadStreamTest, SendsTheRangeFieldAndGetsThePartialAnswer) {
  URLRequest request(server.url("/data"));
  // A byte range includes both ends, so 299999 is the last byte of the 300000 and the answer holds
  // 299000 bytes.
  request.setValue("bytes=1000-299999", "Range");
  auto stream = ReadStream::withHTTPRequest(request);
  Reader reader;
  reader.attach(*stream);
  ASSERT_TRUE(stream->open());
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(stream->responseHeader()->statusCode(), 206);
  EXPECT_EQ(reader.got, content.substr(1000));
  ASSERT_EQ(server.requests("/data").size(), 1u);
  EXPECT_EQ(server.requests("/data")[0].get_header_value("Range"), "bytes=1000-299999");
}

TEST_F(ReadStreamTest, RedirectsAreFollowedOnlyWhenAsked) {
  struct Case {
    bool follow;
    int status;
    bool body;
  };
  // Without following, the 302 itself is the final response and the stream still ends normally,
  // just without the content of /data.
  for (Case c : {Case{true, 200, true}, Case{false, 302, false}}) {
    SCOPED_TRACE(c.follow);
    auto stream = ReadStream::withHTTPRequest(URLRequest(server.url("/moved")));
    EXPECT_TRUE(stream->setShouldAutoredirect(c.follow));
    Reader reader;
    reader.attach(*stream);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(reader.finish());
    ASSERT_TRUE(stream->responseHeader());
    EXPECT_EQ(stream->responseHeader()->statusCode(), c.status);
    EXPECT_EQ(reader.got == content, c.body);
  }
}

TEST_F(ReadStreamTest, AFullRingPausesTheTransferWithoutLosingBytes) {
  // 3 MiB is 384 times the ring set below, so the body cannot fit in the ring while nothing is
  // read.
  content = body(3 * 1024 * 1024);
  auto stream = ReadStream::withHTTPRequest(URLRequest(server.url("/data")));
  stream->setRingCapacity(8192);
  Reader reader;
  reader.pauseReading = true;
  reader.attach(*stream);
  ASSERT_TRUE(stream->open());
  // Nothing is read for a while: the transfer must wait, not drop or grow.
  // (The first bytes may take long on a busy machine: wait for them first.)
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return stream->hasBytesAvailable(); }, Seconds(10)));
  RunLoop::main().runFor(Seconds(0.2));
  EXPECT_TRUE(stream->hasBytesAvailable());
  EXPECT_TRUE(reader.ends.empty());
  reader.pauseReading = false;
  // A read restarts the flow of events.
  uint8_t buf[2048];
  long n = stream->read(buf, sizeof buf);
  ASSERT_GT(n, 0);
  // These are the first bytes of the body, so they must be stored before finish lets the client
  // append the rest.
  reader.got.append(reinterpret_cast<char*>(buf), size_t(n));
  ASSERT_TRUE(reader.finish(Seconds(20)));
  EXPECT_EQ(reader.got.size(), content.size());
  EXPECT_TRUE(reader.got == content);
}

// A full ring's transfer resumes once a quarter of it is free, however the
// reader's pieces fall against that quarter.
TEST_F(ReadStreamTest, ATransferWaitingForRoomResumesForAnyReadSize) {
  struct Case {
    size_t ring, read;
  };
  // A quarter of 5000 is 1250, which reads of 1000 pass on the second read; 5003 with reads of 7
  // passes its quarter on the 179th, at 1253. Eight reads of 2048 hit the quarter of 65536
  // exactly, and for rings of 1 and 3 the quarter is less than one byte.
  for (Case c : {Case{1, 2048}, Case{3, 2}, Case{5000, 1000}, Case{5003, 7}, Case{65536, 2048}}) {
    SCOPED_TRACE(std::to_string(c.ring) + " " + std::to_string(c.read));
    auto stream = ReadStream::withHTTPRequest(URLRequest(server.url("/data")));
    stream->setRingCapacity(c.ring);
    Reader reader;
    reader.readSize = c.read;
    reader.attach(*stream);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(reader.finish(Seconds(20)));
    EXPECT_EQ(reader.ends, std::vector<ReadStreamEvent>{ReadStreamEvent::endEncountered});
    EXPECT_TRUE(reader.got == content);
  }
}

TEST_F(ReadStreamTest, ConnectionFailureIsAnErrorEvent) {
  int port;
  {
    // Starting a server and letting it go out of scope yields a port number on which nothing
    // listens any more, so the connection is refused.
    zelk::test::LoopbackHTTPServer gone;
    ASSERT_TRUE(gone.start());
    port = gone.port();
  }
  auto stream = ReadStream::withHTTPRequest(URLRequest("http://127.0.0.1:" + std::to_string(port) + "/x"));
  Reader reader;
  reader.attach(*stream);
  // Opening succeeds even though nobody listens: the failure is only known later and comes through
  // the client.
  ASSERT_TRUE(stream->open());
  ASSERT_TRUE(reader.finish());
  EXPECT_EQ(reader.ends, std::vector<ReadStreamEvent>{ReadStreamEvent::errorOccurred});
  EXPECT_EQ(stream->streamError().code(), kURLErrorCannotConnectToHost);
  uint8_t b[16];
  EXPECT_EQ(stream->read(b, sizeof b), -1);
}

TEST_F(ReadStreamTest, SchemesOtherThanHTTPDoNotOpen) {
  EXPECT_FALSE(ReadStream::withHTTPRequest(URLRequest("ftp://127.0.0.1/x"))->open());
  EXPECT_FALSE(ReadStream::withHTTPRequest(URLRequest("file:///etc/hosts"))->open());
  // A file offset is refused for an HTTP stream, just as a file stream refuses the redirect
  // setting.
  EXPECT_FALSE(ReadStream::withHTTPRequest(URLRequest(server.url("/data")))->setFileCurrentOffset(5));
}

TEST_F(ReadStreamTest, ClosingInsideAnEventStopsEvents) {
  auto stream = ReadStream::withHTTPRequest(URLRequest(server.url("/data")));
  int events = 0;
  stream->setClient([&](ReadStream& s, ReadStreamEvent) {
    ++events;
    // The body is far larger than one read, so more events would follow if close did not stop
    // them. The extra 0.1 seconds of loop time below gives such events a chance to appear.
    s.close();
  });
  stream->scheduleInRunLoop(RunLoop::mainRef());
  ASSERT_TRUE(stream->open());
  RunLoop::main().runUntil([&] { return events > 0; }, Seconds(10));
  RunLoop::main().runFor(Seconds(0.1));
  EXPECT_EQ(events, 1);
}

TEST(FileReadStreamTest, ReadsFromTheOffsetToTheEnd) {
  std::string dir = zelk::test::makeTempDir("readstream");
  std::string path = dir + "/tone.bin";
  std::string data = body(10000);
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);

  struct Case {
    int64_t offset;
    size_t expected;
  };
  // An offset at the end (10000) or beyond it (20000) is accepted and gives a normal end with no
  // bytes, not an error.
  for (Case c : {Case{0, 10000}, Case{4097, 10000 - 4097}, Case{10000, 0}, Case{20000, 0}}) {
    SCOPED_TRACE(c.offset);
    auto stream = ReadStream::withFile(path);
    EXPECT_TRUE(stream->setFileCurrentOffset(c.offset));
    EXPECT_FALSE(stream->setShouldAutoredirect(true));
    Reader reader;
    reader.attach(*stream);
    ASSERT_TRUE(stream->open());
    ASSERT_TRUE(reader.finish());
    EXPECT_EQ(reader.ends, std::vector<ReadStreamEvent>{ReadStreamEvent::endEncountered});
    EXPECT_EQ(reader.got.size(), c.expected);
    // The check is needed because substr throws when the position is past the end, as it would be
    // for 20000.
    if (c.expected) {
      EXPECT_TRUE(reader.got == data.substr(size_t(c.offset)));
    }
  }
  EXPECT_FALSE(ReadStream::withFile(dir + "/missing")->open());
}

}  // namespace
