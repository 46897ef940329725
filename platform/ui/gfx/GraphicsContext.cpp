#include "platform/ui/gfx/GraphicsContext.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/detail/CairoBitmap.h"

namespace platform::ui {

namespace {

constexpr int kMaxSide = 1 << 15;

cairo_matrix_t toCairo(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  return m;
}

void setSource(cairo_t* cr, const Color& c, double alpha) {
  cairo_set_source_rgba(cr, c.red, c.green, c.blue, c.alpha * alpha);
}

cairo_filter_t filterFor(InterpolationQuality q) {
  switch (q) {
    case InterpolationQuality::none: return CAIRO_FILTER_NEAREST;
    case InterpolationQuality::low: return CAIRO_FILTER_FAST;
    case InterpolationQuality::medium: return CAIRO_FILTER_GOOD;
    case InterpolationQuality::high: return CAIRO_FILTER_BEST;
    case InterpolationQuality::defaultQuality: return CAIRO_FILTER_GOOD;
  }
  return CAIRO_FILTER_GOOD;
}

// Stored pixels (y down) to upright pixels of the displayed picture.
AffineTransform orientationTransform(ImageOrientation o, double w, double h) {
  switch (o) {
    case ImageOrientation::up: return {};
    case ImageOrientation::down: return {-1, 0, 0, -1, w, h};
    case ImageOrientation::left: return {0, -1, 1, 0, 0, w};       // (u,v) -> (v, w-u)
    case ImageOrientation::right: return {0, 1, -1, 0, h, 0};      // (u,v) -> (h-v, u)
    case ImageOrientation::upMirrored: return {-1, 0, 0, 1, w, 0};
    case ImageOrientation::downMirrored: return {1, 0, 0, -1, 0, h};
    case ImageOrientation::leftMirrored: return {0, 1, 1, 0, 0, 0};     // transpose
    case ImageOrientation::rightMirrored: return {0, -1, -1, 0, h, w};  // transverse
  }
  return {};
}

PangoFontDescription* pangoFont(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  // Liberation Sans has the widths the screens' layouts were measured in;
  // DejaVu Sans (much wider) only stands in where it is missing.
  pango_font_description_set_family(d, "Liberation Sans,DejaVu Sans");
  pango_font_description_set_weight(d, font.weight == FontWeight::bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  if (font.weight == FontWeight::italic) pango_font_description_set_style(d, PANGO_STYLE_ITALIC);
  pango_font_description_set_absolute_size(d, font.pointSize * PANGO_SCALE);
  return d;
}

}  // namespace

GraphicsContext::GraphicsContext(int pw, int ph, Size size, double scale)
    : pixelWidth_(pw), pixelHeight_(ph), size_(size), scale_(scale) {
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  cr_ = cairo_create(surface_);
}

GraphicsContext::~GraphicsContext() {
  if (maskSurface_) cairo_surface_destroy(maskSurface_);
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

std::unique_ptr<GraphicsContext> GraphicsContext::imageContext(Size size, bool opaque, double scale) {
  if (scale <= 0) scale = 1;
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  if (!(pw >= 1 && ph >= 1 && pw <= kMaxSide && ph <= kMaxSide)) return nullptr;
  std::unique_ptr<GraphicsContext> c(new GraphicsContext(static_cast<int>(pw), static_cast<int>(ph), size, scale));
  if (cairo_status(c->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
  if (opaque) {
    cairo_set_source_rgb(c->cr_, 0, 0, 0);
    cairo_paint(c->cr_);
  }
  cairo_scale(c->cr_, scale, scale);
  return c;
}

std::unique_ptr<GraphicsContext> GraphicsContext::bitmapContext(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return nullptr;
  std::unique_ptr<GraphicsContext> c(
      new GraphicsContext(width, height, {double(width), double(height)}, 1));
  if (cairo_status(c->cr_) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_translate(c->cr_, 0, height);
  cairo_scale(c->cr_, 1, -1);
  return c;
}

void GraphicsContext::save() {
  cairo_save(cr_);
  saved_.push_back({fill_, stroke_, lineWidth_, alpha_, blend_, quality_});
}

void GraphicsContext::restore() {
  if (saved_.empty()) return;
  cairo_restore(cr_);
  if (maskSurface_ && saved_.size() <= maskDepth_) {
    cairo_surface_destroy(maskSurface_);
    maskSurface_ = nullptr;
  }
  auto s = saved_.back();
  saved_.pop_back();
  fill_ = s.fill, stroke_ = s.stroke, lineWidth_ = s.lineWidth, alpha_ = s.alpha, blend_ = s.blend,
  quality_ = s.quality;
}

void GraphicsContext::translate(double x, double y) { cairo_translate(cr_, x, y); }
void GraphicsContext::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotate(double radians) { cairo_rotate(cr_, radians); }
void GraphicsContext::concat(const AffineTransform& t) {
  auto m = toCairo(t);
  cairo_transform(cr_, &m);
}

void GraphicsContext::setAlpha(double a) { alpha_ = std::clamp(a, 0.0, 1.0); }
void GraphicsContext::setBlendMode(BlendMode mode) { blend_ = mode; }

void GraphicsContext::applyOperator() {
  cairo_operator_t op = CAIRO_OPERATOR_OVER;
  switch (blend_) {
    case BlendMode::normal: op = CAIRO_OPERATOR_OVER; break;
    case BlendMode::multiply: op = CAIRO_OPERATOR_MULTIPLY; break;
    case BlendMode::sourceIn: op = CAIRO_OPERATOR_IN; break;
    case BlendMode::sourceAtop: op = CAIRO_OPERATOR_ATOP; break;
    case BlendMode::copy: op = CAIRO_OPERATOR_SOURCE; break;
    case BlendMode::clear: op = CAIRO_OPERATOR_CLEAR; break;
    case BlendMode::destinationOut: op = CAIRO_OPERATOR_DEST_OUT; break;
  }
  cairo_set_operator(cr_, op);
}

void GraphicsContext::addPath(const Path& p) {
  cairo_new_path(cr_);
  for (auto& e : p.elements()) {
    switch (e.op) {
      case Path::Op::move: cairo_move_to(cr_, e.p[0].x, e.p[0].y); break;
      case Path::Op::line: cairo_line_to(cr_, e.p[0].x, e.p[0].y); break;
      case Path::Op::curve: cairo_curve_to(cr_, e.p[0].x, e.p[0].y, e.p[1].x, e.p[1].y, e.p[2].x, e.p[2].y); break;
      case Path::Op::close: cairo_close_path(cr_); break;
    }
  }
}

void GraphicsContext::fillRect(const Rect& r) { fillPath(Path::rect(r)); }

void GraphicsContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void GraphicsContext::strokeRect(const Rect& r) {
  Path p = Path::rect(r);
  p.setLineWidth(lineWidth_);
  strokePath(p);
}

void GraphicsContext::fillPath(const Path& p) {
  if (maskSurface_) cairo_push_group(cr_);
  addPath(p);
  if (!maskSurface_) applyOperator();
  setSource(cr_, fill_, alpha_);
  cairo_fill(cr_);
  if (maskSurface_) fillThroughMask();
}

void GraphicsContext::strokePath(const Path& p) {
  addPath(p);
  applyOperator();
  setSource(cr_, stroke_, alpha_);
  cairo_set_line_width(cr_, p.lineWidth());
  cairo_stroke(cr_);
}

void GraphicsContext::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr_);
}

void GraphicsContext::clipToPath(const Path& p) {
  addPath(p);
  cairo_clip(cr_);
}

void GraphicsContext::paintBitmap(const Image& image, const AffineTransform& pixelsToUser, double alpha) {
  cairo_surface_t* s = detail::surfaceFromBitmap(*image.bitmap());
  if (!s) return;
  cairo_save(cr_);
  auto m = toCairo(pixelsToUser);
  cairo_transform(cr_, &m);
  cairo_set_source_surface(cr_, s, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), filterFor(quality_));
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
  cairo_clip(cr_);
  applyOperator();
  cairo_paint_with_alpha(cr_, alpha * alpha_);
  cairo_restore(cr_);
  cairo_surface_destroy(s);
}

void GraphicsContext::drawBitmap(const Image& image, const Rect& r) {
  double w = image.pixelWidth(), h = image.pixelHeight();
  paintBitmap(image, AffineTransform{r.width() / w, 0, 0, -r.height() / h, r.minX(), r.maxY()}, 1);
}

void GraphicsContext::clipToMask(const Rect& r, const Image& mask) {
  // cairo clips only to paths: later fills go through the mask instead,
  // until the restore() that matches the save() before this call.
  double w = mask.pixelWidth(), h = mask.pixelHeight();
  cairo_surface_t* s = detail::surfaceFromBitmap(*mask.bitmap());
  if (!s) return;
  clipToRect(r);
  if (maskSurface_) cairo_surface_destroy(maskSurface_);
  maskSurface_ = s;
  cairo_save(cr_);
  auto m = toCairo(AffineTransform{r.width() / w, 0, 0, -r.height() / h, r.minX(), r.maxY()});
  cairo_transform(cr_, &m);
  cairo_get_matrix(cr_, &maskMatrix_);
  cairo_restore(cr_);
  maskDepth_ = saved_.size();
}

void GraphicsContext::fillThroughMask() {
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_save(cr_);
  cairo_set_source(cr_, group);
  cairo_set_matrix(cr_, &maskMatrix_);
  applyOperator();
  cairo_mask_surface(cr_, maskSurface_, 0, 0);
  cairo_restore(cr_);
  cairo_pattern_destroy(group);
}

void GraphicsContext::drawImage(const Image& image, const Rect& r, double alpha) {
  double W = image.pixelWidth(), H = image.pixelHeight();
  auto caps = image.capInsets();
  if (caps.isZero() || image.orientation() != ImageOrientation::up) {
    auto orient = orientationTransform(image.orientation(), W, H);
    Size shown = image.size();
    double dw = shown.width * image.scale(), dh = shown.height * image.scale();
    paintBitmap(image, orient.concat(AffineTransform{r.width() / dw, 0, 0, r.height() / dh, r.minX(), r.minY()}),
                alpha);
    return;
  }
  // Nine pieces: corners fixed, edges stretched one way, middle both.
  double s = image.scale();
  double sx[4] = {0, caps.left * s, W - caps.right * s, W};
  double sy[4] = {0, caps.top * s, H - caps.bottom * s, H};
  double dx[4] = {r.minX(), r.minX() + caps.left, r.maxX() - caps.right, r.maxX()};
  double dy[4] = {r.minY(), r.minY() + caps.top, r.maxY() - caps.bottom, r.maxY()};
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      double sw = sx[i + 1] - sx[i], sh = sy[j + 1] - sy[j], dw = dx[i + 1] - dx[i], dh = dy[j + 1] - dy[j];
      if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) continue;
      cairo_save(cr_);
      cairo_rectangle(cr_, dx[i], dy[j], dw, dh);
      cairo_clip(cr_);
      paintBitmap(image, AffineTransform{dw / sw, 0, 0, dh / sh, dx[i] - sx[i] * dw / sw, dy[j] - sy[j] * dh / sh},
                  alpha);
      cairo_restore(cr_);
    }
}

void GraphicsContext::drawLinearGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point start, Point end) {
  if (colors.empty()) return;
  paintGradient(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), colors, locations);
}

void GraphicsContext::drawRadialGradient(const std::vector<Color>& colors, const std::vector<double>& locations,
                                         Point center, double r0, double r1) {
  if (colors.empty()) return;
  paintGradient(cairo_pattern_create_radial(center.x, center.y, r0, center.x, center.y, r1), colors, locations);
}

// Stops without a location are spread evenly; the pattern is consumed.
void GraphicsContext::paintGradient(cairo_pattern_t* pattern, const std::vector<Color>& colors,
                                    const std::vector<double>& locations) {
  for (size_t i = 0; i < colors.size(); ++i) {
    double at = i < locations.size() ? locations[i]
                                     : (colors.size() == 1 ? 0.0 : static_cast<double>(i) / double(colors.size() - 1));
    const auto& c = colors[i];
    cairo_pattern_add_color_stop_rgba(pattern, at, c.red, c.green, c.blue, c.alpha * alpha_);
  }
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  applyOperator();
  cairo_set_source(cr_, pattern);
  cairo_paint(cr_);
  cairo_pattern_destroy(pattern);
}

void GraphicsContext::drawText(std::string_view text, const Rect& r, const Font& font, const Color& color,
                               TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
  if (text.empty() || r.width() <= 0) return;
  auto metrics = TextMetrics::current();
  double lh = metrics->lineHeight(font);
  int fit = std::max(1, static_cast<int>(std::floor(r.height() / lh + 1e-9)));
  int limit = numberOfLines > 0 ? std::min(numberOfLines, fit) : fit;
  auto lines = metrics->lines(text, font, r.width(), mode, limit);
  double top = r.minY() + (r.height() - lh * double(lines.size())) / 2;
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  PangoFontDescription* desc = pangoFont(font);
  pango_layout_set_font_description(layout, desc);
  applyOperator();
  setSource(cr_, color, alpha_);
  for (size_t i = 0; i < lines.size(); ++i) {
    pango_layout_set_text(layout, lines[i].c_str(), static_cast<int>(lines[i].size()));
    int pw = 0, ph = 0;
    pango_layout_get_size(layout, &pw, &ph);
    double w = double(pw) / PANGO_SCALE, h = double(ph) / PANGO_SCALE;
    double x = alignment == TextAlignment::center ? r.midX() - w / 2
               : alignment == TextAlignment::right ? r.maxX() - w
                                                   : r.minX();
    cairo_move_to(cr_, x, top + lh * double(i) + (lh - h) / 2);
    pango_cairo_show_layout(cr_, layout);
  }
  pango_font_description_free(desc);
  g_object_unref(layout);
}

Ref<Image> GraphicsContext::makeImage() const {
  cairo_surface_flush(surface_);
  return Image::withBitmap(detail::bitmapFromSurface(surface_), scale_);
}

double PangoTextMetrics::advance(std::string_view text, const Font& font) const {
  thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  thread_local cairo_t* cr = cairo_create(surface);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pangoFont(font);
  pango_layout_set_font_description(layout, desc);
  pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
  int w = 0, h = 0;
  pango_layout_get_size(layout, &w, &h);
  pango_font_description_free(desc);
  g_object_unref(layout);
  return double(w) / PANGO_SCALE;
}

double PangoTextMetrics::lineHeight(const Font& font) const { return std::round(1.2 * font.pointSize); }

}  // namespace platform::ui
