/*
 * Writes each message into a new folder of its own, the attachment first and message.plist after
 * it, so a plist that names an attachment finds it already copied.
 */
#include "platform/MailOutbox.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "platform/Folders.h"
#include "platform/Plist.h"

namespace platform {

namespace fs = std::filesystem;

std::string MailOutbox::folder() { return Folders::dataRoot() + "/Outbox"; }

// Asking has an effect: the folder is created if need be. send relies on this, because it creates
// just the last level of its path.
bool MailOutbox::canSendMail() {
  std::error_code ec;
  fs::create_directories(folder(), ec);
  if (ec) return false;
  ::chmod(folder().c_str(), 0700);
  return fs::is_directory(folder(), ec);
}

std::optional<std::string> MailOutbox::send(const Message& message, Error* error) {
  if (!canSendMail()) {
    setError(error, Error::posix(EACCES, folder()));
    return std::nullopt;
  }
  static std::atomic<unsigned> counter{0};
  auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::milliseconds(1);
  std::string dir;
  std::error_code ec;
  for (;;) {
    dir = folder() + "/" + std::to_string(stamp) + "-" + std::to_string(counter++);
    // An existing directory gives false without an error, for example when the counter has
    // restarted at 0 in a new process within the same millisecond; the loop then tries the next
    // number. A real error ends it.
    if (fs::create_directory(dir, ec)) break;
    if (ec) {
      setError(error, Error::posix(ec.value(), dir));
      return std::nullopt;
    }
  }
  ::chmod(dir.c_str(), 0700);
  // The error of the clean-up is dropped, so the caller learns the first cause.
  auto fail = [&](int code, const std::string& what) -> std::optional<std::string> {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    setError(error, Error::posix(code, what));
    return std::nullopt;
  };
  Array recipients;
  for (const auto& r : message.recipients) recipients.emplace_back(r);
  Dictionary plist{{"subject", Value(message.subject)},
                   {"recipients", Value(std::move(recipients))},
                   {"body", Value(message.body)}};
  if (!message.attachmentPath.empty()) {
    // The attachment's name is ours to choose on disk: only its last component.
    std::string name = fs::path(message.attachmentFileName).filename().string();
    // "../x/report.pdf" has become "report.pdf" by now. The names refused here either cannot be a
    // file or would collide with the plist written below.
    if (name.empty() || name == "." || name == ".." || name == "message.plist") name = "attachment";
    std::string target = dir + "/" + name;
    fs::copy_file(message.attachmentPath, target, ec);
    if (ec) return fail(ec.value(), message.attachmentPath);
    ::chmod(target.c_str(), 0600);
    plist.emplace("attachmentFileName", Value(name));
    plist.emplace("attachmentMimeType", Value(message.attachmentMimeType));
  }
  Error writeError;
  if (!Plist::writeFile(Value(std::move(plist)), dir + "/message.plist", &writeError)) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    setError(error, writeError);
    return std::nullopt;
  }
  return dir;
}

}  // namespace platform
