// Measuring text: the advance of a run of text in a font, the height of a
// line, and our own wrapping and truncation on top of those two.
//
// Two kinds: FixedTextMetrics (every character the same advance per face
// and size, line height round(1.2 x size)) so that layout numbers in tests
// are exact; PangoTextMetrics (gfx/, DejaVu Sans) for true pictures.
// current() is what labels and the helpers measure with; the default is
// FixedTextMetrics. Thread-safe; a metrics object never changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Font.h"
#include "platform/ui/core/Geometry.h"

namespace platform::ui {

enum class LineBreakMode {
  wordWrap = 0,
  charWrap = 1,
  clip = 2,
  truncateHead = 3,
  truncateTail = 4,
  truncateMiddle = 5,
};

enum class TextAlignment { left = 0, center = 1, right = 2 };

class TextMetrics {
 public:
  virtual ~TextMetrics();
  // Unrounded advance of `text` on one line.
  virtual double advance(std::string_view text, const Font& font) const = 0;
  virtual double lineHeight(const Font& font) const = 0;

  // Width rounded up to a whole point.
  double width(std::string_view text, const Font& font) const;
  // The lines `text` takes within `width` ("\n" always breaks). Word and
  // character wrapping wrap; the other modes keep each paragraph on one line
  // and truncate it with "…" (clip cuts). At most `maxLines` lines when
  // above 0; the last kept line is truncated at its tail when text is left.
  std::vector<std::string> lines(std::string_view text, const Font& font, double width, LineBreakMode mode,
                                 int maxLines = 0) const;
  // The size the text needs within `constraint` (widths rounded up, line
  // count limited by the constraint's height and by `maxLines`); an empty
  // text is (0, 0).
  Size sizeOfText(std::string_view text, const Font& font, Size constraint, LineBreakMode mode,
                  int maxLines = 0) const;
  // One line cut to `width` the way `mode` says.
  std::string truncate(std::string_view line, const Font& font, double width, LineBreakMode mode) const;

  static std::shared_ptr<const TextMetrics> current();
  static void setCurrent(std::shared_ptr<const TextMetrics> metrics);
};

class FixedTextMetrics final : public TextMetrics {
 public:
  // Advance of one character as a share of the point size, per face.
  explicit FixedTextMetrics(double regularShare = 0.5, double boldShare = 0.6)
      : regular_(regularShare), bold_(boldShare) {}
  double advance(std::string_view text, const Font& font) const override;
  double lineHeight(const Font& font) const override;

 private:
  double regular_;
  double bold_;
};

// Characters (UTF-8 code points) of a text, each as its own string.
std::vector<std::string> splitCharacters(std::string_view text);

// Scoped replacement of TextMetrics::current() (tests).
class ScopedTextMetrics {
 public:
  explicit ScopedTextMetrics(std::shared_ptr<const TextMetrics> metrics);
  ~ScopedTextMetrics();
  ScopedTextMetrics(const ScopedTextMetrics&) = delete;
  ScopedTextMetrics& operator=(const ScopedTextMetrics&) = delete;

 private:
  std::shared_ptr<const TextMetrics> previous_;
};

}  // namespace platform::ui
