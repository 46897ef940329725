/*
 * Packs the sync folders, the settings file, the user defaults and the sync list into one zip,
 * replacing the values of secret-looking names on the way. current() gathers the inputs and
 * build() writes them, walking each folder down to single files. Text is streamed through a writer
 * that redacts it piece by piece, while property lists are parsed and redacted by key. Folders of
 * bulk media are replaced by a listing of names and sizes. An archive that cannot be created or
 * closed is removed again.
 */
#include "sync/JXCSyncDebugArchive.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <vector>

#include "platform/Folders.h"
#include "platform/Plist.h"
#include "core/JXCLog.h"
#include "platform/UserDefaults.h"
#include "platform/ZipWriter.h"
#include "servers/JXConfigSettings.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncManager.h"

using platform::Value;
using platform::ZipWriter;

namespace {

constexpr std::string_view kHidden = "[hidden]";
constexpr std::size_t kChunk = 1 << 16;
// A piece of text is redacted once it ends at a line or tag end; a run of
// this many bytes without either is cut at a blank.
constexpr std::size_t kLongestRun = 1 << 20;

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Dots and dashes belong to a name, so it is read whole: in "token.value=x" the walk back from the
// sign yields "token.value", not just "value", and the secret word is seen.
bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
}

// Marks the end of a value without quotes, so "token=ab&x=1" loses "ab" and keeps the rest.
bool endsValue(char c) { return std::strchr("&\"' \t\r\n<>;#,)", c) != nullptr || c == '\0'; }

// The names are collected and the directory closed before the caller descends, so deep trees do
// not pile up open handles. A directory that cannot be opened looks empty, and the order is the
// one readdir gives.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return names;
}

// Opens a regular file without following a link; -1 for anything else.
int openRegular(const std::string& path, struct stat* st) {
  // O_NONBLOCK keeps the open from hanging on a pipe without a writer. The type is then checked on
  // the open descriptor, because the name may have come to mean something else since the caller's
  // lstat.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

using Sink = std::function<bool(const char*, std::size_t)>;

// Reads the file whole through `sink`; false when it cannot be read.
bool readFile(int fd, const Sink& sink) {
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    if (!sink(buffer.data(), static_cast<std::size_t>(n))) return false;
  }
}

// Inflates a zlib or gzip stream through `sink`; true only for a complete stream.
bool inflateFile(int fd, const Sink& sink) {
  z_stream zs{};
  // 15 is the largest window and 32 asks zlib to detect the header by itself. Both are needed, as
  // files named ".gz" here may hold a zlib stream.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) return false;
  std::vector<unsigned char> in(kChunk), out(kChunk);
  int rc = Z_OK;
  bool ok = true;
  while (ok && rc != Z_STREAM_END) {
    ssize_t n = ::read(fd, in.data(), in.size());
    // The input ended before the stream did, or reading failed: either way the stream is
    // incomplete.
    if (n <= 0) {
      ok = false;
      break;
    }
    zs.next_in = in.data();
    zs.avail_in = static_cast<uInt>(n);
    // One block of input can fill the output many times over, so inflate runs until the block is
    // used up, with an emptied output buffer each round.
    while (ok && zs.avail_in > 0 && rc != Z_STREAM_END) {
      zs.next_out = out.data();
      zs.avail_out = static_cast<uInt>(out.size());
      rc = inflate(&zs, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) ok = false;
      std::size_t produced = out.size() - zs.avail_out;
      if (ok && produced > 0 && !sink(reinterpret_cast<const char*>(out.data()), produced)) ok = false;
    }
  }
  inflateEnd(&zs);
  return ok && rc == Z_STREAM_END;
}

// Redacts streamed text, holding back only the piece after the last line or tag end.
class RedactingWriter {
 public:
  explicit RedactingWriter(ZipWriter& zip) : zip_(zip) {}
  bool feed(const char* bytes, std::size_t length) {
    pending_.append(bytes, length);
    // Cutting at a line or tag end keeps a name and its value together. After "a\ntoken=12" just
    // "a\n" is written; when "34\n" follows, "token=1234\n" is redacted as one piece.
    std::size_t cut = pending_.find_last_of("\n>");
    if (cut == std::string::npos) {
      if (pending_.size() < kLongestRun) return true;
      cut = pending_.find_last_of(" \t\r");
      // With no blank either, the whole run is taken: cut is the last position, so cut + 1 equals
      // the size.
      if (cut == std::string::npos) cut = pending_.size() - 1;
    }
    bool ok = zip_.write(JXCSyncDebugArchive::redactedText(std::string_view(pending_).substr(0, cut + 1)));
    pending_.erase(0, cut + 1);
    return ok;
  }
  // Must follow the last feed(), or the text after the last line or tag end would be missing.
  bool finish() {
    bool ok = zip_.write(JXCSyncDebugArchive::redactedText(pending_));
    pending_.clear();
    return ok;
  }

 private:
  ZipWriter& zip_;
  std::string pending_;
};

// Builds nested objects, such as {"a": {"b.bin": 1200}}, with sizes in bytes. Links and other
// special files are left out.
nlohmann::ordered_json listing(const std::string& dir) {
  auto object = nlohmann::ordered_json::object();
  for (const auto& name : namesIn(dir)) {
    std::string full = dir + "/" + name;
    struct stat st{};
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      object[name] = listing(full);
    else if (S_ISREG(st.st_mode))
      object[name] = static_cast<std::uint64_t>(st.st_size);
  }
  return object;
}

// Compares the whole name, at any depth below the archived folders. A folder "parts" then appears
// as a single entry "parts.json".
bool isBulkFolder(std::string_view name) {
  static constexpr std::array<std::string_view, 5> kBulk{"parts", "resources", "art", "thumb", "theme"};
  return std::find(kBulk.begin(), kBulk.end(), name) != kBulk.end();
}

platform::Date modificationDate(const struct stat& st) { return platform::Date(static_cast<double>(st.st_mtime)); }

void addRegularFile(ZipWriter& zip, const std::string& full, const std::string& entry) {
  struct stat st{};
  int fd = openRegular(full, &st);
  if (fd < 0) return;
  if (endsWith(entry, ".xml.gz")) {
    // Checked whole first: a file that does not inflate adds no entry.
    bool complete = inflateFile(fd, [](const char*, std::size_t) { return true; });
    // The check has read the file to its end, so it must be rewound before the second pass. The
    // entry drops the last three characters, as it holds inflated text: "index.xml.gz" becomes
    // "index.xml".
    if (complete && ::lseek(fd, 0, SEEK_SET) == 0 &&
        zip.beginEntry(entry.substr(0, entry.size() - 3), modificationDate(st))) {
      RedactingWriter writer(zip);
      inflateFile(fd, [&](const char* p, std::size_t n) { return writer.feed(p, n); });
      writer.finish();
      zip.endEntry();
    }
  } else if (endsWith(entry, ".plist")) {
    std::string bytes;
    bool read = readFile(fd, [&](const char* p, std::size_t n) {
      bytes.append(p, n);
      return true;
    });
    if (read) {
      std::optional<std::string> out;
      if (auto plist = platform::Plist::parse(bytes))
        out = platform::Plist::serialize(JXCSyncDebugArchive::redactedPropertyList(*plist));
      // A list that does not parse or cannot be written back is treated as plain text, so it still
      // passes through redaction.
      if (!out) out = JXCSyncDebugArchive::redactedText(bytes);
      if (zip.beginEntry(entry, modificationDate(st))) {
        zip.write(*out);
        zip.endEntry();
      }
    }
  } else if (zip.beginEntry(entry, modificationDate(st))) {
    // Files of other kinds are streamed rather than read into memory, so their size matters
    // little.
    RedactingWriter writer(zip);
    readFile(fd, [&](const char* p, std::size_t n) { return writer.feed(p, n); });
    writer.finish();
    zip.endEntry();
  }
  ::close(fd);
}

void addFolder(ZipWriter& zip, const std::string& dir, const std::string& entry) {
  for (const auto& name : namesIn(dir)) {
    if (zip.failed()) return;
    std::string full = dir + "/" + name;
    std::string child = entry + "/" + name;
    struct stat st{};
    // lstat does not follow links, so a link to a parent folder cannot send the walk round in
    // circles.
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (isBulkFolder(name))
        zip.addBytes(child + ".json", listing(full).dump(2));
      else
        addFolder(zip, full, child);
    } else if (S_ISREG(st.st_mode)) {
      addRegularFile(zip, full, child);
    }
  }
}

}  // namespace

// Ignores case and looks anywhere in the name: "AccessToken" becomes "accesstoken", which contains
// "token".
bool JXCSyncDebugArchive::isSecretName(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (std::string_view word : {"token", "password", "secret", "credential"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

// Looks for "=" or ":", reads the name backwards from it and the value forwards. In "password" :
// "ab c" the walk back passes the blank and the closing quote, finds password, and the text
// between the value's quotes becomes [hidden], with the quotes kept.
std::string JXCSyncDebugArchive::redactedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c != '=' && c != ':') continue;
    // The name before the sign: blanks and one closing quote may stand between.
    std::size_t j = i;
    while (j > 0 && (text[j - 1] == ' ' || text[j - 1] == '\t')) --j;
    if (j > 0 && (text[j - 1] == '"' || text[j - 1] == '\'')) --j;
    std::size_t k = j;
    while (k > 0 && isNameChar(text[k - 1])) --k;
    if (k == j || !isSecretName(text.substr(k, j - k))) continue;
    std::size_t v = i + 1;
    while (v < n && (text[v] == ' ' || text[v] == '\t')) ++v;
    std::size_t end;
    if (v < n && (text[v] == '"' || text[v] == '\'')) {
      ++v;
      end = text.find(text[v - 1], v);
      // A quote that is never closed hides the rest of the text.
      if (end == std::string_view::npos) end = n;
    } else {
      if (c == '=') v = i + 1;  // a query value starts right after the sign
      end = v;
      while (end < n && !endsValue(text[end])) ++end;
    }
    if (end == v) continue;
    out.append(text.substr(copied, v - copied));
    out.append(kHidden);
    // copied marks how far the input has been dealt with, and i resumes at the end of the value.
    // Signs inside a hidden value are thus not examined again.
    copied = end;
    i = end - 1;
  }
  out.append(text.substr(copied));
  // Tokens inside percent-encoded addresses ("%3FX-Zelk-Token%3D...") have
  // no plain sign before them: the log's masks know those forms.
  return JXCLog::maskTokens(out);
}

// A secret key hides its whole value, even a nested dictionary or array, and puts a string in its
// place. Strings under other keys still go through redactedText, since an address may carry a
// token. Other types come back unchanged.
Value JXCSyncDebugArchive::redactedPropertyList(const Value& value) {
  if (const auto* dict = value.dictionary()) {
    platform::Dictionary out;
    for (const auto& [key, item] : *dict)
      out.emplace(key, isSecretName(key) ? Value(std::string(kHidden)) : redactedPropertyList(item));
    return Value(std::move(out));
  }
  if (const auto* array = value.array()) {
    platform::Array out;
    out.reserve(array->size());
    for (const auto& item : *array) out.push_back(redactedPropertyList(item));
    return Value(std::move(out));
  }
  if (const auto* s = value.string()) return Value(redactedText(*s));
  return value;
}

JXCSyncDebugArchive::Contents JXCSyncDebugArchive::current() {
  Contents contents;
  contents.documents = platform::Folders::documents();
  // Without a sync list syncListXML stays unset, and build() then adds no "SyncList.xml".
  if (auto list = JXCSyncManager::sharedManager()->syncList()) {
    auto bytes = list->XMLData();
    contents.syncListXML = std::string(bytes.begin(), bytes.end());
  }
  contents.defaults = platform::UserDefaults::standard().dictionaryRepresentation();
  return contents;
}

bool JXCSyncDebugArchive::build(const std::string& path, const Contents& contents, platform::Error* error) {
  auto zip = ZipWriter::create(path, error);
  if (!zip) {
    std::remove(path.c_str());
    return false;
  }
  for (const char* folder : {"SyncState", "SyncStorage", "SyncLogs", "Events"}) {
    std::string full = contents.documents + "/" + folder;
    struct stat st{};
    // A missing folder is skipped without an error. Entries are named from the folder on, so the
    // documents path does not become part of them.
    if (::lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) addFolder(*zip, full, folder);
  }
  std::string config = contents.documents + "/" + std::string(JXConfigSettingsFileName);
  struct stat st{};
  if (!zip->failed() && ::lstat(config.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    // Unlike a list found in the folders, a settings file that does not parse is left out
    // altogether.
    if (auto plist = platform::Plist::readFile(config))
      if (auto bytes = platform::Plist::serialize(redactedPropertyList(*plist)))
        zip->addBytes(JXConfigSettingsFileName, *bytes);
  }
  if (!zip->failed() && contents.defaults)
    if (auto bytes = platform::Plist::serialize(redactedPropertyList(Value(*contents.defaults))))
      zip->addBytes("Defaults.plist", *bytes);
  if (!zip->failed() && contents.syncListXML) zip->addBytes("SyncList.xml", redactedText(*contents.syncListXML));
  // The result rests on closing the archive, which also fills in the error; the single additions
  // above are not checked one by one.
  if (!zip->close(error)) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}
