// The camera upload engine: copies new photos of the camera roll into a
// staging folder ("MediaIngest" in the caches) and uploads them into a
// photo library section of an owned media server, in the foreground and
// through the background transfer session.
//
// Kept between launches: the user defaults of cameraupload/JXCameraUploadNames.h,
// the lists "copied.plist", "queued.plist" and "uploaded.plist" in
// "Documents/UploadedPhotos" (arrays of texts, written atomically; the three
// sets sit under one lock), and the staged files, named
// "<stem>#<asset id>.<ext>".
//
// A run: start() counts the photos still to send, then copy passes (at
// most 20 photos, stopping when 10 s or less of background time remain;
// one photo's bytes in memory at a time) alternate with upload loops (one
// POST per staged jpg/png to "/library/metadata"); the pass that copies
// nothing ends the run with JXCameraUploadDidFinishUploadingPhotosNotification.
// A run that cannot go on (photo access refused, no target, nothing
// uploadable, uploads that failed) goes idle and starts again after a
// back-off (30 s, doubling to an hour; a success resets it); stop() ends it
// all, the background task and the back-off included.
//
// The queued list is rebuilt at creation from the background session's
// live transfers, so a relaunch neither sends a running transfer twice nor
// forgets a cancelled one; the end of background events deletes only the
// staged files that were uploaded. Upload URLs are never logged with their
// token.
//
// Threads: the screens and the shell call on the main thread; a run's work
// moves to a background global queue, the photo library's queue and the
// serial queue "com.zelkapp.upload_queue" (the upload loop, queueing, ended
// transfers, the end of background events). Notifications are posted off
// the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cameraupload/JXCameraUploadNames.h"
#include "platform/BackgroundTask.h"
#include "platform/Clock.h"
#include "platform/Date.h"
#include "platform/Object.h"
#include "platform/ObserverToken.h"
#include "platform/Ref.h"
#include "platform/URLSession.h"
#include "platform/Value.h"

class JXCBaseObject;
class JXCLibrarySectionObject;
class JXServerConfig;
namespace platform {
class Image;
class PhotoAsset;
class PhotoLibrary;
class SerialQueue;
struct Notification;
}  // namespace platform

class JXCameraUploadManager : public platform::Object, public platform::URLSessionDelegate {
 public:
  using FetchHandler = std::function<void(int result)>;
  using ServerSource = std::function<std::vector<Ref<JXServerConfig>>()>;

  static constexpr int kPhotosPerPass = 20;
  static constexpr double kBackgroundTimeReserve = 10.0;
  static constexpr double kFirstRetryDelay = 30.0;
  static constexpr double kLongestRetryDelay = 3600.0;

  // The engine of the process, made on first use (thread-safe), never
  // destroyed.
  static Ref<JXCameraUploadManager> instance();
  // An engine of its own on the current data root (tests, tools). Its
  // servers are the settings store's owned servers unless a source is set.
  static Ref<JXCameraUploadManager> create();
  ~JXCameraUploadManager() override;

  // ---- Switch and run
  bool isEnabled() const;
  void setEnabled(bool on);
  void start();
  void stop();
  bool isActive() const { return active_.load(); }
  void resetCameraUploads();
  // Starts a run when that server holds the saved target.
  void serverBecameAvailable(const Ref<JXServerConfig>& server);
  bool shouldUseForgroundUpload() const { return foregroundWanted_.load(); }
  void setShouldUseForgroundUpload(bool on) { foregroundWanted_.store(on); }
  bool useCellularData() const;
  std::int32_t numberOfPhotosRemaining() const { return remaining_.load(); }
  // Seconds until an idle run tries again; nullopt when none is due.
  std::optional<double> retryDelay() const;

  // ---- Target library
  void setServerSource(ServerSource source);
  std::vector<Ref<JXServerConfig>> compatibleServers() const;
  // Version at least 0.9.8.13.
  static bool isCompatibleServer(const JXServerConfig& server);
  std::vector<Ref<JXCLibrarySectionObject>> photoSections() const;
  Ref<JXCLibrarySectionObject> bestAvailableSection() const;
  Ref<JXServerConfig> bestAvailableServer() const;
  std::int64_t savedLocationID() const;
  bool hasSectionSaved() const;
  Ref<JXCLibrarySectionObject> currentSection() const;
  // The server of a section of compatibleServers(), or null.
  Ref<JXServerConfig> serverOfSection(const Ref<JXCLibrarySectionObject>& section) const;
  void saveCurrentSection(const Ref<JXCLibrarySectionObject>& section);
  void resetCurrentSection();
  std::string currentSectionAndServerName() const;
  std::optional<std::string> currentAlbum() const;
  void saveCurrentAlbumName(const std::optional<std::string>& name);
  // The album directory's title.
  void saveCurrentAlbum(const Ref<JXCBaseObject>& album);
  // The last path component of a section key as a number (0 when none).
  static std::uint64_t sectionIDOfKey(std::string_view key);

  // ---- Lists and the staging folder
  std::string pathForCopiedPhotosURLsStore() const;
  std::string pathForQueuedPhotosURLsStore() const;
  std::string pathForUploadedPhotoURLsStore() const;
  std::set<std::string> copiedPhotosURLs() const;
  std::set<std::string> queuedPhotosURLs() const;
  std::set<std::string> uploadedPhotoURLs() const;
  void clearCopiedPhotosURLs();
  void clearQueuedPhotosURLs();
  void clearUploadedPhotoURLs();
  bool hasCopiedPhotoForURL(std::string_view assetURL) const;
  bool hasUploadedPhotoWithName(std::string_view name) const;
  bool hasPreviousUploads() const;
  const std::string& photosTemporaryFolder() const { return stagingFolder_; }
  void clearTemporaryPhotoFiles();

  // ---- Camera roll and staging
  void calculateNumberOfPhotosRemaining(std::function<void(std::int32_t)> completion);
  void preparePhotos();
  bool hasUnprocessedPhotos() const;
  std::optional<std::string> filePathForAsset(const platform::PhotoAsset& asset) const;
  static std::optional<std::string> stagingNameForAsset(const platform::PhotoAsset& asset);
  // "stem#id.ext" -> "stem.ext", split at the last "#".
  static std::string originalFilenameForFile(std::string_view name);
  // The EXIF texts of a file's EXIF directory by tag name ("DateTimeOriginal").
  static std::optional<platform::Dictionary> exifInfoForFile(const std::string& path);
  // "yyyy:MM:dd HH:mm:ss" in the device's time zone.
  static std::optional<platform::Date> dateFromCreatedString(std::string_view text);
  // EXIF original date for jpg, else the file's date.
  static std::optional<platform::Date> createdDateForFile(const std::string& path);
  static std::string fileURLForPath(std::string_view path);
  static std::optional<std::string> pathForFileURL(std::string_view url);

  // ---- Transfers and background work
  void startUploadProcess();
  void uploadCopiedPhotos();
  std::optional<std::string> uploadURLForFilename(std::string_view stagingName, std::int32_t timestamp) const;
  Ref<platform::URLSession> currentSession();
  bool isRunningBackgroundSession() const;
  void startWithBackgroundFetchHandler(FetchHandler handler);
  void handleBackgroundSession(const platform::Notification& notification);
  void applicationDidEnterBackground();
  bool hasMoreBackgroundTime() const;
  platform::BackgroundTaskIdentifier backgroundTask() const { return backgroundTask_.load(); }
  // Runs `work` after everything queued on the upload queue so far (tests).
  void waitForUploadQueue() const;

  void didCompleteWithError(platform::URLSession& session, platform::URLSessionTask& task,
                            const std::optional<platform::Error>& error) override;
  void didBecomeInvalidWithError(platform::URLSession& session, const std::optional<platform::Error>& error) override;
  void didFinishEventsForBackgroundURLSession(platform::URLSession& session) override;

  JXCameraUploadManager();  // use instance() or create()

 private:
  enum class List { copied, queued, uploaded };
  struct Lists {
    std::optional<std::set<std::string>> copied, queued, uploaded;
  };
  void setUp();
  std::optional<std::set<std::string>>& listLocked(List list) const;
  std::set<std::string>& loadedListLocked(List list) const;
  std::string pathOfList(List list) const;
  void saveListLocked(List list) const;
  void saveList(List list) const;
  void clearList(List list);
  bool listContains(List list, std::string_view member) const;
  void addToList(List list, const std::string& member, bool save);
  void removeFromList(List list, const std::string& member, bool save);
  void reconcileQueuedList();

  void setupNotifications();
  void unregisterNotifications();
  void requestBackgroundTimeSession();
  void endBackgroundTimeSession();
  void answerFetchHandler();
  // The run cannot go on: idle, background time ended, a retry later.
  void goIdle(std::string_view reason);
  void scheduleRetry();
  void queueUploadForPhotoAtURL(const std::string& fileURL, const std::optional<platform::Date>& createdDate);
  void handleEndedTransfer(const std::string& description, const std::optional<platform::HTTPURLResponse>& response,
                           const std::optional<platform::Error>& error, const platform::URLSession* carrier);
  void endRunIfStuck();
  // Invalidates the session (cancelling its transfers) and forgets it.
  void cancelSession();
  Ref<platform::Image> imageFromFileURL(const std::string& fileURL) const;
  bool removeTemporaryPhotoWithFilename(const std::string& name);
  // `run`: the run generation the pass belongs to; a stop since then sends nothing.
  void copyPass(const std::vector<Ref<platform::PhotoAsset>>& assets, std::uint64_t run);
  void uploadCopiedPhotos(std::uint64_t run);

  std::string listFolder_, stagingFolder_;
  Ref<platform::PhotoLibrary> library_;
  Ref<platform::SerialQueue> queue_;
  std::atomic<bool> active_{false};
  std::atomic<bool> copying_{false};  // one copy pass at a time
  std::atomic<std::uint64_t> runGeneration_{0};  // moves at every start and stop
  std::mutex runMutex_;
  std::atomic<bool> foregroundWanted_{false};
  std::atomic<std::int32_t> remaining_{-1};
  std::atomic<platform::BackgroundTaskIdentifier> backgroundTask_{platform::kBackgroundTaskInvalid};

  mutable std::mutex listsMutex_;
  mutable Lists lists_;

  mutable std::mutex mutex_;  // the fields below
  ServerSource serverSource_;
  Ref<platform::URLSession> session_;
  // The session carrying each queued file (identity only, never followed).
  std::map<std::string, const platform::URLSession*> carriers_;
  std::function<void()> backgroundCompletionHandler_;
  FetchHandler backgroundFetchHandler_;
  std::vector<platform::ObserverToken> observers_;
  std::uint64_t retryGeneration_ = 0;
  double nextRetryDelay_ = kFirstRetryDelay;
  std::optional<platform::TimePoint> retryAt_;
};
