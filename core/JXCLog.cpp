#include "core/JXCLog.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CrashReportLog.h"
#include "platform/RunLoop.h"
#include "platform/Text.h"

namespace {

std::atomic<bool> gLogAuthTokens{false};

struct MaskedText {
  int id;
  std::string text, replacement;
};
struct MaskedTexts {
  std::mutex mutex;
  std::vector<MaskedText> entries;
  int nextID = 0;
  std::atomic<bool> any{false};
};
MaskedTexts& maskedTexts() {
  static auto* texts = new MaskedTexts;
  return *texts;
}

void replaceMaskedTexts(std::string& message) {
  auto& texts = maskedTexts();
  if (!texts.any.load()) return;
  std::lock_guard lock(texts.mutex);
  for (const auto& entry : texts.entries) {
    std::size_t at = 0;
    while ((at = message.find(entry.text, at)) != std::string::npos) {
      message.replace(at, entry.text.size(), entry.replacement);
      at += entry.replacement.size();
    }
  }
}

// ---- Sinks ---------------------------------------------------------------

struct SinkEntry {
  SinkEntry(int i, JXCLog::Sink s) : id(i), sink(std::move(s)) {}
  const int id;
  const JXCLog::Sink sink;
  std::atomic<int> calls{0};  // calls under way, on any thread
  std::atomic<bool> removed{false};
};

using SinkList = std::vector<std::shared_ptr<SinkEntry>>;

// Copy-on-write: logging threads copy the current list under a short lock
// and call it with no lock held; writers replace the whole list.
struct SinkRegistry {
  std::mutex listMutex;  // guards `list` only
  std::shared_ptr<const SinkList> list = std::make_shared<const SinkList>();
  std::mutex writeMutex;  // one writer at a time
  int nextID = 0;         // guarded by writeMutex

  std::shared_ptr<const SinkList> snapshot() {
    std::lock_guard lock(listMutex);
    return list;
  }
  void replace(std::shared_ptr<const SinkList> next) {
    std::lock_guard lock(listMutex);
    list.swap(next);
  }
};

SinkRegistry& registry() {
  static auto* r = new SinkRegistry;
  return *r;
}

// Sinks this thread is inside of, innermost last.
thread_local std::vector<const SinkEntry*> tCurrentSinks;

// Counts one call of a sink for removeSink to wait on.
class SinkCall {
 public:
  explicit SinkCall(SinkEntry& entry) : entry_(entry) {
    // Pairs with removeSink: either we see `removed`, or it sees this call.
    entry_.calls.fetch_add(1);
    tCurrentSinks.push_back(&entry_);
  }
  ~SinkCall() {
    tCurrentSinks.pop_back();
    entry_.calls.fetch_sub(1);
    if (entry_.removed.load()) entry_.calls.notify_all();
  }
  SinkCall(const SinkCall&) = delete;
  SinkCall& operator=(const SinkCall&) = delete;

 private:
  SinkEntry& entry_;
};

void callSinks(const JXCLogLine& line) {
  auto sinks = registry().snapshot();
  for (const auto& entry : *sinks) {
    SinkCall call(*entry);
    if (!entry->removed.load()) entry->sink(line);
  }
}

// ---- Masking ---------------------------------------------------------------

// Lower case. "AccessToken" is the key of a connection dictionary's token.
// "X-Zelk-Access-Code" is the transcoder signature: masked like a token.
constexpr std::string_view kTokenNames[] = {"auth_token", "x-zelk-token", "accesstoken", "x-zelk-access-code"};
// The remote log leaves the device: it also never carries a password.
constexpr std::string_view kRemoteSecretNames[] = {"auth_token", "x-zelk-token", "accesstoken",
                                                   "x-zelk-access-code", "password"};
constexpr std::string_view kHidden = "[hidden]";

using platform::text::lower;

bool matchesAt(std::string_view text, size_t at, std::string_view lowerName) {
  if (text.size() - at < lowerName.size()) return false;
  for (size_t i = 0; i < lowerName.size(); ++i)
    if (lower(text[at + i]) != lowerName[i]) return false;
  return true;
}

bool endsValue(char c) {
  switch (c) {
    case '&': case ';': case ',': case ' ': case '\t': case '\r': case '\n':
    case '"': case '\'': case '<': case '>': case '(': case ')':
    case '[': case ']': case '{': case '}': case '#':
      return true;
    default:
      return false;
  }
}

// When `at` begins a token field, the range of its value; else false.
bool valueRange(std::string_view text, size_t at, size_t nameLength, size_t* begin, size_t* end) {
  const size_t n = text.size();
  size_t i = at + nameLength;
  // A key that ends a name: "X-Zelk-Token-Expiry" is another field.
  if (i < n && (text[i] == '-' || text[i] == '_' ||
                std::isalnum(static_cast<unsigned char>(text[i]))))
    return false;
  if (i < n && (text[i] == '"' || text[i] == '\'')) ++i;  // quoted key
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool encoded = false;
  if (i < n && (text[i] == '=' || text[i] == ':')) {
    ++i;
  } else if (n - i >= 3 && text[i] == '%' && text[i + 1] == '3' && lower(text[i + 2]) == 'd') {
    i += 3;
    encoded = true;
  } else {
    return false;
  }
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < n && (text[i] == '"' || text[i] == '\'')) {
    const char quote = text[i];
    size_t j = ++i;
    while (j < n && text[j] != quote && text[j] != '\n') j += (text[j] == '\\' && j + 1 < n) ? 2 : 1;
    *begin = i;
    *end = std::min(j, n);
    return true;
  }
  size_t j = i;
  while (j < n && !endsValue(text[j]) && !(encoded && text[j] == '%')) ++j;
  *begin = i;
  *end = j;
  return true;
}

// Masks the value of every field named in `lowerNames` (see maskTokens);
// nullopt when nothing is masked, so most lines are not copied.
template <size_t N>
std::optional<std::string> maskedFields(std::string_view message, const std::string_view (&lowerNames)[N]) {
  // Every field has its value after "=", ":" or "%3D": a line with none of
  // them (most lines) is passed over without a look at each byte.
  if (!std::memchr(message.data(), '=', message.size()) && !std::memchr(message.data(), ':', message.size()) &&
      !std::memchr(message.data(), '%', message.size()))
    return std::nullopt;
  std::string out;
  size_t copied = 0;  // message[0, copied) is in `out`
  // The names' first letters, either case, in a table: the scan looks at
  // each byte once.
  bool starts[256] = {};
  for (size_t n = 0; n < N; ++n) {
    const auto first = static_cast<unsigned char>(lowerNames[n][0]);
    starts[first] = true;
    starts[static_cast<unsigned char>(std::toupper(first))] = true;
  }
  const size_t size = message.size();
  size_t i = 0;
  for (;;) {
    while (i < size && !starts[static_cast<unsigned char>(message[i])]) ++i;
    if (i >= size) break;
    const char c = lower(message[i]);
    bool masked = false;
    for (std::string_view name : lowerNames) {
      size_t begin, end;
      if (name[0] != c || !matchesAt(message, i, name) || !valueRange(message, i, name.size(), &begin, &end))
        continue;
      if (end > begin) {
        if (out.empty()) out.reserve(message.size());
        out.append(message, copied, begin - copied);
        out += kHidden;
        copied = end;
      }
      i = std::max(end, i + 1);
      masked = true;
      break;
    }
    if (!masked) ++i;
  }
  if (copied == 0) return std::nullopt;
  out.append(message, copied, std::string_view::npos);
  return out;
}

template <size_t N>
std::string maskFields(std::string_view message, const std::string_view (&lowerNames)[N]) {
  std::optional<std::string> masked = maskedFields(message, lowerNames);
  return masked ? std::move(*masked) : std::string(message);
}

std::string_view lastPathComponent(const char* path) {
  if (!path) return {};
  std::string_view p(path);
  auto slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

}  // namespace

void JXCLog::setLogAuthTokens(bool on) { gLogAuthTokens.store(on); }

bool JXCLog::logAuthTokens() { return gLogAuthTokens.load(); }

std::string JXCLog::maskTokens(std::string_view message) { return maskFields(message, kTokenNames); }

std::string JXCLog::maskSecrets(std::string_view message) {
  return maskEmailAddresses(maskFields(message, kRemoteSecretNames));
}

std::string JXCLog::maskEmailAddresses(std::string_view message) {
  auto local = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
  };
  auto domain = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-'; };
  std::string out;
  size_t copied = 0, at = 0;
  while ((at = message.find('@', at)) != std::string_view::npos) {
    size_t begin = at, end = at + 1;
    while (begin > copied && local(message[begin - 1])) --begin;
    while (end < message.size() && domain(message[end])) ++end;
    while (end > at + 1 && message[end - 1] == '.') --end;  // a full stop after the address
    const std::string_view host = message.substr(at + 1, end - at - 1);
    const size_t dot = host.find('.');
    if (begin == at || dot == std::string_view::npos || dot == 0 || dot + 1 == host.size()) {
      ++at;
      continue;
    }
    out.append(message, copied, begin - copied);
    out += kHidden;
    copied = at = end;
  }
  if (copied == 0) return std::string(message);
  out.append(message, copied, std::string_view::npos);
  return out;
}

int JXCLog::addMaskedText(std::string text, std::string replacement) {
  if (text.empty()) return 0;
  auto& texts = maskedTexts();
  std::lock_guard lock(texts.mutex);
  const int id = ++texts.nextID;
  texts.entries.push_back({id, std::move(text), std::move(replacement)});
  texts.any.store(true);
  return id;
}

void JXCLog::removeMaskedText(int id) {
  auto& texts = maskedTexts();
  std::lock_guard lock(texts.mutex);
  std::erase_if(texts.entries, [id](const MaskedText& entry) { return entry.id == id; });
  texts.any.store(!texts.entries.empty());
}

void JXCLog::applyMaskedTexts(std::string& line) { replaceMaskedTexts(line); }

namespace {

// Each thread's message buffer. The pointers outlive the release, so a
// line logged after the thread's destructors ran makes its own text.
enum class BufferState : unsigned char { unmade, free, inUse, gone };
thread_local BufferState tBufferState = BufferState::unmade;
thread_local std::string* tBuffer = nullptr;
struct BufferRelease {
  bool armed = false;
  ~BufferRelease() {
    delete tBuffer;
    tBuffer = nullptr;
    tBufferState = BufferState::gone;
  }
};
thread_local BufferRelease tBufferRelease;
constexpr std::size_t kKeptBufferBytes = 16 * 1024;  // a longer line's buffer is not kept

}  // namespace

void JXCLog::logFormatted(const char* file, int line, const char* function, std::string_view format,
                          std::span<const platform::FormatArg> args) {
  if (tBufferState == BufferState::unmade) {
    tBufferRelease.armed = true;  // made now, so it frees the buffer when the thread ends
    tBuffer = new std::string;
    tBufferState = BufferState::free;
  }
  // A line logged while this thread's line is being delivered (by a sink)
  // makes its own text.
  if (tBufferState != BufferState::free) {
    logLine(file, line, function, platform::formatArgs(format, args));
    return;
  }
  tBufferState = BufferState::inUse;
  struct Release {
    ~Release() {
      if (tBuffer->capacity() > kKeptBufferBytes) *tBuffer = std::string();
      tBufferState = BufferState::free;
    }
  } release;
  platform::formatArgs(format, args, *tBuffer);
  deliverLine(file, line, function, *tBuffer);
}

void JXCLog::logLine(const char* file, int line, const char* function, std::string message) {
  deliverLine(file, line, function, message);
}

void JXCLog::deliverLine(const char* file, int line, const char* function, std::string& message) {
  replaceMaskedTexts(message);
  // Always masked: the "log auth tokens" switch has no effect on masking.
  if (std::optional<std::string> masked = maskedFields(message, kTokenNames)) message = std::move(*masked);
  const std::string_view fileName = lastPathComponent(file);
  const std::string_view functionName = function ? std::string_view(function) : std::string_view();
  const bool onMain = platform::RunLoop::isMainThread();

  // "function onMain (file:line) message", put together on the stack when it fits.
  char crashLine[1024];
  char number[16];
  const auto [numberEnd, failed] = std::to_chars(number, number + sizeof number, line);
  (void)failed;
  const std::string_view lineText(number, static_cast<size_t>(numberEnd - number));
  const size_t length = functionName.size() + 4 + fileName.size() + 1 + lineText.size() + 2 + message.size();
  if (length <= sizeof crashLine) {
    char* at = crashLine;
    auto put = [&at](std::string_view part) { at = std::copy(part.begin(), part.end(), at); };
    put(functionName);
    put(onMain ? " 1 (" : " 0 (");
    put(fileName);
    put(":");
    put(lineText);
    put(") ");
    put(message);
    platform::CrashReportLog::shared().log(std::string_view(crashLine, length));
  } else {
    platform::CrashReportLog::shared().log(platform::format("%@ %d (%@:%d) %@", functionName,
                                                            onMain ? 1 : 0, fileName, line, message));
  }

  // A line logged by a sink goes no further than the crash-report log.
  if (!tCurrentSinks.empty()) return;
  callSinks(JXCLogLine{functionName, onMain, fileName, line, message});
}

int JXCLog::addSink(Sink sink) {
  if (!sink) return 0;
  auto& r = registry();
  std::lock_guard lock(r.writeMutex);
  const int id = ++r.nextID;
  auto next = std::make_shared<SinkList>(*r.snapshot());
  next->push_back(std::make_shared<SinkEntry>(id, std::move(sink)));
  r.replace(std::move(next));
  return id;
}

void JXCLog::removeSink(int id) {
  std::shared_ptr<SinkEntry> entry;
  {
    auto& r = registry();
    std::lock_guard lock(r.writeMutex);
    auto current = r.snapshot();
    auto it = std::find_if(current->begin(), current->end(),
                           [id](const auto& e) { return e->id == id; });
    if (it == current->end()) return;
    entry = *it;
    auto next = std::make_shared<SinkList>(*current);
    next->erase(next->begin() + (it - current->begin()));
    r.replace(std::move(next));
  }
  entry->removed.store(true);
  // Wait for calls under way elsewhere; a sink removing itself does not wait
  // for its own call.
  const int own = static_cast<int>(
      std::count(tCurrentSinks.begin(), tCurrentSinks.end(), entry.get()));
  for (int calls = entry->calls.load(); calls > own; calls = entry->calls.load())
    entry->calls.wait(calls);
}

// ---- Function names --------------------------------------------------------
//
// gcc and clang spell signatures differently ("{anonymous}" or "(anonymous
// namespace)", "<lambda()>" or "(anonymous class)::operator()", "[with T =
// int]" or "[T = int]"), and a leading "(" may open a scope name rather than
// the parameters. So the parameter list is found from the end, and the name
// is cut at its first function scope: a lambda or a local class logs under
// the function that encloses it.

namespace {

bool isIdentifierChar(char c) {
  return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// "operator" as a keyword at `at`, not as part of a longer identifier.
bool operatorAt(std::string_view s, size_t at) {
  constexpr std::string_view kw = "operator";
  if (s.substr(at, kw.size()) != kw) return false;
  if (at > 0 && isIdentifierChar(s[at - 1])) return false;
  return at + kw.size() >= s.size() || !isIdentifierChar(s[at + kw.size()]);
}

// The end of an operator's name starting at `at` ("operator()" or up to its
// parameter list).
size_t operatorNameEnd(std::string_view s, size_t at) {
  size_t j = at + 8;
  if (s.substr(j, 2) == "()") return j + 2;
  while (j < s.size() && s[j] != '(') ++j;
  return j;
}

bool isOpener(char c) { return c == '(' || c == '<' || c == '[' || c == '{'; }
bool isCloser(char c) { return c == ')' || c == '>' || c == ']' || c == '}'; }

// The trailing " [with T = int]" (gcc) or " [T = int]" (clang).
std::string_view withoutTemplateNote(std::string_view s) {
  if (s.empty() || s.back() != ']') return s;
  int depth = 0;
  for (size_t i = s.size(); i-- > 0;) {
    if (s[i] == ']') ++depth;
    else if (s[i] == '[' && --depth == 0) return i > 0 && s[i - 1] == ' ' ? s.substr(0, i - 1) : s;
  }
  return s;
}

// The position of the "(" that opens the outermost parameter list, scanning
// back from the end past qualifiers ("const", "&&", "noexcept"); npos when
// the text does not end with one (gcc's "f()::<lambda()>", a plain name).
size_t parameterListStart(std::string_view s) {
  size_t close = s.size();
  while (close > 0 && s[close - 1] != ')') {
    const char c = s[close - 1];
    if (!(isIdentifierChar(c) || c == ' ' || c == '&')) return std::string_view::npos;
    --close;
  }
  if (close == 0) return std::string_view::npos;
  int depth = 0;
  for (size_t i = close; i-- > 0;) {
    if (s[i] == ')') ++depth;
    else if (s[i] == '(' && --depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string JXCLogFunctionName(const char* prettyFunction) {
  if (!prettyFunction) return {};
  const std::string_view whole(prettyFunction);
  std::string_view s = withoutTemplateNote(whole);

  // [return type] qualified-name: the parameters and qualifiers go.
  if (size_t params = parameterListStart(s); params != std::string_view::npos) s = s.substr(0, params);

  // The qualified name starts after the last space outside brackets; an
  // operator's own name may hold spaces ("operator bool") and brackets.
  size_t nameStart = 0;
  int depth = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (depth == 0 && operatorAt(s, i)) {
      i = operatorNameEnd(s, i) - 1;
      continue;
    }
    const char c = s[i];
    if (isOpener(c)) ++depth;
    else if (isCloser(c) && depth > 0) --depth;
    else if (c == ' ' && depth == 0) nameStart = i + 1;
  }
  std::string_view qualified = s.substr(nameStart);
  while (!qualified.empty() && (qualified.front() == '*' || qualified.front() == '&')) qualified.remove_prefix(1);

  // Walk the components; a parameter list after a name ends the name there.
  std::string name;
  name.reserve(qualified.size());
  depth = 0;
  for (size_t i = 0; i < qualified.size(); ++i) {
    const char c = qualified[i];
    if (depth == 0 && operatorAt(qualified, i)) {
      const size_t end = operatorNameEnd(qualified, i);
      name.append(qualified.substr(i, end - i));
      i = end - 1;
      continue;
    }
    if (c == '<') {
      ++depth;  // template arguments are dropped
    } else if (c == '>' && depth > 0) {
      --depth;
    } else if (depth > 0) {
      continue;
    } else if (c == '(') {
      const bool scopeName = i == 0 || qualified[i - 1] == ':';
      if (!scopeName) break;  // a function scope: its function is the name
      // "(anonymous namespace)" or "(anonymous class)": skip it whole.
      int inner = 0;
      size_t j = i;
      for (; j < qualified.size(); ++j) {
        if (qualified[j] == '(') ++inner;
        else if (qualified[j] == ')' && --inner == 0) break;
      }
      name.append(qualified.substr(i, j + 1 - i));
      i = j;
    } else {
      name += c;
    }
  }
  while (name.size() > 2 && name.ends_with("::")) name.resize(name.size() - 2);

  for (std::string_view anonymous : {"{anonymous}::", "(anonymous namespace)::"})
    for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
  if (name.empty()) return std::string(whole);
  return name;
}
