#include "platform/ui/gfx/GraphicsContext.h"

#include <pango/pangocairo.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>

#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/detail/CairoBitmap.h"
#include "platform/ui/gfx/detail/ClipBoxes.h"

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


// Drawn pixels kept for the next frames of this thread: a cache of cairo
// surfaces by key, the least recently used dropped past a byte budget.
// Frames draw the same pictures and texts again as a list moves; the
// surfaces are this thread's own, so no other thread ever reads them.
template <class Key, class Hash>
class SurfaceCache {
 public:
  SurfaceCache(std::size_t budgetBytes, std::size_t most) : budget_(budgetBytes), most_(most) {}
  ~SurfaceCache() {
    for (auto& e : order_) release(e);
  }
  SurfaceCache(const SurfaceCache&) = delete;
  SurfaceCache& operator=(const SurfaceCache&) = delete;

  struct Entry {
    Key key;
    cairo_surface_t* surface;
    int x, y;  // where the surface's origin goes, in the entry's own terms
    std::size_t bytes;
    // The same pixels as a pixman image, made when first copied by pixman.
    mutable pixman_image_t* pixman = nullptr;
  };
  // The entry, now the most recent; null when absent.
  // `probe`: the key, or what compares and hashes as it (a text not copied).
  template <class Probe>
  const Entry* find(const Probe& probe) {
    auto it = index_.find(probe);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &*it->second;
  }
  // Takes the surface's reference.
  const Entry* add(Key key, cairo_surface_t* surface, int x, int y) {
    const std::size_t bytes = std::size_t(cairo_image_surface_get_stride(surface)) *
                              std::size_t(cairo_image_surface_get_height(surface));
    if (auto it = index_.find(key); it != index_.end()) drop(it->second);
    while (!order_.empty() && (used_ + bytes > budget_ || order_.size() >= most_)) drop(std::prev(order_.end()));
    order_.push_front(Entry{std::move(key), surface, x, y, bytes});
    index_.emplace(order_.front().key, order_.begin());
    used_ += bytes;
    return &order_.front();
  }
  bool fits(std::size_t bytes) const { return bytes <= budget_ / 4; }

 private:
  static void release(Entry& e) {
    if (e.pixman) pixman_image_unref(e.pixman);
    cairo_surface_destroy(e.surface);
  }
  void drop(typename std::list<Entry>::iterator it) {
    used_ -= it->bytes;
    release(*it);
    index_.erase(it->key);
    order_.erase(it);
  }
  std::size_t budget_, most_, used_ = 0;
  std::list<Entry> order_;
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash, std::equal_to<>> index_;
};

void mixHash(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); }

// A picture's pixels as a cairo surface, by the bitmap they came from (its
// address and a weak reference that tells a reused address from it).
struct PictureKey {
  const platform::Image* bitmap;
  std::weak_ptr<const platform::Image> alive;
  bool operator==(const PictureKey& o) const { return bitmap == o.bitmap; }
};
struct PictureHash {
  std::size_t operator()(const PictureKey& k) const { return std::hash<const void*>()(k.bitmap); }
};

// A reference to the surface of `bitmap`, made once per thread while it is
// kept.
cairo_surface_t* pictureSurface(const Ref<platform::Image>& bitmap) {
  thread_local SurfaceCache<PictureKey, PictureHash> cache(48u << 20, 512);
  PictureKey key{bitmap.get(), bitmap};
  if (const auto* e = cache.find(key)) {
    if (!e->key.alive.expired()) return cairo_surface_reference(e->surface);  // a live bitmap owns its address
  }
  cairo_surface_t* s = detail::surfaceFromBitmap(*bitmap);
  if (!s) return nullptr;
  if (!cache.fits(std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s))))
    return s;
  cache.add(std::move(key), cairo_surface_reference(s), 0, 0);
  return s;
}

// A text drawn once at a scale and a position within the pixel grid, by
// everything that decides its pixels.
// A frame looks a text up by a view of it; only a text drawn anew is copied.
template <class Text>
struct TextFields {
  Text text;
  double width, height, pointSize;
  int weight, alignment, mode, lines;
  float red, green, blue, alpha;
  double xx, yy, fx, fy;
  const void* metrics;
  template <class Other>
  bool operator==(const TextFields<Other>& o) const {
    return std::string_view(text) == std::string_view(o.text) && width == o.width && height == o.height &&
           pointSize == o.pointSize && weight == o.weight && alignment == o.alignment && mode == o.mode &&
           lines == o.lines && red == o.red && green == o.green && blue == o.blue && alpha == o.alpha &&
           xx == o.xx && yy == o.yy && fx == o.fx && fy == o.fy && metrics == o.metrics;
  }
};
using TextKey = TextFields<std::string>;
using TextProbe = TextFields<std::string_view>;
struct TextHash {
  using is_transparent = void;
  template <class Text>
  std::size_t operator()(const TextFields<Text>& k) const {
    std::size_t h = std::hash<std::string_view>()(k.text);
    for (double v : {k.width, k.height, k.pointSize, k.xx, k.yy, k.fx, k.fy}) mixHash(h, std::hash<double>()(v));
    for (int v : {k.weight, k.alignment, k.mode, k.lines}) mixHash(h, std::size_t(v));
    for (float v : {k.red, k.green, k.blue, k.alpha}) mixHash(h, std::hash<float>()(v));
    mixHash(h, std::hash<const void*>()(k.metrics));
    return h;
  }
};

SurfaceCache<TextKey, TextHash>& textCache() {
  thread_local SurfaceCache<TextKey, TextHash> cache(16u << 20, 2048);
  return cache;
}

// What is known of the clip at each depth of GraphicsContext::save(): the
// device pixels it lets through as whole-pixel boxes, or that it is no such
// thing. Kept with the cairo context; a depth's record holds until a clip
// at that depth, and a restore returns to the record of the depth below,
// as cairo returns to its clip.
struct ClipLevel {
  bool known = false;
  bool boxes = false;  // the clip is the union of `list`
  bool inherited = false;  // no clip at this depth yet: the clip of the depth below
  std::vector<pixman_box32_t> list;
};
struct ClipTrack {
  std::vector<ClipLevel> levels{1};
  std::size_t depth = 0;
  ClipLevel& current() { return levels[depth]; }
};
const cairo_user_data_key_t kClipTrackKey{};

ClipTrack& clipTrack(cairo_t* cr) {
  auto* track = static_cast<ClipTrack*>(cairo_get_user_data(cr, &kClipTrackKey));
  if (!track) {
    track = new ClipTrack;
    if (cairo_set_user_data(cr, &kClipTrackKey, track, [](void* p) { delete static_cast<ClipTrack*>(p); }) !=
        CAIRO_STATUS_SUCCESS) {
      delete track;
      static thread_local ClipTrack unknown;
      unknown = ClipTrack{};
      return unknown;
    }
  }
  return *track;
}

// A cairo_save() and the cairo_restore() that matches it.
void enterClipLevel(cairo_t* cr) {
  ClipTrack& track = clipTrack(cr);
  if (track.levels.size() <= track.depth + 1) track.levels.resize(track.depth + 2);
  track.levels[track.depth + 1] = track.levels[track.depth];  // copied into kept room
  ++track.depth;
  track.current().inherited = true;
}
void leaveClipLevel(cairo_t* cr) {
  if (ClipTrack& track = clipTrack(cr); track.depth > 0) --track.depth;
}

// `v` as a whole pixel, as cairo's 24.8 fixed point reads it; false when it
// is none (or too near the rounding to tell).
bool wholePixel(double v, int* out) {
  const double f = v * 256;
  if (!(std::fabs(f) < double(1 << 30))) return false;
  const double r = std::nearbyint(f);
  if (std::fabs(f - r) > 0.25 || std::fmod(r, 256) != 0) return false;
  *out = int(r / 256);
  return true;
}

// The current clip's boxes, asked of cairo once per change (and handed
// down to the depths whose clip it is too).
const ClipLevel& clipBoxes(cairo_t* cr) {
  ClipTrack& track = clipTrack(cr);
  ClipLevel& level = track.current();
  if (level.known) return level;
  level.known = true;
  level.boxes = false;
  level.list.clear();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_rectangle_list_t* rects = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  if (rects->status == CAIRO_STATUS_SUCCESS) {
    level.boxes = true;
    for (int i = 0; i < rects->num_rectangles && level.boxes; ++i) {
      const cairo_rectangle_t& r = rects->rectangles[i];
      int x0, y0, x1, y1;
      level.boxes = wholePixel(r.x, &x0) && wholePixel(r.y, &y0) && wholePixel(r.x + r.width, &x1) &&
                    wholePixel(r.y + r.height, &y1);
      if (level.boxes && x1 > x0 && y1 > y0) level.list.push_back({x0, y0, x1, y1});
    }
    if (!level.boxes) level.list.clear();
  }
  cairo_rectangle_list_destroy(rects);
  for (std::size_t d = track.depth; d > 0 && track.levels[d].inherited; --d) {
    ClipLevel& below = track.levels[d - 1];
    const bool inherited = below.inherited;
    below = level;  // copied into kept room
    below.inherited = inherited;
  }
  return level;
}

// A clip to the rectangle `r` (user space), before cairo takes it: the
// boxes cut to it where it lies on whole device pixels; asked again
// otherwise.
void noteRectangleClip(cairo_t* cr, const Rect& r) {
  ClipLevel& level = clipTrack(cr).current();
  if (!level.known) clipBoxes(cr);  // the clip it cuts, asked once for the depths that share it
  level.inherited = false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  int x0, y0, x1, y1;
  if (!level.known || !level.boxes || m.xy != 0 || m.yx != 0 ||
      !wholePixel(m.xx * r.minX() + m.x0, &x0) || !wholePixel(m.xx * r.maxX() + m.x0, &x1) ||
      !wholePixel(m.yy * r.minY() + m.y0, &y0) || !wholePixel(m.yy * r.maxY() + m.y0, &y1)) {
    level.known = false;
    return;
  }
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  std::size_t kept = 0;
  for (const pixman_box32_t& b : level.list) {
    const pixman_box32_t cut{std::max(b.x1, x0), std::max(b.y1, y0), std::min(b.x2, x1), std::min(b.y2, y1)};
    if (cut.x2 > cut.x1 && cut.y2 > cut.y1) level.list[kept++] = cut;
  }
  level.list.resize(kept);
}

const cairo_user_data_key_t kTargetPixmanKey{};

// The canvas's pixels as a pixman image, made once per surface; null for a
// surface pixman cannot be given.
pixman_image_t* targetPixman(cairo_surface_t* target) {
  if (auto* image = static_cast<pixman_image_t*>(cairo_surface_get_user_data(target, &kTargetPixmanKey))) return image;
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
  const cairo_format_t format = cairo_image_surface_get_format(target);
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return nullptr;
  auto* data = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(target));
  if (!data) return nullptr;
  pixman_image_t* image = pixman_image_create_bits(
      format == CAIRO_FORMAT_ARGB32 ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, cairo_image_surface_get_width(target),
      cairo_image_surface_get_height(target), data, cairo_image_surface_get_stride(target));
  if (!image) return nullptr;
  if (cairo_surface_set_user_data(target, &kTargetPixmanKey, image,
                                  [](void* p) { pixman_image_unref(static_cast<pixman_image_t*>(p)); }) !=
      CAIRO_STATUS_SUCCESS) {
    pixman_image_unref(image);
    return nullptr;
  }
  return image;
}

// A kept surface over what is drawn at device position (x, y), by pixman
// within the clip's boxes: what cairo_paint does with it, without the
// images cairo makes for each composite. False when the context draws
// into a group or its clip is no set of whole-pixel boxes.
// The canvas pixman draws into and the clip's boxes, when a kept surface
// can be copied onto the context's target that way.
struct KeptTarget {
  cairo_surface_t* surface = nullptr;
  pixman_image_t* canvas = nullptr;
  const ClipLevel* clip = nullptr;
};
KeptTarget keptTarget(cairo_t* cr) {
  cairo_surface_t* target = cairo_get_target(cr);
  if (cairo_get_group_target(cr) != target || cairo_status(cr) != CAIRO_STATUS_SUCCESS) return {};
  double dx = 0, dy = 0, sx = 1, sy = 1;
  cairo_surface_get_device_offset(target, &dx, &dy);
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (dx != 0 || dy != 0 || sx != 1 || sy != 1) return {};
  const ClipLevel& clip = clipBoxes(cr);
  if (!clip.boxes) return {};
  pixman_image_t* canvas = targetPixman(target);
  if (!canvas) return {};
  return {target, canvas, &clip};
}

template <class Entry>
bool copyKept(cairo_t* cr, const Entry& kept, int x, int y) {
  const KeptTarget to = keptTarget(cr);
  if (!to.canvas) return false;
  cairo_surface_t* target = to.surface;
  pixman_image_t* canvas = to.canvas;
  const ClipLevel& clip = *to.clip;
  if (!kept.pixman) {
    kept.pixman = pixman_image_create_bits(
        PIXMAN_a8r8g8b8, cairo_image_surface_get_width(kept.surface), cairo_image_surface_get_height(kept.surface),
        reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(kept.surface)),
        cairo_image_surface_get_stride(kept.surface));
    if (!kept.pixman) return false;
  }
  const int w = cairo_image_surface_get_width(kept.surface), h = cairo_image_surface_get_height(kept.surface);
  const int cw = cairo_image_surface_get_width(target), ch = cairo_image_surface_get_height(target);
  cairo_surface_flush(target);
  for (const pixman_box32_t& b : clip.list) {
    const int x0 = std::max({b.x1, x, 0}), y0 = std::max({b.y1, y, 0});
    const int x1 = std::min({b.x2, x + w, cw}), y1 = std::min({b.y2, y + h, ch});
    if (x1 <= x0 || y1 <= y0) continue;
    pixman_image_composite32(PIXMAN_OP_OVER, kept.pixman, nullptr, canvas, x0 - x, y0 - y, 0, 0, x0, y0, x1 - x0,
                             y1 - y0);
    cairo_surface_mark_dirty_rectangle(target, x0, y0, x1 - x0, y1 - y0);
  }
  return true;
}

// A picture at its own pixel size on whole device pixels over what is
// drawn: what cairo does with it there (a copy, no sampling), by pixman.
// A scaled picture is left to cairo, whose samples follow the area drawn.
bool copyUnscaled(cairo_t* cr, const Image& image, const AffineTransform& pixelsToUser) {
  const cairo_matrix_t user = toCairo(pixelsToUser);
  cairo_matrix_t ctm, device;
  cairo_get_matrix(cr, &ctm);
  cairo_matrix_multiply(&device, &user, &ctm);
  if (device.xx != 1 || device.yy != 1 || device.xy != 0 || device.yx != 0) return false;
  int x0, y0;
  if (!wholePixel(device.x0, &x0) || !wholePixel(device.y0, &y0) || !keptTarget(cr).canvas) return false;
  const Ref<platform::Image>& bitmap = image.bitmap();
  if (!bitmap) return false;
  struct Picture {
    cairo_surface_t* surface;
    mutable pixman_image_t* pixman = nullptr;
  } picture{pictureSurface(bitmap)};
  if (!picture.surface) return false;
  const bool copied = copyKept(cr, picture, x0, y0);
  if (picture.pixman) pixman_image_unref(picture.pixman);
  cairo_surface_destroy(picture.surface);
  return copied;
}

}  // namespace

namespace detail {
void clipChanged(cairo_t* cr) {
  ClipLevel& level = clipTrack(cr).current();
  level.known = false;
  level.inherited = false;
}
}  // namespace detail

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
  enterClipLevel(cr_);
}

void GraphicsContext::restore() {
  if (saved_.empty()) return;
  cairo_restore(cr_);
  leaveClipLevel(cr_);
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

void GraphicsContext::fillRect(const Rect& r) {
  if (maskSurface_) {
    fillPath(Path::rect(r));
    return;
  }
  // The same outline as Path::rect, without a path of our own each time.
  cairo_new_path(cr_);
  cairo_move_to(cr_, r.minX(), r.minY());
  cairo_line_to(cr_, r.maxX(), r.minY());
  cairo_line_to(cr_, r.maxX(), r.maxY());
  cairo_line_to(cr_, r.minX(), r.maxY());
  cairo_close_path(cr_);
  applyOperator();
  setSource(cr_, fill_, alpha_);
  cairo_fill(cr_);
}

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
  noteRectangleClip(cr_, r);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr_);
}

void GraphicsContext::clipToPath(const Path& p) {
  detail::clipChanged(cr_);
  addPath(p);
  cairo_clip(cr_);
}

void GraphicsContext::paintBitmap(const Image& image, const AffineTransform& pixelsToUser, double alpha) {
  if (!maskSurface_ && blend_ == BlendMode::normal && alpha * alpha_ == 1 &&
      copyUnscaled(cr_, image, pixelsToUser))
    return;
  cairo_surface_t* s = pictureSurface(image.bitmap());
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
      enterClipLevel(cr_);
      noteRectangleClip(cr_, Rect::make(dx[i], dy[j], dw, dh));
      cairo_new_path(cr_);
      cairo_rectangle(cr_, dx[i], dy[j], dw, dh);
      cairo_clip(cr_);
      paintBitmap(image, AffineTransform{dw / sw, 0, 0, dh / sh, dx[i] - sx[i] * dw / sw, dy[j] - sy[j] * dh / sh},
                  alpha);
      cairo_restore(cr_);
      leaveClipLevel(cr_);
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

namespace {

// The lines of a text laid out in a rectangle: where each is drawn from
// (user space) and the union of their inks.
struct TextLines {
  std::vector<std::string> lines;
  std::vector<Point> origins;
  Rect ink;
};

TextLines layOutText(PangoLayout* layout, std::string_view text, const Rect& r, const Font& font,
                     TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
  TextLines out;
  auto metrics = TextMetrics::current();
  double lh = metrics->lineHeight(font);
  int fit = std::max(1, static_cast<int>(std::floor(r.height() / lh + 1e-9)));
  int limit = numberOfLines > 0 ? std::min(numberOfLines, fit) : fit;
  out.lines = metrics->lines(text, font, r.width(), mode, limit);
  double top = r.minY() + (r.height() - lh * double(out.lines.size())) / 2;
  bool first = true;
  for (size_t i = 0; i < out.lines.size(); ++i) {
    pango_layout_set_text(layout, out.lines[i].c_str(), static_cast<int>(out.lines[i].size()));
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout, &ink, &logical);
    double w = double(logical.width) / PANGO_SCALE, h = double(logical.height) / PANGO_SCALE;
    double x = alignment == TextAlignment::center ? r.midX() - w / 2
               : alignment == TextAlignment::right ? r.maxX() - w
                                                   : r.minX();
    Point origin{x, top + lh * double(i) + (lh - h) / 2};
    out.origins.push_back(origin);
    if (ink.width > 0 && ink.height > 0) {
      Rect drawn = Rect::make(origin.x + double(ink.x) / PANGO_SCALE, origin.y + double(ink.y) / PANGO_SCALE,
                              double(ink.width) / PANGO_SCALE, double(ink.height) / PANGO_SCALE);
      out.ink = first ? drawn : out.ink.unionWith(drawn);
      first = false;
    }
  }
  return out;
}

void showLines(cairo_t* cr, PangoLayout* layout, const TextLines& laid) {
  for (size_t i = 0; i < laid.lines.size(); ++i) {
    pango_layout_set_text(layout, laid.lines[i].c_str(), static_cast<int>(laid.lines[i].size()));
    cairo_move_to(cr, laid.origins[i].x, laid.origins[i].y);
    pango_cairo_show_layout(cr, layout);
  }
}

}  // namespace

namespace {

// A kept text's pixels at device position (x, y), over what is drawn.
template <class Entry>
void paintKeptText(cairo_t* cr, const Entry& kept, double x, double y) {
  constexpr double kFar = double(1 << 30);
  if (std::fabs(x) < kFar && std::fabs(y) < kFar && copyKept(cr, kept, int(x), int(y))) return;
  cairo_surface_t* surface = kept.surface;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_source_surface(cr, surface, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void GraphicsContext::drawText(std::string_view text, const Rect& r, const Font& font, const Color& color,
                               TextAlignment alignment, LineBreakMode mode, int numberOfLines) {
  if (text.empty() || r.width() <= 0) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // An upright, unmasked text over the usual blend is drawn once into a
  // surface of its own and copied at the same place within the pixel grid
  // (glyphs land on whole pixels of the device, so the copy is the same
  // pixels); anything else is drawn in place.
  const bool cached = !maskSurface_ && blend_ == BlendMode::normal && m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
  const double ox = m.xx * r.minX() + m.x0, oy = m.yy * r.minY() + m.y0;
  const double bx = std::floor(ox), by = std::floor(oy);
  auto& cache = textCache();
  TextProbe key{};
  if (cached) {
    const Color shown = color.withAlpha(color.alpha * float(alpha_));
    key = TextProbe{text, r.width(), r.height(), font.pointSize, int(font.weight), int(alignment), int(mode),
                    numberOfLines, shown.red, shown.green, shown.blue, shown.alpha, m.xx, m.yy,
                    std::round((ox - bx) * 256) / 256, std::round((oy - by) * 256) / 256,
                    TextMetrics::current().get()};
    if (const auto* e = cache.find(key)) {
      paintKeptText(cr_, *e, bx + e->x, by + e->y);
      return;
    }
  }
  PangoLayout* layout = pango_cairo_create_layout(cr_);
  PangoFontDescription* desc = pangoFont(font);
  pango_layout_set_font_description(layout, desc);
  const TextLines laid = layOutText(layout, text, r, font, alignment, mode, numberOfLines);
  bool drawn = false;
  if (cached && laid.ink.width() > 0 && laid.ink.height() > 0) {
    // The inks in device pixels, a pixel of antialiasing around them.
    const int x0 = int(std::floor(m.xx * laid.ink.minX() + m.x0 - bx)) - 1;
    const int y0 = int(std::floor(m.yy * laid.ink.minY() + m.y0 - by)) - 1;
    const int x1 = int(std::ceil(m.xx * laid.ink.maxX() + m.x0 - bx)) + 1;
    const int y1 = int(std::ceil(m.yy * laid.ink.maxY() + m.y0 - by)) + 1;
    const std::size_t bytes = std::size_t(x1 - x0) * std::size_t(y1 - y0) * 4;
    if (x1 > x0 && y1 > y0 && x1 - x0 <= kMaxSide && y1 - y0 <= kMaxSide && cache.fits(bytes)) {
      cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0);
      cairo_t* own = cairo_create(s);
      if (cairo_status(own) == CAIRO_STATUS_SUCCESS) {
        cairo_matrix_t shifted = m;
        shifted.x0 = m.x0 - bx - x0;
        shifted.y0 = m.y0 - by - y0;
        cairo_set_matrix(own, &shifted);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_get_font_options(cr_, options);
        cairo_set_font_options(own, options);
        cairo_font_options_destroy(options);
        PangoLayout* ownLayout = pango_cairo_create_layout(own);
        pango_layout_set_font_description(ownLayout, desc);
        setSource(own, color, alpha_);
        showLines(own, ownLayout, laid);
        g_object_unref(ownLayout);
        cairo_surface_flush(s);
        const auto* e = cache.add(TextKey{std::string(key.text), key.width, key.height, key.pointSize, key.weight,
                                           key.alignment, key.mode, key.lines, key.red, key.green, key.blue,
                                           key.alpha, key.xx, key.yy, key.fx, key.fy, key.metrics},
                                   cairo_surface_reference(s), x0, y0);
        paintKeptText(cr_, *e, bx + e->x, by + e->y);
        drawn = true;
      }
      cairo_destroy(own);
      cairo_surface_destroy(s);
    }
  }
  if (!drawn) {
    applyOperator();
    setSource(cr_, color, alpha_);
    showLines(cr_, layout, laid);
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
