/*
 * Downloads one file from a server into sync storage and settles whether the result may stay.
 * main() works out the local path, builds a loader, tells the delegate, blocks in the load, then
 * judges status and size before it records the outcome. Cancels and progress reports can come from
 * other threads, so the loader and delegate sit under mutex_ while the counters and the result are
 * atomic. The delegate is dropped after its finish call, which silences later byte reports.
 */
#include "sync/JXCFileDownloadOperation.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "core/JXCLog.h"
#include "core/JXFileManagerAdditions.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/FileManager.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"

namespace {

// A resumed file that was already whole: the server answers 416 with
// "Content-Range: bytes */<length>", and the file holds that many bytes.
bool wasAlreadyComplete(JXCDataLoader& loader, const std::string& file) {
  if (loader.statusCode() != 416) return false;
  platform::HeaderFields headers = loader.responseHeaders();
  auto range = headers.find("Content-Range");
  if (range == headers.end() || !range->second.starts_with("bytes */")) return false;
  std::optional<std::uint64_t> size = platform::FileManager::fileSize(file);
  return size && *size > 0 && range->second.substr(8) == std::to_string(*size);
}

}  // namespace

JXCFileDownloadOperationDelegate::~JXCFileDownloadOperationDelegate() = default;
void JXCFileDownloadOperationDelegate::fileDownloadOperationWillStart(JXCFileDownloadOperation&) {}
void JXCFileDownloadOperationDelegate::fileDownloadOperationDidFinish(JXCFileDownloadOperation&) {}
void JXCFileDownloadOperationDelegate::fileDownloadOperationDidReceiveBytesOfLength(JXCFileDownloadOperation&,
                                                                                   std::int64_t) {}

JXCFileDownloadOperation::JXCFileDownloadOperation(Ref<JXCServer> server, MFString key, std::int32_t syncId,
                                                   std::string path, MFString title,
                                                   const Ref<JXCFileDownloadOperationDelegate>& delegate,
                                                   bool progressive)
    : server_(std::move(server)),
      key_(std::move(key)),
      syncId_(syncId),
      path_(std::move(path)),
      title_(std::move(title)),
      progressive_(progressive),
      delegate_(delegate) {}

JXCFileDownloadOperation::~JXCFileDownloadOperation() = default;

Ref<JXCFileDownloadOperation> JXCFileDownloadOperation::resource(Ref<JXCServer> server, std::string path,
                                                                 const Ref<JXCFileDownloadOperationDelegate>& delegate) {
  return makeRef<JXCFileDownloadOperation>(std::move(server), std::nullopt, 0, std::move(path), std::nullopt, delegate,
                                           false);
}

Ref<JXCFileDownloadOperation> JXCFileDownloadOperation::part(const Ref<JXCMediaPart>& part,
                                                             const Ref<JXCFileDownloadOperationDelegate>& delegate) {
  // The part must not be null, but its media object may be: the overload then takes the server
  // from the part and leaves key and title unset.
  return JXCFileDownloadOperation::part(part, part->object(), part->key().value_or(""), delegate);
}

Ref<JXCFileDownloadOperation> JXCFileDownloadOperation::part(const Ref<JXCMediaPart>& part,
                                                             const Ref<JXCMediaObject>& media, std::string partKey,
                                                             const Ref<JXCFileDownloadOperationDelegate>& delegate) {
  auto operation = makeRef<JXCFileDownloadOperation>(media ? media->server() : part->server(),
                                                     media ? media->key() : std::nullopt, part->syncId(),
                                                     std::move(partKey), media ? media->title() : std::nullopt,
                                                     delegate, true);
  // The unsigned size is capped before the cast, so a huge value cannot turn negative and switch
  // off the size check in main().
  operation->setExpectedSize(static_cast<std::int64_t>(std::min<std::uint64_t>(part->size(), INT64_MAX)));
  return operation;
}

Ref<JXCFileDownloadOperationDelegate> JXCFileDownloadOperation::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

Ref<JXCDataLoader> JXCFileDownloadOperation::loader() const {
  std::lock_guard lock(mutex_);
  return loader_;
}

void JXCFileDownloadOperation::cancel() {
  JXCSyncOperation::cancel();
  // main() stores its loader before it tests for cancellation, so a cancel that finds no loader
  // here is met by that test. loader() returns its own reference, so the transfer is stopped
  // without holding mutex_.
  if (Ref<JXCDataLoader> running = loader()) running->cancel();
}

void JXCFileDownloadOperation::finishWithDelegate() {
  // The callback runs without mutex_, which is not recursive, so the delegate may call delegate()
  // or loader() from it.
  Ref<JXCFileDownloadOperationDelegate> told = delegate();
  if (told) told->fileDownloadOperationDidFinish(*this);
  std::lock_guard lock(mutex_);
  delegate_.reset();
}

void JXCFileDownloadOperation::main() {
  Ref<JXCSyncManager> manager = JXCSyncManager::sharedManager();
  // Every file the run writes lies inside the storage root; a part (written
  // as it arrives) at its key's own file.
  std::optional<std::string> local;
  if (server_)
    local = progressive_ ? manager->containedPartPathForServer(server_, path_)
                         : manager->containedStoragePathForServer(server_, path_);
  if (local) {
    platform::FileManager::createDirectory(std::filesystem::path(*local).parent_path().string(), true);
  }
  std::optional<platform::URLRequest> request = server_ ? server_->URLRequestForPath(path_) : std::nullopt;
  Ref<JXCDataLoader> dataLoader;
  if (request && local) {
    Ref<JXCDataLoaderDelegate> self = selfRef<JXCFileDownloadOperation>();
    dataLoader = progressive_ ? makeRef<JXCDataLoader>(std::move(*request), self, *local)
                              : makeRef<JXCDataLoader>(std::move(*request), self);
    std::lock_guard lock(mutex_);
    loader_ = dataLoader;
  }
  // This early return makes neither delegate call, and succeeded() stays false.
  if (isOperationCancelled()) return;

  if (Ref<JXCFileDownloadOperationDelegate> told = delegate()) told->fileDownloadOperationWillStart(*this);
  const std::string serverID = server_ ? server_->identifier().value_or("") : std::string();
  const std::string serverName = server_ ? server_->friendlyName().value_or("") : std::string();
  JXCLOG("Downloading file at path %@ on server %@ (%@) to %@", path_, serverID, serverName, local.value_or(""));
  // willStart may already have been heard, so this path must still send didFinish.
  if (!dataLoader) {
    JXCLOG("Download of %@ from server %@ failed: %d %d", path_, serverID, 0, 0);
    finishWithDelegate();
    return;
  }
  dataLoader->load();

  const std::int32_t status = dataLoader->statusCode();
  // loaded() alone is not enough, since it can also hold for an error status such as 416. A
  // continued transfer ends with 206.
  bool success = dataLoader->loaded() && (status == 200 || status == 206);
  // A run cut short after the last byte arrived, before the part was
  // recorded, leaves a whole file behind.
  if (!success && progressive_ && dataLoader->loaded() && wasAlreadyComplete(*dataLoader, *local)) success = true;
  // A body shorter or longer than the part (a length header that lies) is
  // no copy of it: the file starts over next time.
  const std::int64_t expected = expectedSize();
  // held starts equal to expected, so the two differ below only after a failed size check. With
  // 1000 expected and 900 on disk, held becomes 900 and the file is removed; an unreadable size
  // counts as 0. An expected size of 0 skips the check.
  std::int64_t held = expected;
  if (success && progressive_ && expected > 0) {
    held = static_cast<std::int64_t>(platform::FileManager::fileSize(*local).value_or(0));
    success = held == expected;
  }
  if (success) {
    if (!progressive_) {
      std::shared_ptr<const platform::Bytes> body = dataLoader->data();
      platform::Error error;
      // A missing body is written as an empty file.
      std::string_view bytes = body ? std::string_view(reinterpret_cast<const char*>(body->data()), body->size())
                                    : std::string_view();
      if (!platform::FileManager::writeAtomically(*local, bytes, &error)) {
        JXCLOG("Error writing file: %@", error);
        // success is tested again below, so a failed write gets no backup attribute and sends no
        // "downloaded" action; the failure branches further down are not entered either.
        success = false;
      } else {
        JXCLOG("Successfully downloaded file at path %@ on server %@ (%@)", path_, serverID, serverName);
      }
    }
    if (success) {
      JXFileManagerAdditions::addSkipBackupAttributeToItemAtPath(*local);
      // resource() sets sync id 0, so its downloads are not reported to the server.
      if (syncId_ > 0) manager->sendFileAction("downloaded", server_, syncId_);
    }
  } else if (held != expected) {
    // The failure line every failed part gets, then what was wrong with it.
    JXCLOG("Download of %@ from server %@ failed: %d %d", path_, serverID, dataLoader->loaded() ? 1 : 0, status);
    JXCLOG("Download of %@ from server %@ failed: %lld bytes instead of %lld", path_, serverID,
           static_cast<long long>(held), static_cast<long long>(expected));
    manager->removeStorageItem(*local);
  } else if (!isOperationCancelled()) {
    // A cancelled run skips this branch, so its partial file stays for a later resume.
    JXCLOG("Download of %@ from server %@ failed: %d %d", path_, serverID, dataLoader->loaded() ? 1 : 0, status);
    // A 401 may pass with new credentials, and a 206 (a range other than
    // asked for, or a cut continuation) left the file as it was or extended
    // it correctly: both resume next time. Anything else starts over.
    if (progressive_ && status != 401 && status != 206) manager->removeStorageItem(*local);
  }
  // The result is stored before the delegate hears of the end, so didFinish can read succeeded().
  succeeded_.store(success);
  finishWithDelegate();
}

void JXCFileDownloadOperation::dataLoaderProgressChanged(JXCDataLoader& reporting) {
  const std::int64_t received = reporting.receivedLength();
  // exchange() stores the new total and yields the previous one, so totals of 300 and then 1000
  // are reported as 300 and 700. The total is kept up to date even when no delegate is left.
  const std::int64_t length = received - receivedBytes_.exchange(received);
  if (Ref<JXCFileDownloadOperationDelegate> told = delegate())
    told->fileDownloadOperationDidReceiveBytesOfLength(*this, length);
}
