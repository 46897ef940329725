/*
 * Counts the finished files and received bytes of a sync run's downloads and passes the news to a
 * delegate. The resource job measures progress in files and the media job in bytes; the media job
 * also tracks the outstanding parts of each media key to decide when the key is marked synced.
 * Totals and expected parts have to be set before the downloads report, because the end is found
 * by comparing counts.
 */
#include "sync/JXCSyncJob.h"

#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncManager.h"

namespace {
constexpr std::int64_t kProgressStep = 1048576;  // 1 MiB between progress messages
}  // namespace

JXCSyncJobDelegate::~JXCSyncJobDelegate() = default;

JXCSyncJob::JXCSyncJob(const Ref<JXCSyncJobDelegate>& delegate) : delegate_(delegate) {}
JXCSyncJob::~JXCSyncJob() = default;

MFString JXCSyncJob::title() const { return std::nullopt; }
float JXCSyncJob::progress() const { return 0.0f; }

MFString JXCSyncJob::currentItemTitle() const {
  std::lock_guard lock(lock_);
  return currentItemTitle_;
}
void JXCSyncJob::setCurrentItemTitle(MFString title) {
  std::lock_guard lock(lock_);
  currentItemTitle_ = std::move(title);
}
std::int32_t JXCSyncJob::completedFileCount() const {
  std::lock_guard lock(lock_);
  return completedFileCount_;
}
void JXCSyncJob::setCompletedFileCount(std::int32_t count) {
  std::lock_guard lock(lock_);
  completedFileCount_ = count;
}
std::int32_t JXCSyncJob::totalFileCount() const {
  std::lock_guard lock(lock_);
  return totalFileCount_;
}
void JXCSyncJob::setTotalFileCount(std::int32_t count) {
  std::lock_guard lock(lock_);
  totalFileCount_ = count;
}
Ref<JXCSyncJobDelegate> JXCSyncJob::delegate() const {
  std::lock_guard lock(lock_);
  // The job holds its delegate weakly, so this gives null once the delegate is gone.
  return delegate_.lock();
}
void JXCSyncJob::setDelegate(const Ref<JXCSyncJobDelegate>& delegate) {
  std::lock_guard lock(lock_);
  delegate_ = delegate;
}

bool JXCSyncJob::countFinishedFile() {
  std::lock_guard lock(lock_);
  ++completedFileCount_;
  // With a total of 3 the third file gives true; with the total still at 0 the first one already
  // would.
  return completedFileCount_ >= totalFileCount_;
}

// ---- Resources

JXCResourceSyncJob::~JXCResourceSyncJob() = default;

float JXCResourceSyncJob::progress() const {
  std::lock_guard lock(lock_);
  return totalFileCount_ > 0 ? static_cast<float>(completedFileCount_) / static_cast<float>(totalFileCount_) : 0.0f;
}

// A failed download counts like a good one, since the operation's result is not looked at.
void JXCResourceSyncJob::fileDownloadOperationDidFinish(JXCFileDownloadOperation&) {
  std::lock_guard lock(lock_);
  const bool done = countFinishedFile();
  Ref<JXCSyncJobDelegate> told = delegate_.lock();
  if (!told) return;
  // Progress goes out before the end, so after file 4 of 4 the delegate can read 1.0 first. The
  // lock is held during both calls; it is recursive, so the delegate may read the job's counters
  // from inside them.
  told->syncJobProgressDidChange(*this);
  if (done) told->syncJobDidFinish(*this);
}

// ---- Media

JXCMediaSyncJob::JXCMediaSyncJob(Ref<JXCSyncItem> syncItem, const Ref<JXCSyncJobDelegate>& delegate)
    : JXCSyncJob(delegate), syncItem_(std::move(syncItem)) {}
JXCMediaSyncJob::~JXCMediaSyncJob() = default;

MFString JXCMediaSyncJob::title() const { return syncItem_ ? syncItem_->title() : std::nullopt; }

float JXCMediaSyncJob::progress() const {
  std::lock_guard lock(lock_);
  // Existing bytes count on both sides: 100 existing, 300 total and 50 completed give 150 / 400 =
  // 0.375.
  const float whole = static_cast<float>(totalBytes_ + existingBytes_);
  return whole > 0 ? static_cast<float>(completedBytes_ + existingBytes_) / whole : 0.0f;
}

std::int64_t JXCMediaSyncJob::existingBytes() const {
  std::lock_guard lock(lock_);
  return existingBytes_;
}
void JXCMediaSyncJob::setExistingBytes(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  existingBytes_ = bytes;
}
std::int64_t JXCMediaSyncJob::totalBytes() const {
  std::lock_guard lock(lock_);
  return totalBytes_;
}
void JXCMediaSyncJob::setTotalBytes(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  totalBytes_ = bytes;
}
std::int64_t JXCMediaSyncJob::completedBytes() const {
  std::lock_guard lock(lock_);
  return completedBytes_;
}
std::int64_t JXCMediaSyncJob::lastNotifyBytes() const {
  std::lock_guard lock(lock_);
  return lastNotifyBytes_;
}
void JXCMediaSyncJob::addExistingBytes(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  existingBytes_ += bytes;
}
void JXCMediaSyncJob::addTotalBytes(std::int64_t bytes) {
  std::lock_guard lock(lock_);
  totalBytes_ += bytes;
}

void JXCMediaSyncJob::expectPartForKey(const std::string& mediaKey) {
  std::lock_guard lock(lock_);
  ++keys_[mediaKey].outstanding;
}

void JXCMediaSyncJob::holdBackKey(const std::string& mediaKey) {
  std::lock_guard lock(lock_);
  // This makes an entry if the key has none, and no later part clears the flag.
  keys_[mediaKey].failed = true;
}

void JXCMediaSyncJob::fileDownloadOperationWillStart(JXCFileDownloadOperation& operation) {
  // The title is stored first, so the delegate can read it during the call.
  setCurrentItemTitle(operation.title());
  if (Ref<JXCSyncJobDelegate> told = delegate()) told->syncJobCurrentItemDidChange(*this);
}

void JXCMediaSyncJob::fileDownloadOperationDidReceiveBytesOfLength(JXCFileDownloadOperation&, std::int64_t length) {
  std::lock_guard lock(lock_);
  completedBytes_ += length;
  // The step is measured from the last message. With chunks of 600000 bytes the second one
  // (1200000) sends a message, and the next is due above 2248576.
  if (completedBytes_ > lastNotifyBytes_ + kProgressStep) {
    lastNotifyBytes_ = completedBytes_;
    if (Ref<JXCSyncJobDelegate> told = delegate_.lock()) told->syncJobProgressDidChange(*this);
  }
}

void JXCMediaSyncJob::fileDownloadOperationDidFinish(JXCFileDownloadOperation& operation) {
  std::lock_guard lock(lock_);
  const bool finished = operation.succeeded();
  if (operation.key()) {
    bool markSynced = finished;
    auto found = keys_.find(*operation.key());
    if (found != keys_.end()) {
      // Synced only once the last part of the key arrived and none failed.
      KeyParts& parts = found->second;
      if (parts.outstanding > 0) --parts.outstanding;
      if (!finished) parts.failed = true;
      // Of two good parts the first leaves one outstanding and the second marks the key synced.
      // Had the first failed, the flag would still block it. A key without an entry depends on
      // this download alone.
      markSynced = parts.outstanding == 0 && !parts.failed;
    }
    if (markSynced)
      JXCSyncManager::sharedManager()->setSyncStateWithKey(*operation.key(), syncItem_, JXCMediaSyncState::synced,
                                                           true);
  }
  // The file is counted after the key is marked, so the state is set before the delegate hears of
  // the end. Failed files and files without a key count too.
  const bool done = countFinishedFile();
  if (done)
    if (Ref<JXCSyncJobDelegate> told = delegate_.lock()) told->syncJobDidFinish(*this);
}
