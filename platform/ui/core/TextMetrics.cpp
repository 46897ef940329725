/*
 * Wraps, truncates and measures text from just two font values, the advance and the line height,
 * which a subclass supplies. sizeOfText() turns the height constraint into a line limit and calls
 * lines(), which splits at line feeds, fills each line as far as it goes and passes it through
 * truncate(). Fitting is tested with width(), in whole points. The metrics in use sit in a
 * process-wide slot behind a mutex, and current() returns a shared pointer, so a caller's object
 * survives a later setCurrent().
 */
#include "platform/ui/core/TextMetrics.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/ui/core/Geometry.h"

namespace platform::ui {

namespace {

std::mutex& metricsMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::shared_ptr<const TextMetrics>& metricsSlot() {
  static auto* slot = new std::shared_ptr<const TextMetrics>(std::make_shared<FixedTextMetrics>());
  return *slot;
}

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

std::string join(const std::vector<std::string>& chars, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < chars.size(); ++i) out += chars[i];
  return out;
}

// The views point into `text`. A trailing line feed adds an empty paragraph, and an empty text
// gives one empty paragraph.
std::vector<std::string_view> paragraphsOf(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

TextMetrics::~TextMetrics() = default;

std::vector<std::string> splitCharacters(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte's top bits give the length: 110 means 2 bytes, 1110 means 3, 11110 means 4.
    // Any other byte counts as 1, so the loop always advances.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

double TextMetrics::width(std::string_view text, const Font& font) const {
  // Guard against 10.000000001 becoming 11.
  return std::ceil(advance(text, font) - 1e-9);
}

std::string TextMetrics::truncate(std::string_view line, const Font& font, double w, LineBreakMode mode) const {
  if (width(line, font) <= w) return std::string(line);
  auto chars = splitCharacters(line);
  if (mode == LineBreakMode::clip || mode == LineBreakMode::wordWrap || mode == LineBreakMode::charWrap) {
    size_t n = chars.size();
    while (n > 0 && width(join(chars, 0, n), font) > w) --n;
    return join(chars, 0, n);
  }
  std::string ellipsis(kEllipsis);
  // The whole line is known not to fit, so the first try keeps one character less. At keep 0 the
  // bare ellipsis is returned even if it is wider than w.
  for (size_t keep = chars.size(); keep-- > 0;) {
    std::string candidate;
    if (mode == LineBreakMode::truncateHead) {
      candidate = ellipsis + join(chars, chars.size() - keep, chars.size());
    } else if (mode == LineBreakMode::truncateMiddle) {
      // An odd count favours the head: keep = 5 leaves 3 characters before the ellipsis and 2
      // after.
      size_t head = (keep + 1) / 2, tail = keep - head;
      candidate = join(chars, 0, head) + ellipsis + join(chars, chars.size() - tail, chars.size());
    } else {
      candidate = join(chars, 0, keep) + ellipsis;
    }
    if (width(candidate, font) <= w || keep == 0) return candidate;
  }
  return ellipsis;
}

std::vector<std::string> TextMetrics::lines(std::string_view text, const Font& font, double w, LineBreakMode mode,
                                            int maxLines) const {
  std::vector<std::string> out;
  bool wraps = mode == LineBreakMode::wordWrap || mode == LineBreakMode::charWrap;
  bool cut = false;  // text left over beyond maxLines
  for (auto paragraph : paragraphsOf(text)) {
    if (maxLines > 0 && static_cast<int>(out.size()) >= maxLines) {
      cut = true;
      break;
    }
    if (!wraps) {
      out.push_back(std::string(paragraph));
      continue;
    }
    auto chars = splitCharacters(paragraph);
    size_t start = 0;
    // The loop below adds nothing for an empty paragraph, yet it must take up a line.
    if (chars.empty()) out.emplace_back();
    while (start < chars.size()) {
      if (maxLines > 0 && static_cast<int>(out.size()) >= maxLines) {
        cut = true;
        break;
      }
      // The longest run from `start` that fits.
      size_t end = start;
      while (end < chars.size() && width(join(chars, start, end + 1), font) <= w) ++end;
      if (end == chars.size()) {
        out.push_back(join(chars, start, end));
        break;
      }
      size_t breakAt = end;
      if (mode == LineBreakMode::wordWrap) {
        // Back to the last space inside the run; a word longer than the
        // line breaks where it must.
        size_t space = end;
        while (space > start && chars[space] != " ") --space;
        // The search starts at `end` itself, so a word that exactly fills the line stays whole:
        // with room for 5 characters, "hello world" breaks at index 5.
        if (space > start) breakAt = space;
      }
      // Without this step `start` would never move and the loop would not end.
      if (breakAt == start) breakAt = start + 1;  // not even one character fits
      std::string line = join(chars, start, breakAt);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out.push_back(line);
      start = breakAt;
      while (start < chars.size() && chars[start] == " ") ++start;
    }
  }
  // A character forced onto too narrow a line is clipped away here; the modes that do not wrap get
  // their only cut here.
  for (auto& line : out) line = truncate(line, font, w, wraps ? LineBreakMode::clip : mode);
  if (cut && !out.empty()) {
    // The ellipsis is added first so that a short last line shows it too. With room for 5
    // characters, "hello" becomes "hello…" and is then cut to "hell…".
    out.back() = truncate(out.back() + std::string(kEllipsis), font, w, LineBreakMode::truncateTail);
  }
  return out;
}

Size TextMetrics::sizeOfText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode,
                             int maxLines) const {
  if (text.empty()) return {};
  double lh = lineHeight(font);
  int limit = maxLines;
  // Heights of 0 or less, or from 1e6 up, set no limit. Otherwise the whole lines that fit do, but
  // at least one: 50 points at 20 a line give 2.
  if (constraint.height > 0 && constraint.height < 1e6) {
    int fit = std::max(1, static_cast<int>(std::floor(constraint.height / lh + 1e-9)));
    limit = limit > 0 ? std::min(limit, fit) : fit;
  }
  double w = constraint.width > 0 ? constraint.width : 1e9;
  auto ls = lines(text, font, w, mode, limit);
  double widest = 0;
  for (auto& l : ls) widest = std::max(widest, width(l, font));
  // A bare ellipsis can be wider than the constraint, hence the cap.
  return {std::min(widest, w), lh * static_cast<double>(ls.size())};
}

std::shared_ptr<const TextMetrics> TextMetrics::current() {
  std::lock_guard lock(metricsMutex());
  return metricsSlot();
}

void TextMetrics::setCurrent(std::shared_ptr<const TextMetrics> metrics) {
  std::lock_guard lock(metricsMutex());
  // Null brings back the default metrics, so current() never returns null.
  metricsSlot() = metrics ? std::move(metrics) : std::make_shared<FixedTextMetrics>();
}

double FixedTextMetrics::advance(std::string_view text, const Font& font) const {
  double share = font.weight == FontWeight::bold ? bold_ : regular_;
  // Counts code points, not bytes, and italic uses the regular share: "abc" at size 20 with a
  // share of 0.5 is 3 * 0.5 * 20 = 30.
  return static_cast<double>(splitCharacters(text).size()) * share * font.pointSize;
}

double FixedTextMetrics::lineHeight(const Font& font) const { return std::round(1.2 * font.pointSize); }

// The old metrics are saved before the body replaces them. Nested scopes must end in reverse
// order, or an older object is put back too early.
ScopedTextMetrics::ScopedTextMetrics(std::shared_ptr<const TextMetrics> metrics) : previous_(TextMetrics::current()) {
  TextMetrics::setCurrent(std::move(metrics));
}
ScopedTextMetrics::~ScopedTextMetrics() { TextMetrics::setCurrent(previous_); }

std::string Font::description() const {
  const char* face = weight == FontWeight::bold ? "System-Bold " : weight == FontWeight::italic ? "System-Italic " : "System ";
  return std::string(face) + formatNumber(pointSize);
}

}  // namespace platform::ui
