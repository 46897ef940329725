// JXCDataLoader: one HTTP request that blocks its calling thread until it
// finished, failed or was cancelled. The body goes into memory (`data`) or
// into a local file (resumed with a "Range" request from an offset).
//
// Threads: call load() off the main thread (a background queue or an
// operation thread); it pumps the calling thread's run loop in 0.1 s slices,
// and the connection's callbacks run on that thread inside the wait. The
// delegate's calls are posted to the main queue without waiting, in the order
// started, progress*, stopped; they may arrive after load() returned.
// cancel() and cancelAllLoadersWithTag() are safe from any thread; a waiting
// load() returns within one slice. Scalar properties are atomic, object
// properties are read and written under the loader's lock.
//
// Hold a loader in a Ref (makeRef<JXCDataLoader>(...)): its delegate calls
// keep it alive until they ran.
//
// File mode: received bytes land in the file only for a successful answer:
// a 206 whose Content-Range starts at `offset` continues the file there, any
// other 2xx is the whole body and restarts the file. An error status leaves
// the file untouched (its body is kept in `data`). A file that cannot be
// opened, a 206 for another range or a failed write is a failure
// (`loaded` NO); the body is never collected in memory instead.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/URLRequest.h"
#include "platform/URLResponse.h"
#include "platform/Value.h"

namespace platform {
class Error;
class RunLoop;
class URLConnection;
struct Notification;
struct URLAuthenticationChallenge;
struct URLAuthenticationAnswer;
}  // namespace platform

class JXCDataLoader;

// Posted by cancelAllLoadersWithTag with no sender and {"tag": tag}.
inline constexpr std::string_view JXCDataLoaderShouldCancel = "JXCDataLoaderShouldCancel";

// Observer of a loader; every call is optional and comes on the main thread.
class JXCDataLoaderDelegate {
 public:
  virtual ~JXCDataLoaderDelegate();
  virtual void dataLoaderStartedLoading(JXCDataLoader& loader);
  virtual void dataLoaderStoppedLoading(JXCDataLoader& loader);
  virtual void dataLoaderProgressChanged(JXCDataLoader& loader);
};

class JXCDataLoader : public platform::Object {
 public:
  // The designated initialiser. offset < 0: continue from the size of the
  // file at localPath (0 when there is none). A local path selects file mode.
  JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                std::optional<std::string> username, std::optional<std::string> password,
                std::int64_t offset, std::optional<std::string> localPath);
  // Memory mode, no credentials.
  JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate);
  // Memory mode with basic-authentication credentials.
  JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                std::string username, std::string password);
  // File mode, continuing from the file's current size.
  JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                std::string localPath);
  // File mode from a given offset.
  JXCDataLoader(platform::URLRequest request, const Ref<JXCDataLoaderDelegate>& delegate,
                std::int64_t offset, std::string localPath);
  ~JXCDataLoader() override;

  // Runs the request; returns when it finished, failed or was cancelled.
  void load();
  // Stops the transfer; safe from any thread.
  void cancel();
  // Cancels every loader of this tag (> 0) whose load() has begun, before
  // returning; a loader listens before its request goes out.
  static void cancelAllLoadersWithTag(std::int32_t tag);
  // The observer of JXCDataLoaderShouldCancel.
  void shouldCancel(const platform::Notification& notification);

  // Whole percent of the expected length; read it from dataLoaderProgressChanged.
  std::int32_t percentLoaded() const;

  Ref<JXCDataLoaderDelegate> delegate() const;
  void setDelegate(const Ref<JXCDataLoaderDelegate>& delegate);
  platform::URLRequest request() const;
  void setRequest(platform::URLRequest request);
  std::optional<std::string> username() const;
  void setUsername(std::optional<std::string> username);
  std::optional<std::string> password() const;
  void setPassword(std::optional<std::string> password);
  // The body of a finished load into memory, or an error body in file mode;
  // null otherwise.
  std::shared_ptr<const platform::Bytes> data() const;
  platform::HeaderFields responseHeaders() const;
  Ref<platform::URLConnection> connection() const;
  std::optional<std::string> localPath() const;

  std::int32_t statusCode() const { return statusCode_; }
  bool loaded() const { return loaded_; }
  bool authorized() const { return authorized_; }
  std::int64_t expectedLength() const { return expectedLength_; }
  std::int64_t receivedLength() const { return receivedLength_; }
  bool running() const { return running_; }
  bool wasCancelled() const { return wasCancelled_; }
  std::int64_t offset() const { return offset_; }
  std::int32_t tag() const { return tag_; }
  void setTag(std::int32_t tag) { tag_ = tag; }

  // The settings store pushes its "extraLogging" switch here.
  static void setExtraLogging(bool on);
  static bool extraLogging();

 private:
  class ConnectionDelegate;
  friend class ConnectionDelegate;

  // Connection callbacks, on the thread waiting in load().
  void connectionDidReceiveResponse(const platform::HTTPURLResponse& response);
  void connectionDidReceiveData(const std::uint8_t* bytes, std::size_t length);
  // On the transfer thread, once the body goes to the file: false when it
  // cannot be written.
  bool takesDataOnTransferThread() const;
  bool connectionDidReceiveDataOnTransferThread(const std::uint8_t* bytes, std::size_t length);
  bool appendToFile(const std::uint8_t* bytes, std::size_t length);
  void connectionDidFail(const platform::Error& error);
  void connectionDidFinish();
  platform::URLAuthenticationAnswer connectionDidReceiveChallenge(
      const platform::URLAuthenticationChallenge& challenge);

  void fail();
  void closeFile();
  bool prepareFileForResponse(const platform::HTTPURLResponse& response);
  void wakeWaiter();
  template <class Call>
  void tellDelegate(Call call);

  mutable std::mutex mutex_;
  WeakRef<JXCDataLoaderDelegate> delegate_;
  platform::URLRequest request_;
  std::optional<std::string> username_;
  std::optional<std::string> password_;
  std::optional<std::string> localPath_;
  std::shared_ptr<const platform::Bytes> data_;
  platform::HeaderFields responseHeaders_;
  Ref<platform::URLConnection> connection_;
  WeakRef<platform::RunLoop> waitingLoop_;

  std::atomic<std::int32_t> statusCode_{0};
  std::atomic<bool> loaded_{false};
  std::atomic<bool> authorized_{true};
  std::atomic<std::int64_t> expectedLength_{-1};
  std::atomic<std::int64_t> receivedLength_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::int32_t> tag_{0};
  std::atomic<bool> wasCancelled_{false};
  std::atomic<std::int64_t> offset_{0};

  // File mode. fileMutex_ orders writes against a cancel from another thread.
  std::mutex fileMutex_;
  int fileHandle_ = -1;
  bool fileFailed_ = false;  // a local path was given but cannot be opened

  // The current answer's body belongs in the file. Set on the loading
  // thread; read on the transfer thread too, which then writes the body.
  std::atomic<bool> writeToFile_{false};
  // The progress last told from the transfer thread, and when (that
  // thread's only, once the response is in).
  std::atomic<std::int32_t> toldPercent_{-1};
  std::chrono::steady_clock::time_point toldAt_{};
  static constexpr auto kProgressRun = std::chrono::milliseconds(10);
  // The loading thread's own, while load() runs.
  platform::Bytes tempData_;
};
