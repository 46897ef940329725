// Uploads: the upload loop, the request, the two kinds of session, ended
// transfers and the background facilities.
#include <cmath>
#include <limits>

#include "cameraupload/JXCameraUploadManager.h"
#include "core/JXCDictionaryAdditions.h"
#include "core/JXCDispatch.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIApplication.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "platform/ApplicationLifecycle.h"
#include "platform/Console.h"
#include "platform/Dispatch.h"
#include "platform/FileManager.h"
#include "platform/Image.h"
#include "platform/NotificationCenter.h"
#include "servers/JXServerConfig.h"

// Upload URLs carry the server's token: every line that may hold one is
// masked whatever the token switch of the log says.
#define JXC_UPLOAD_LOG(...) JXCLOG("%@", JXCLog::maskTokens(platform::format(__VA_ARGS__)))

namespace {

// Decoded into this box for the progress row, never at full size.
constexpr int kNotificationImageSide = 512;

std::string lowerPhotoExtension(std::string_view name) {
  std::string ext = platform::FileManager::pathExtension(name);
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

}  // namespace

// ---- The upload loop

void JXCameraUploadManager::startUploadProcess() {
  // Files left by an earlier pass or run go first; once they are sent, endRunIfStuck leads back to
  // copying.
  if (hasUnprocessedPhotos()) {
    uploadCopiedPhotos();
  } else {
    preparePhotos();
  }
}

// Ties the loop to the run current at the call, not to the one current when the queue gets to it.
void JXCameraUploadManager::uploadCopiedPhotos() { uploadCopiedPhotos(runGeneration_.load()); }

// Runs on the serial upload queue, so two loops never overlap and no ended transfer is handled in
// the middle of one. The run number is compared again before each file, which lets a stop take
// effect partway through the folder.
void JXCameraUploadManager::uploadCopiedPhotos(std::uint64_t run) {
  auto self = selfRef<JXCameraUploadManager>();
  queue_->async([self, run] {
    // A loop asked for before a stop (the switch turned off) sends nothing.
    auto stopped = [&] { return run != self->runGeneration_.load(); };
    if (stopped()) {
      self->answerFetchHandler();
      return;
    }
    // The session first: one of the wrong kind is replaced before anything
    // is queued in it.
    self->currentSession();
    for (auto& name : platform::FileManager::contentsOfDirectory(self->stagingFolder_)) {
      if (stopped()) break;
      // The files not reached stay staged. The steps after the loop still run, so the run waits
      // for what was queued or goes idle.
      if (!self->hasMoreBackgroundTime()) {
        JXCLOG("Stoping because our background time is done");
        break;
      }
      if (name.empty() || name[0] == '.') continue;
      const std::string path = platform::FileManager::appendingPathComponent(self->stagingFolder_, name);
      const std::string url = fileURLForPath(path);
      // Keeps a file whose transfer is still running from being posted a second time when another
      // loop goes through the folder.
      if (self->listContains(List::queued, url)) {
        JXCLOG("Already queued file: %@", url);
        continue;
      }
      const std::string ext = lowerPhotoExtension(name);
      if (ext == "jpg" || ext == "png") self->queueUploadForPhotoAtURL(url, createdDateForFile(path));
    }
    if (stopped()) {
      // A stop between the check above and the session's making leaves a
      // session behind that stop() never saw; as the session holds its
      // delegate, it would keep the engine alive for good.
      if (!self->isActive()) self->cancelSession();
      self->answerFetchHandler();
      return;
    }
    // Answered only now, when the transfers have been handed to the session, since the system may
    // suspend the app after the answer.
    self->answerFetchHandler();
    JXCLOG("Ending background task since we've queued up photos");
    self->endBackgroundTimeSession();
    // A loop that queued nothing gets no ended transfer to move the run on, so the check is made
    // here as well.
    self->endRunIfStuck();
  });
}

// Decides the next step after each loop and each ended transfer. With three files queued, the
// first two ends return at the first test. The third goes on: to another copy pass if the folder
// is empty, or to idle if, say, one of the three failed and is still staged.
void JXCameraUploadManager::endRunIfStuck() {
  if (!queuedPhotosURLs().empty()) return;  // transfers are under way
  if (!hasUnprocessedPhotos()) {
    JXCLOG("No unprocessed, start copying");
    preparePhotos();
    return;
  }
  // Staged photos that could not be sent: no target, or the uploads failed.
  if (isActive()) goIdle("staged photos could not be sent");
}

std::optional<std::string> JXCameraUploadManager::uploadURLForFilename(std::string_view stagingName,
                                                                        std::int32_t timestamp) const {
  auto section = currentSection();
  if (!section) return std::nullopt;
  auto server = serverOfSection(section);
  if (!server) return std::nullopt;
  auto base = server->urlString();
  auto locations = section->locations();
  // The photo goes to the first location of the section; a section without one cannot take
  // uploads.
  if (!base || locations.empty() || !locations.front()) return std::nullopt;
  const std::uint64_t sectionID = sectionIDOfKey(section->key().value_or(""));
  const auto locationID = static_cast<std::uint32_t>(locations.front()->locationID());
  const std::string fields = JXCDictionaryAdditions::queryStringValue(server->URLParameters()).value_or("");
  // The server gets the photo's own name, not the staging name: "IMG_0001#ABC.JPG" is sent as
  // "IMG_0001.JPG". Name and album are encoded because either may hold characters such as "&" that
  // would split the query.
  std::string url = *base + "/library/metadata?sectionID=" + std::to_string(sectionID) +
                    "&locationID=" + std::to_string(locationID) +
                    "&filename=" + JXCStringAdditions::URLEncodedString(originalFilenameForFile(stagingName)) +
                    "&type=13&createdAt=" + std::to_string(timestamp) + "&" + fields;
  if (auto album = currentAlbum()) url += "&subdirectory=" + JXCStringAdditions::URLEncodedString(*album);
  // A base address of another scheme, or of none, counts as no target; the caller then leaves the
  // file staged.
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return std::nullopt;
  return url;
}

// Both checks come before anything is recorded, so a file without a target or no longer on disk
// leaves no trace in the queued list. Called from the upload loop and from handleEndedTransfer,
// both on the upload queue.
void JXCameraUploadManager::queueUploadForPhotoAtURL(const std::string& fileURL,
                                                     const std::optional<platform::Date>& createdDate) {
  std::int32_t timestamp = 0;
  if (createdDate) {
    const double seconds = std::trunc(createdDate->timeIntervalSince1970());
    constexpr double lowest = std::numeric_limits<std::int32_t>::min();
    constexpr double highest = std::numeric_limits<std::int32_t>::max();
    // Casting a double outside the 32-bit range is undefined, so it is clamped first: a date after
    // January 2038 is sent as 2147483647. An unknown date stays 0.
    timestamp = static_cast<std::int32_t>(std::clamp(seconds, lowest, highest));
  }
  const std::string path = pathForFileURL(fileURL).value_or("");
  const std::string name = platform::FileManager::lastPathComponent(path);
  auto url = uploadURLForFilename(name, timestamp);
  if (!url) {
    JXCLOG("Got invalid URL for file: %@", name);
    return;
  }
  if (!platform::FileManager::fileExists(path)) {
    JXCLOG("Couldn't find file at: %@", path);
    return;
  }
  auto session = currentSession();
  {
    std::lock_guard lock(mutex_);
    // The pointer is only ever compared with that of the session reporting an end, which tells a
    // late end of a replaced session from the current transfer.
    carriers_[fileURL] = session.get();
  }
  // Saved before the transfer starts, so there is no moment when a running transfer is missing
  // from the list.
  addToList(List::queued, fileURL, true);
  if (session->configuration().isBackground()) platform::console("Using background session");
  platform::console(platform::format("Queued file: %@", name));
  JXC_UPLOAD_LOG("Queuing upload to: %@", *url);
  platform::URLRequest request(*url);
  request.setHTTPMethod("POST");
  // The body is read from the file, the form a background session needs to go on while the app is
  // not running.
  auto task = session->uploadTask(request, path);
  // Both records are taken back here. An entry with no transfer behind it would keep the queued
  // list from emptying, and endRunIfStuck would wait for an end that never comes.
  if (!task) {
    {
      std::lock_guard lock(mutex_);
      carriers_.erase(fileURL);
    }
    removeFromList(List::queued, fileURL, true);
    return;
  }
  // The only link from an ended transfer back to its file, so it has to be set before the task
  // runs.
  task->setTaskDescription(fileURL);
  task->resume();
}

// ---- Sessions

bool JXCameraUploadManager::isRunningBackgroundSession() const {
  std::lock_guard lock(mutex_);
  return session_ && session_->configuration().identifier == std::string(JXCameraUploadSessionIdentifier);
}

// Clearing carriers_ decides what happens to the cancelled transfers: their ends find no entry,
// count as ours but not as replaced, and so leave the queued list without being queued again.
// currentSession keeps the entries for the opposite effect.
void JXCameraUploadManager::cancelSession() {
  Ref<platform::URLSession> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(session_);
    carriers_.clear();
  }
  // Called after the lock is released, so mutex_ is not held during a call into the session.
  if (session) session->invalidateAndCancel();
}

Ref<platform::URLSession> JXCameraUploadManager::currentSession() {
  const bool foreground = shouldUseForgroundUpload();
  Ref<platform::URLSession> replaced;
  {
    std::lock_guard lock(mutex_);
    // Equal means the wrong kind: a background session while foreground is wanted, or the reverse.
    if (session_ && session_->configuration().isBackground() == foreground) replaced = std::move(session_);
  }
  if (replaced) {
    JXCLOG("Trying to use session that should be background session, invalidating and starting over");
    // Its files stay queued: each is queued again in the new session when
    // its end says it was cancelled, and one the server took in time ends
    // as sent, so none goes twice.
    replaced->invalidateAndCancel();
  }
  // The lock was released for the invalidation, so another thread may have made a session
  // meanwhile; the test below then uses that one.
  std::lock_guard lock(mutex_);
  if (!session_) {
    auto configuration = foreground ? platform::URLSessionConfiguration::defaultConfiguration()
                                    : platform::URLSessionConfiguration::backgroundConfiguration(
                                          std::string(JXCameraUploadSessionIdentifier));
    // Read only when a session is made; a session already open keeps the value it was made with.
    configuration.allowsCellularAccess = useCellularData();
    session_ = platform::URLSession::create(
        configuration, std::static_pointer_cast<platform::URLSessionDelegate>(selfRef<JXCameraUploadManager>()));
  }
  return session_;
}

// ---- Ended transfers

void JXCameraUploadManager::didCompleteWithError(platform::URLSession& session, platform::URLSessionTask& task,
                                                 const std::optional<platform::Error>& error) {
  auto self = selfRef<JXCameraUploadManager>();
  const platform::URLSession* carrier = &session;
  // The task's values are copied out here and the rest is left to the upload queue, where ends and
  // loops take turns. The captured self keeps the engine alive until then.
  queue_->async([self, description = task.taskDescription(), response = task.response(), error, carrier] {
    self->handleEndedTransfer(description, response, error, carrier);
  });
}

void JXCameraUploadManager::handleEndedTransfer(const std::string& description,
                                                const std::optional<platform::HTTPURLResponse>& response,
                                                const std::optional<platform::Error>& error,
                                                const platform::URLSession* carrier) {
  const auto path = pathForFileURL(description);
  const std::string name = platform::FileManager::lastPathComponent(path.value_or(""));
  // Only status 200 counts as sent; any other status, or no response at all, is a failure.
  const bool success = !error && response && response->statusCode() == 200;
  bool ours;      // no other session carries the file now
  bool replaced;  // it was carried by a session replaced during the run
  {
    std::lock_guard lock(mutex_);
    auto it = carriers_.find(description);
    // Say session A is replaced by B. An end from A while the entry still names A is ours and
    // replaced. Once the file is queued again in B, a late end from A is neither. With no entry,
    // as after a relaunch, it is ours but not replaced.
    ours = it == carriers_.end() || it->second == carrier;
    replaced = it != carriers_.end() && it->second == carrier && carrier != session_.get();
    if (ours && it != carriers_.end()) carriers_.erase(it);
  }
  if (!success) {
    const std::string reason = error ? error->description()
                                     : platform::format("HTTP status %d", response ? response->statusCode() : 0);
    JXC_UPLOAD_LOG("Error uploading file: %@ - %@", name, reason);
    JXCLOG("Removing file from queued photos: %@", description);
    // The file may be queued in a newer session by now, which then goes on.
    if (!ours) return;
    // Removed even when the file is about to be queued again, as queueing adds it back.
    if (path) removeFromList(List::queued, description, true);
    // Only a cancellation caused by the change of session is sent again at once. Any other failure
    // leaves the file staged, and the run goes idle once no transfer is left.
    if (replaced && error && error->is(platform::kURLErrorDomain, platform::kURLErrorCancelled) && path &&
        isActive())
      queueUploadForPhotoAtURL(description, createdDateForFile(*path));
  } else {
    JXCLOG("Did finish uploading: %@", name);
    std::int32_t count = remaining_.load();
    // A failed exchange loads the fresh value into count, so the test runs again on what is really
    // there. The count stops at 0, and the -1 of a count not yet made is left alone.
    while (count > 0 && !remaining_.compare_exchange_weak(count, count - 1)) {
    }
    {
      std::lock_guard lock(mutex_);
      // One success shows that the server can be reached, so the next back-off starts from the
      // short delay again.
      nextRetryDelay_ = kFirstRetryDelay;
    }
    // Has to be read before the staged file is removed below.
    auto image = imageFromFileURL(description);
    // Recorded before the file goes: a process killed in between never
    // forgets that the photo was sent.
    addToList(List::uploaded, name, true);
    removeTemporaryPhotoWithFilename(name);
    if (image) {
      platform::Dictionary info;
      info["image"] = platform::Value(image);
      // The lower bound turns a count not yet made, -1, into 0 for the receivers.
      info["remainingPhotos"] = platform::Value(static_cast<long long>(std::max(0, remaining_.load())));
      platform::NotificationCenter::defaultCenter().post(JXCameraUploadDidStartUploadingPhotoNotification, nullptr,
                                                         info);
    }
    // The file is gone: its entry would only stand for a transfer in flight.
    if (ours) removeFromList(List::queued, description, true);
  }
  // Reached after success and failure alike. The end of a transfer that another session has taken
  // over returns earlier, as the file's new transfer will get here itself.
  endRunIfStuck();
}

// Null when the text is not a file URL; the caller then posts no progress notification.
Ref<platform::Image> JXCameraUploadManager::imageFromFileURL(const std::string& fileURL) const {
  auto path = pathForFileURL(fileURL);
  if (!path) return nullptr;
  return platform::Image::withContentsOfFileScaled(*path, {kNotificationImageSide, kNotificationImageSide},
                                                   platform::ImageScaling::fit);
}

bool JXCameraUploadManager::removeTemporaryPhotoWithFilename(const std::string& name) {
  const std::string path = platform::FileManager::appendingPathComponent(stagingFolder_, name);
  platform::Error error;
  if (!platform::FileManager::removeItem(path, &error)) {
    JXCLOG("Error deleting temporary file: %@ - %@", path, error);
    return false;
  }
  JXCLOG("Removed file to: %@", path);
  return true;
}

// Nothing to clear: currentSession and cancelSession both drop their reference before they
// invalidate.
void JXCameraUploadManager::didBecomeInvalidWithError(platform::URLSession&, const std::optional<platform::Error>&) {
  JXCLOG("URLSession did become invalid");
}

void JXCameraUploadManager::didFinishEventsForBackgroundURLSession(platform::URLSession&) {
  auto self = selfRef<JXCameraUploadManager>();
  // Queued behind the ended transfers reported so far, so their names are in the uploaded list by
  // the time the folder is compared with it.
  queue_->async([self] {
    JXCLOG("Did finish events for background");
    // Only what was sent goes; the rest waits for the next loop.
    for (auto& name : platform::FileManager::contentsOfDirectory(self->stagingFolder_))
      if (self->hasUploadedPhotoWithName(name)) self->removeTemporaryPhotoWithFilename(name);
    // Does nothing when a count exists already; in a process launched just for these events it
    // makes the first one.
    self->calculateNumberOfPhotosRemaining(nullptr);
    std::function<void()> completion;
    {
      std::lock_guard lock(self->mutex_);
      completion = std::move(self->backgroundCompletionHandler_);
      // A moved-from function has no defined content, so it is emptied explicitly; the handler
      // then cannot be called a second time.
      self->backgroundCompletionHandler_ = nullptr;
    }
    // The system's completion handler belongs on the main thread, and this block runs on the
    // upload queue.
    if (completion) runOnMainQueueAsync([completion] { completion(); });
  });
}

// ---- Background facilities

void JXCameraUploadManager::startWithBackgroundFetchHandler(FetchHandler handler) {
  JXCLOG("Did start because of a background fetch");
  FetchHandler earlier;
  {
    std::lock_guard lock(mutex_);
    // Only one handler is kept. The one it displaces is answered below, after the lock is
    // released, so it may call back into the engine.
    earlier = std::move(backgroundFetchHandler_);
    backgroundFetchHandler_ = std::move(handler);
  }
  // Every fetch is answered once.
  if (earlier) earlier(static_cast<int>(UIBackgroundFetchResult::noData));
  startUploadProcess();
}

void JXCameraUploadManager::answerFetchHandler() {
  FetchHandler handler;
  {
    std::lock_guard lock(mutex_);
    // Taken out under the lock, so when two paths of a run both get here only one of them answers.
    handler = std::move(backgroundFetchHandler_);
    backgroundFetchHandler_ = nullptr;
  }
  if (handler) handler(static_cast<int>(UIBackgroundFetchResult::noData));
}

void JXCameraUploadManager::handleBackgroundSession(const platform::Notification& notification) {
  JXCLOG("Handle background session");
  // Making a background session with the same identifier connects the process again to transfers
  // that went on without it, and their ends then reach this delegate.
  auto session = currentSession();
  auto identifier = notification.userInfo.find("sessionIdentifier");
  // A completion handler meant for another session is not kept: it would be called at the end of
  // the wrong events.
  if (identifier != notification.userInfo.end() && identifier->second.string() &&
      session->configuration().identifier == *identifier->second.string()) {
    auto it = notification.userInfo.find("completionHandler");
    if (it != notification.userInfo.end())
      if (auto completion = std::dynamic_pointer_cast<JXCBackgroundSessionCompletion>(it->second.object())) {
        std::lock_guard lock(mutex_);
        backgroundCompletionHandler_ = [completion] { (*completion)(); };
      }
  }
  startUploadProcess();
}

void JXCameraUploadManager::applicationDidEnterBackground() {
  JXCLOG("Did enter background");
  // Only sets the wish. An open foreground session is replaced at the next call of currentSession,
  // which moves its files to the background one.
  setShouldUseForgroundUpload(false);
}

void JXCameraUploadManager::requestBackgroundTimeSession() {
  JXCLOG("Requsting background time");
  // Weak, so a task that is still open does not keep the engine alive.
  WeakRef<JXCameraUploadManager> weak = weakSelf<JXCameraUploadManager>();
  // The expiry block needs the task's identifier, which begin returns only after taking the block;
  // the shared box carries it in afterwards.
  auto task = std::make_shared<std::atomic<platform::BackgroundTaskIdentifier>>(platform::kBackgroundTaskInvalid);
  const platform::BackgroundTaskIdentifier id = platform::BackgroundTasks::begin([weak, task] {
    const auto mine = task->load();
    platform::BackgroundTasks::end(mine);
    if (auto self = weak.lock()) {
      auto expected = mine;
      // Clears the field only while it still names this task, so a late expiry cannot wipe the
      // identifier of a newer run.
      self->backgroundTask_.compare_exchange_strong(expected, platform::kBackgroundTaskInvalid);
    }
  });
  task->store(id);
  // A task of an earlier run still open is ended here, never lost.
  const auto earlier = backgroundTask_.exchange(id);
  if (earlier != platform::kBackgroundTaskInvalid) platform::BackgroundTasks::end(earlier);
}

void JXCameraUploadManager::endBackgroundTimeSession() {
  // The exchange hands the identifier to a single caller, so a task is not ended twice when two
  // threads get here together.
  const auto task = backgroundTask_.exchange(platform::kBackgroundTaskInvalid);
  if (task != platform::kBackgroundTaskInvalid) platform::BackgroundTasks::end(task);
}

bool JXCameraUploadManager::hasMoreBackgroundTime() const {
  // Without a background task there is no allowance to watch, so copying and queueing go on. With
  // one, exactly 10 s left already counts as too little.
  if (backgroundTask_.load() == platform::kBackgroundTaskInvalid) return true;
  return platform::ApplicationLifecycle::shared().backgroundTimeRemaining() > kBackgroundTimeReserve;
}

void JXCameraUploadManager::waitForUploadQueue() const {
  // The empty block runs only after everything queued before it. Calling this from the upload
  // queue itself would wait for ever.
  queue_->sync([] {});
}
