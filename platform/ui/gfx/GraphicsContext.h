// Drawing into bitmaps, over cairo.
//
// Two kinds of context, as the platform has them:
// - imageContext(size, opaque, scale): points, origin top left, y down,
//   `scale` pixels per point (the context a view draws into);
// - bitmapContext(width, height): whole pixels, origin bottom left, y up.
// drawBitmap() draws an image's pixels as the platform's bitmap drawing
// does: its first row at the top of the rectangle in a y-up space (so in an
// image context it comes out upside down unless the code flips), its own
// orientation and scale ignored. drawImage() draws it upright in the
// current space with its orientation applied, stretching by its caps.
//
// A context belongs to one thread at a time; different contexts may be used
// on different threads at once.
#pragma once

#include <cairo.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Ref.h"
#include "platform/ui/core/Color.h"
#include "platform/ui/core/Font.h"
#include "platform/ui/core/Geometry.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/Path.h"


namespace platform::ui {

class Image;

enum class BlendMode { normal, multiply, sourceIn, sourceAtop, copy, clear, destinationOut };
// The platform's numbers: default 0, none 1, low 2, high 3, medium 4.
enum class InterpolationQuality { defaultQuality = 0, none = 1, low = 2, high = 3, medium = 4 };

class GraphicsContext {
 public:
  // Null when the size is empty or too large for a bitmap (2^15 pixels a side).
  static std::unique_ptr<GraphicsContext> imageContext(Size size, bool opaque, double scale);
  static std::unique_ptr<GraphicsContext> bitmapContext(int width, int height);
  ~GraphicsContext();
  GraphicsContext(const GraphicsContext&) = delete;
  GraphicsContext& operator=(const GraphicsContext&) = delete;

  Size size() const { return size_; }
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }

  void save();
  void restore();
  void translate(double x, double y);
  void scaleBy(double sx, double sy);
  void rotate(double radians);
  void concat(const AffineTransform& t);

  void setFillColor(const Color& c) { fill_ = c; }
  void setStrokeColor(const Color& c) { stroke_ = c; }
  void setLineWidth(double w) { lineWidth_ = w; }
  void setAlpha(double a);
  void setBlendMode(BlendMode mode);
  void setInterpolationQuality(InterpolationQuality q) { quality_ = q; }

  void fillRect(const Rect& r);
  void clearRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillPath(const Path& p);
  void strokePath(const Path& p);  // with the path's own line width
  void clipToRect(const Rect& r);
  void clipToPath(const Path& p);
  // Clips to the image's alpha laid over `r` the way drawBitmap lays it.
  void clipToMask(const Rect& r, const Image& mask);
  void drawBitmap(const Image& image, const Rect& r);
  void drawImage(const Image& image, const Rect& r, double alpha = 1);
  void drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point start,
                          Point end);
  // From radius r0 to r1 around `center`, continued past its end.
  void drawRadialGradient(const std::vector<Color>& colors, const std::vector<double>& locations, Point center,
                          double r0, double r1);
  // Lines as TextMetrics::current() breaks them, drawn with the DejaVu
  // Sans face, centred vertically in `r`.
  void drawText(std::string_view text, const Rect& r, const Font& font, const Color& color,
                TextAlignment alignment = TextAlignment::left, LineBreakMode mode = LineBreakMode::truncateTail,
                int numberOfLines = 1);

  // The pixels so far, at the context's scale.
  Ref<Image> makeImage() const;
  cairo_t* cairo() const { return cr_; }

 private:
  GraphicsContext(int pixelWidth, int pixelHeight, Size size, double scale);
  void applyOperator();
  void addPath(const Path& p);
  void paintBitmap(const Image& image, const AffineTransform& pixelsToUser, double alpha);
  void fillThroughMask();
  void paintGradient(cairo_pattern_t* pattern, const std::vector<Color>& colors, const std::vector<double>& locations);

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  int pixelWidth_;
  int pixelHeight_;
  Size size_;
  double scale_;
  Color fill_ = Color::black();
  Color stroke_ = Color::black();
  double lineWidth_ = 1;
  double alpha_ = 1;
  BlendMode blend_ = BlendMode::normal;
  InterpolationQuality quality_ = InterpolationQuality::defaultQuality;
  struct Saved {
    Color fill, stroke;
    double lineWidth, alpha;
    BlendMode blend;
    InterpolationQuality quality;
  };
  std::vector<Saved> saved_;
  cairo_surface_t* maskSurface_ = nullptr;
  cairo_matrix_t maskMatrix_{};
  size_t maskDepth_ = 0;
};

// Pango measurements of the DejaVu Sans face, for true pictures.
class PangoTextMetrics final : public TextMetrics {
 public:
  double advance(std::string_view text, const Font& font) const override;
  double lineHeight(const Font& font) const override;
};

}  // namespace platform::ui
