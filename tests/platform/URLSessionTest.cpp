// Transfer sessions: uploads from files, their ends, invalidation, the
// background kind's record and its events while the application is
// suspended.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "platform/ApplicationLifecycle.h"
#include "platform/FileManager.h"
#include "platform/HTTPServer.h"
#include "platform/Folders.h"
#include "platform/Plist.h"
#include "platform/URLSession.h"
#include "tests/support/FakePhotoServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

using platform::URLSession;
using platform::URLSessionConfiguration;
using platform::URLSessionTask;

// Records the delegate calls in order.
class SessionRecorder : public platform::URLSessionDelegate {
 public:
  // What one task reported at its end. status stays 0 if no response came, and errorCode stays
  // empty if the transfer itself went through, so a server's refusal and a broken transfer can be
  // told apart.
  struct End {
    std::string description;
    int status = 0;
    std::optional<std::int64_t> errorCode;
  };
  void didCompleteWithError(URLSession&, URLSessionTask& task, const std::optional<platform::Error>& error) override {
    std::lock_guard lock(mutex_);
    End end;
    end.description = task.taskDescription();
    if (auto response = task.response()) end.status = response->statusCode();
    if (error) end.errorCode = error->code();
    // Both lists grow under the same lock: ends_ keeps the details, calls_ the place of this end
    // among the other calls.
    ends_.push_back(end);
    calls_.push_back("end");
  }
  void didBecomeInvalidWithError(URLSession&, const std::optional<platform::Error>&) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("invalid");
  }
  void didFinishEventsForBackgroundURLSession(URLSession&) override {
    std::lock_guard lock(mutex_);
    calls_.push_back("finished events");
  }
  // Lets a test put an event of its own, such as a wake-up, into the same ordered list as the
  // delegate calls.
  void note(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Returns a copy made under the lock, so a test can loop over it while further calls arrive.
  std::vector<End> ends() {
    std::lock_guard lock(mutex_);
    return ends_;
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::vector<End> ends_;
  std::vector<std::string> calls_;
};

class URLSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.started());
    // Every test gets a fresh data root, so a background session finds no record left by another
    // test. The root and the lifecycle are shared by the process, so TearDown() puts both back.
    root_ = zelk::test::makeTempDir("url-session");
    platform::Folders::setDataRoot(root_);
    platform::ApplicationLifecycle::shared().reset();
  }
  void TearDown() override {
    platform::ApplicationLifecycle::shared().reset();
    platform::Folders::setDataRoot(zelk::test::dataRoot());
  }

  std::string file(const std::string& name, std::size_t size) {
    platform::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const std::string path = root_ + "/" + name;
    zelk::test::writeFile(path, bytes);
    return path;
  }
  // The name goes into the query as it is, so it may hold only characters that need no escaping.
  // The server knows the upload by it.
  platform::URLRequest post(const std::string& filename) {
    platform::URLRequest request("http://127.0.0.1:" + std::to_string(server_.port()) +
                                 "/library/metadata?filename=" + filename);
    request.setHTTPMethod("POST");
    return request;
  }
  // One name serves as file name, query value and task description. The description is set before
  // resume(), so it is in place however soon the end is reported.
  Ref<URLSessionTask> start(const Ref<URLSession>& session, const std::string& name, std::size_t size) {
    auto task = session->uploadTask(post(name), file(name, size));
    task->setTaskDescription(name);
    task->resume();
    return task;
  }

  zelk::test::FakePhotoServer server_;
  std::string root_;
};

TEST_F(URLSessionTest, UploadsTheFileAndReportsTheStatus) {
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = URLSession::create(URLSessionConfiguration::defaultConfiguration(), recorder);
  start(session, "a.jpg", 3 << 20);
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->ends().size() == 1; }, 10));
  auto end = recorder->ends()[0];
  EXPECT_EQ(end.description, "a.jpg");
  EXPECT_EQ(end.status, 200);
  EXPECT_FALSE(end.errorCode);
  auto uploads = server_.accepted();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].bytes, 3u << 20);
  // A task that has ended is no longer listed by its session.
  EXPECT_TRUE(session->tasks().empty());

  server_.setStatus(201);
  start(session, "b.jpg", 10);
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->ends().size() == 2; }, 10));
  EXPECT_EQ(recorder->ends()[1].status, 201) << "any status is an answer, not a transport error";
  EXPECT_FALSE(recorder->ends()[1].errorCode);
  session->invalidateAndCancel();
  // Waiting for the last call makes sure that the delegate hears nothing more once the test is
  // over.
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->calls().back() == "invalid"; }, 5));
}

TEST_F(URLSessionTest, AMissingFileOrARefusingServerIsATransportError) {
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = URLSession::create(URLSessionConfiguration::defaultConfiguration(), recorder);
  // This file is never written, so the task can fail without the server having any part in it.
  auto task = session->uploadTask(post("gone.jpg"), root_ + "/gone.jpg");
  task->setTaskDescription("gone");
  task->resume();
  platform::URLRequest refused("http://127.0.0.1:" + std::to_string(zelk::test::refusingTCPPort()) + "/x");
  refused.setHTTPMethod("POST");
  auto second = session->uploadTask(refused, file("r.jpg", 10));
  second->setTaskDescription("refused");
  second->resume();
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->ends().size() == 2; }, 10));
  for (auto& end : recorder->ends()) {
    ASSERT_TRUE(end.errorCode) << end.description;
    // The two tasks may end in either order, so the expected code is chosen by description and not
    // by position.
    EXPECT_EQ(*end.errorCode, end.description == "gone" ? platform::kURLErrorFileDoesNotExist
                                                         : platform::kURLErrorCannotConnectToHost);
  }
  session->invalidateAndCancel();
}

TEST_F(URLSessionTest, ASessionWithoutCellularAccessSendsNothingOverACellularRoute) {
  // This machine has no mobile-broadband interface: the loopback stands for one.
  URLSession::setCellularAddressRule([](const std::string& local) { return local == "127.0.0.1"; });
  struct Case {
    const char* name;
    bool allowed;
  };
  for (const Case c : {Case{"cellular not allowed", false}, Case{"cellular allowed", true}}) {
    SCOPED_TRACE(c.name);
    auto recorder = std::make_shared<SessionRecorder>();
    for (bool background : {false, true}) {
      auto configuration = background ? URLSessionConfiguration::backgroundConfiguration("cellular-test")
                                      : URLSessionConfiguration::defaultConfiguration();
      configuration.allowsCellularAccess = c.allowed;
      auto session = URLSession::create(configuration, recorder);
      // The server keeps its uploads through all four rounds, so each round compares with the
      // count at its own start.
      const auto before = server_.uploads().size();
      start(session, background ? "bg.jpg" : "fg.jpg", 1000);
      // Both sessions of a case report to the same recorder: one end after the foreground session,
      // two after the background one.
      ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->ends().size() == (background ? 2u : 1u); }, 10));
      const auto end = recorder->ends().back();
      if (c.allowed) {
        EXPECT_EQ(end.status, 200);
        EXPECT_EQ(server_.uploads().size(), before + 1);
      } else {
        ASSERT_TRUE(end.errorCode);
        EXPECT_EQ(*end.errorCode, platform::kURLErrorNotConnectedToInternet);
        EXPECT_EQ(server_.uploads().size(), before) << "not a byte of the request went";
      }
      session->invalidateAndCancel();
      // The next case makes a background session with the same identifier, so this one should be
      // gone first.
      zelk::test::runUntil([&] { return recorder->calls().back() == "invalid"; }, 5);
    }
  }
  // The rule holds for the whole process and would affect later tests. Taking it away also lets
  // the next line check the answer without it.
  URLSession::setCellularAddressRule(nullptr);
  EXPECT_FALSE(URLSession::isCellularAddress("127.0.0.1")) << "the loopback is no cellular interface";
}

TEST_F(URLSessionTest, InvalidationCancelsEveryTaskAndIsTheLastCall) {
  // A listener that never reads: the transfers stall once the buffers are full.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 in the zeroed address makes the system choose a free port; getsockname() then reads it
  // back for the URLs.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The system completes connections up to the backlog without any accept(), so 16 leaves room for
  // all seven tasks.
  ASSERT_EQ(::listen(listener, 16), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  auto recorder = std::make_shared<SessionRecorder>();
  auto session = URLSession::create(URLSessionConfiguration::defaultConfiguration(), recorder);
  const std::string body = file("big", 16 << 20);
  for (int i = 0; i < 7; ++i) {  // three wait their turn
    platform::URLRequest request("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/stall");
    request.setHTTPMethod("POST");
    auto task = session->uploadTask(request, body);
    task->setTaskDescription("t" + std::to_string(i));
    task->resume();
  }
  // tasks() counts the transfers that run as well as those that still wait, so all seven are
  // there.
  ASSERT_TRUE(zelk::test::runUntil([&] { return session->tasks().size() == 7; }, 5));
  session->invalidateAndCancel();
  // An invalidated session makes no more tasks and gives null instead.
  EXPECT_EQ(session->uploadTask(post("late"), file("late", 1)), nullptr);
  ASSERT_TRUE(zelk::test::runUntil([&] { return !recorder->calls().empty() && recorder->calls().back() == "invalid"; }, 10));
  ::close(listener);
  auto ends = recorder->ends();
  ASSERT_EQ(ends.size(), 7u);
  for (auto& end : ends) EXPECT_EQ(end.errorCode, platform::kURLErrorCancelled) << end.description;
  // Seven ends and one "invalid" make 8. As "invalid" is also the last entry, no call came after
  // it.
  EXPECT_EQ(recorder->calls().size(), 8u);
}

TEST_F(URLSessionTest, ABackgroundSessionTakesOverTheRecordOfAnEarlierOne) {
  const std::string id = "test.background";
  auto first = std::make_shared<SessionRecorder>();
  auto earlier = URLSession::create(URLSessionConfiguration::backgroundConfiguration(id), first);
  // Set before the task starts. While the server holds the upload, the task stays unfinished and
  // its record can be read.
  server_.holdUpload("running");
  start(earlier, "running", 16 << 20);
  ASSERT_TRUE(server_.waitForHold(10));
  ASSERT_TRUE(URLSession::hasRecordedTasks(id));
  // What a process that died now leaves behind, plus one transfer that had
  // ended without being told.
  auto record = platform::Plist::readFile(URLSession::recordPath(id));
  ASSERT_TRUE(record && record->array() && record->array()->size() == 1u);
  platform::Array entries = *record->array();
  // Copying the real entry keeps every field that the session wrote; only the description, the end
  // mark and the status are changed.
  platform::Dictionary ended = *entries[0].dictionary();
  ended["description"] = platform::Value("ended");
  ended["ended"] = platform::Value(true);
  ended["status"] = platform::Value(200);
  entries.push_back(platform::Value(ended));
  // Cancelled before the hold is released, so the upload cannot complete in the earlier session.
  earlier->invalidateAndCancel();
  server_.releaseHold();
  ASSERT_TRUE(zelk::test::runUntil([&] { return !first->calls().empty() && first->calls().back() == "invalid"; }, 10));
  EXPECT_FALSE(URLSession::hasRecordedTasks(id)) << "invalidation forgets the tasks";
  // Written only after the earlier session's last call, because invalidation empties the record
  // and would wipe this. It now lists one unfinished task and one that ended with status 200.
  ASSERT_TRUE(platform::Plist::writeFile(platform::Value(entries), URLSession::recordPath(id)));

  auto second = std::make_shared<SessionRecorder>();
  auto later = URLSession::create(URLSessionConfiguration::backgroundConfiguration(id), second);
  ASSERT_TRUE(zelk::test::runUntil([&] { return second->ends().size() == 2; }, 10));
  // The two ends may come in either order, so they are looked up by description.
  std::map<std::string, SessionRecorder::End> byName;
  for (auto& end : second->ends()) byName[end.description] = end;
  EXPECT_EQ(byName["ended"].status, 200);
  EXPECT_EQ(byName["running"].status, 200) << "sent again from the start";
  int wholeRunning = 0;
  for (auto& upload : server_.accepted())
    if (upload.fields["filename"] == "running" && upload.bytes == (16u << 20)) ++wholeRunning;
  // The upload that was cut off does not count as whole. The "ended" entry is a copy made from the
  // same task, so sending it again would make this 2.
  EXPECT_EQ(wholeRunning, 1);
  // The record is cleared once the ends have been told; otherwise a later session with this
  // identifier would take the tasks over again.
  ASSERT_TRUE(zelk::test::runUntil([&] { return !URLSession::hasRecordedTasks(id); }, 5));
  later->invalidateAndCancel();
}

TEST_F(URLSessionTest, WhileSuspendedEventsWaitForTheWakeUp) {
  auto& lifecycle = platform::ApplicationLifecycle::shared();
  auto recorder = std::make_shared<SessionRecorder>();
  std::mutex mutex;
  std::function<void()> completion;
  // The handler may run on another thread than the test, so the completion is stored under a
  // mutex. It is kept and not called, which leaves the application awake until the test is ready.
  lifecycle.setBackgroundSessionEventsHandler([&, recorder](const std::string& identifier, std::function<void()> done) {
    recorder->note("woken for " + identifier);
    std::lock_guard lock(mutex);
    completion = std::move(done);
  });
  auto session = URLSession::create(URLSessionConfiguration::backgroundConfiguration("test.suspended"), recorder);
  server_.holdUpload("a");
  start(session, "a", 1 << 20);
  ASSERT_TRUE(server_.waitForHold(10));
  // While "a" is held, this small upload can end, which shows that an end in front is told without
  // any wake-up.
  start(session, "b", 10);
  ASSERT_TRUE(zelk::test::runUntil([&] { return recorder->ends().size() == 1; }, 10)) << "in front: told at once";
  lifecycle.enterBackground();
  lifecycle.suspend();
  // Started while suspended, so with "a" there are two ends to be told after the wake-up.
  start(session, "c", 10);
  server_.releaseHold();
  ASSERT_TRUE(zelk::test::runUntil(
      [&] {
        auto calls = recorder->calls();
        return !calls.empty() && calls.back() == "finished events";
      },
      10));
  // The first "end" is b's, told in front. The wake-up must come before the ends of a and c, and
  // "finished events" only after both.
  const std::vector<std::string> expected = {"end", "woken for test.suspended", "end", "end", "finished events"};
  EXPECT_EQ(recorder->calls(), expected);
  EXPECT_FALSE(lifecycle.isSuspended());
  std::function<void()> done;
  {
    std::lock_guard lock(mutex);
    // Copied under the lock and called outside it, so the completion does not run with the mutex
    // held.
    done = completion;
  }
  ASSERT_TRUE(done);
  done();
  EXPECT_TRUE(lifecycle.isSuspended()) << "the completion suspends again";
  session->invalidateAndCancel();
}

}  // namespace

// A receiver that counts the connections it accepts and reads every body.
class CountingReceiver : public platform::HTTPServer {
 public:
  class Connection : public platform::HTTPConnection {
   public:
    // Keeps a reference to the receiver's counter, so the receiver has to outlive its connections.
    Connection(platform::HTTPServer& server, std::atomic<int>& closed) : HTTPConnection(server), closed_(closed) {}
    // Counts connections that are gone, which lets the test wait until the server has dropped an
    // idle one.
    void didDie() override { ++closed_; }

   private:
    std::atomic<int>& closed_;
  };
  Ref<platform::HTTPConnection> makeConnection() override {
    ++connections;
    return makeRef<Connection>(*this, closed);
  }
  std::atomic<int> connections{0};
  std::atomic<int> closed{0};
};

// The session's tasks to one server share its connections: one after
// another they all go over one, and a connection the server closed while
// idle is replaced, not reported as a failure.
TEST(URLSessionConnectionsTest, TasksToOneServerReuseAConnection) {
  const std::string root = zelk::test::makeTempDir("url-session-reuse");
  // There is no fixture here, so the test sets the data root itself and has to restore it at the
  // end.
  platform::Folders::setDataRoot(root);
  auto receiver = std::make_shared<CountingReceiver>();
  // Port 0 lets the system choose, so the URL can be built only after start(), from
  // listeningPort().
  receiver->setPort(0);
  platform::HTTPServerLimits limits;
  // Long enough for tasks that follow each other at once to find the connection open, and short
  // enough for the 10 s wait below.
  limits.idleTimeout = platform::Seconds(1);
  receiver->setLimits(limits);
  std::atomic<std::size_t> received{0};
  receiver->post("/upload", [&](platform::HTTPServerRequest& request, platform::HTTPServerResponse& response) {
    received += request.body().size();
    response.respondWithString("ok");
  });
  ASSERT_TRUE(receiver->start());
  const std::string url = "http://127.0.0.1:" + std::to_string(receiver->listeningPort()) + "/upload";
  const std::string body = root + "/photo.jpg";
  zelk::test::writeFile(body, platform::Bytes(256 << 10, 7));

  auto recorder = std::make_shared<SessionRecorder>();
  auto session = URLSession::create(URLSessionConfiguration::defaultConfiguration(), recorder);
  // expectedEnds is the total since the start, not the number for this call. Waiting for it before
  // returning keeps the tasks one after another, without which they could need several connections
  // at once.
  auto send = [&](std::size_t expectedEnds) {
    platform::URLRequest request(url);
    request.setHTTPMethod("POST");
    session->uploadTask(request, body)->resume();
    return zelk::test::runUntil([&] { return recorder->ends().size() == expectedEnds; }, 10);
  };
  for (std::size_t i = 1; i <= 5; ++i) ASSERT_TRUE(send(i));
  EXPECT_EQ(receiver->connections.load(), 1);
  // 5 bodies of 256 KiB are 1,310,720 bytes, so each task sent its whole file over the shared
  // connection.
  EXPECT_EQ(received.load(), 5u * (256 << 10));

  // The server drops the idle connection; the next task opens another.
  ASSERT_TRUE(zelk::test::runUntil([&] { return receiver->closed.load() == 1; }, 10));
  ASSERT_TRUE(send(6));
  for (auto& end : recorder->ends()) {
    EXPECT_EQ(end.status, 200);
    EXPECT_FALSE(end.errorCode);
  }
  // One connection for the first five tasks and one for the sixth.
  EXPECT_EQ(receiver->connections.load(), 2);
  session->invalidateAndCancel();
  receiver->stop();
  platform::Folders::setDataRoot(zelk::test::dataRoot());
}
