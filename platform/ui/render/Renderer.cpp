/*
 * Draws layer trees with cairo, whole into bitmaps or in parts onto the live screen, and writes
 * view trees out as text. The bitmap calls lay out and display a tree with prepareTree() before
 * renderLayer() walks it; renderLayer() and drawLayerBody() then call each other down the tree.
 * drawScreen() prepares nothing and draws the trees as they stand: it clips to the damaged areas
 * and sets the thread's cullAreas, which renderLayer() reads to skip layers. That skipping relies
 * on drawnExtent(), which has to cover what a layer itself draws, or parts go missing from the
 * screen.
 */
#include "platform/ui/render/Renderer.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <numbers>

#include "platform/FileManager.h"
#include "platform/ui/alert/StatusBarOverlay.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/StatusBarClock.h"
#include "platform/ui/controller/Rotation.h"
#include "platform/ui/controls/Keyboard.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/core/TextMetrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "platform/ui/gfx/ImageBlur.h"
#include "platform/ui/gfx/detail/ClipBoxes.h"
#include "platform/ui/controls/ActivityIndicatorView.h"
#include "platform/ui/controls/BarFrost.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/NavigationBar.h"
#include "platform/ui/controls/NumberBadge.h"
#include "platform/ui/controls/PageControl.h"
#include "platform/ui/controls/SearchBar.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/render/ScreenDrawing.h"
#include "platform/ui/view/ExternalScreen.h"
#include "platform/ui/view/Window.h"

namespace platform::ui {

namespace {

// The resize and aspect modes scale the image; the others keep its size in points and pin it to an
// edge, a corner or the centre, so the result may reach past the bounds. drawnExtent() asks for
// the same rectangle, which keeps culling in step with drawing.
Rect contentsRect(const Layer& layer, const Image& image) {
  Rect b = layer.bounds();
  Size s = image.size();
  auto at = [&](double x, double y) { return Rect::make(x, y, s.width, s.height); };
  switch (layer.contentsGravity()) {
    case ContentsGravity::resize: return b;
    case ContentsGravity::resizeAspect:
    case ContentsGravity::resizeAspectFill: {
      // An empty image would divide by zero below.
      if (s.width <= 0 || s.height <= 0) return b;
      double fx = b.width() / s.width, fy = b.height() / s.height;
      double f = layer.contentsGravity() == ContentsGravity::resizeAspect ? std::min(fx, fy) : std::max(fx, fy);
      double w = s.width * f, h = s.height * f;
      return Rect::make(b.midX() - w / 2, b.midY() - h / 2, w, h);
    }
    // A 20 x 10 image in bounds of 100 x 50 at the origin lies at (40, 20); one larger than the
    // bounds spills evenly over both sides.
    case ContentsGravity::center: return at(b.midX() - s.width / 2, b.midY() - s.height / 2);
    case ContentsGravity::top: return at(b.midX() - s.width / 2, b.minY());
    case ContentsGravity::bottom: return at(b.midX() - s.width / 2, b.maxY() - s.height);
    case ContentsGravity::left: return at(b.minX(), b.midY() - s.height / 2);
    case ContentsGravity::right: return at(b.maxX() - s.width, b.midY() - s.height / 2);
    case ContentsGravity::topLeft: return at(b.minX(), b.minY());
    case ContentsGravity::topRight: return at(b.maxX() - s.width, b.minY());
    case ContentsGravity::bottomLeft: return at(b.minX(), b.maxY() - s.height);
    case ContentsGravity::bottomRight: return at(b.maxX() - s.width, b.maxY() - s.height);
  }
  // Reached only by a value outside the enumeration, which is then stretched like resize.
  return b;
}

// While the live window draws damaged areas: those areas in device pixels;
// layers drawing nowhere near them are skipped.
thread_local const std::vector<Rect>* cullAreas = nullptr;

// Sets the thread's cull areas for a scope and puts the former ones back at its end, so a drawing
// inside another does not disturb the outer one. Only the pointer is kept: the vector has to
// outlive the scope.
class CullScope {
 public:
  explicit CullScope(const std::vector<Rect>* areas) : saved_(cullAreas) { cullAreas = areas; }
  ~CullScope() { cullAreas = saved_; }
  CullScope(const CullScope&) = delete;
  CullScope& operator=(const CullScope&) = delete;

 private:
  const std::vector<Rect>* saved_;
};

// Uses cairo's matrix as it is at the call, so it must run while the space of `r` is the current
// one.
Rect toDevice(cairo_t* cr, const Rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return AffineTransform{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.applyToRect(r);
}

// Whether `r` (user space) reaches any area being drawn.
bool reachesCullAreas(cairo_t* cr, const Rect& r) {
  // Without cull areas a whole picture is being drawn, and everything counts as reached.
  if (!cullAreas) return true;
  // Written as a negated test so that a size that is not a number fails as well.
  if (!(r.width() > 0 && r.height() > 0)) return false;
  // The comparisons below are strict: a box that ends at x 100 does not reach an area that starts
  // at 100.
  Rect d = toDevice(cr, r);
  for (const Rect& a : *cullAreas)
    if (d.minX() < a.maxX() && a.minX() < d.maxX() && d.minY() < a.maxY() && a.minY() < d.maxY()) return true;
  return false;
}

// The radius shrinks with the inset, which keeps the inner outline parallel to the outer one:
// radius 8 at inset 1 becomes 7. An inset as large as the radius or larger gives square corners.
Path outline(const Layer& layer, double inset) {
  Rect r = layer.bounds().insetBy(inset, inset);
  double radius = std::max(0.0, layer.cornerRadius() - inset);
  return radius > 0 ? Path::roundedRect(r, radius) : Path::rect(r);
}

// Layout comes before display because it can still move and resize the layers that are then
// displayed. Hidden layers are visited too, and masks need a step of their own as they are held
// apart from the sublayers.
void prepareTree(View& view) {
  view.layoutIfNeeded();
  // A std::function, because the lambda has to call itself by name.
  std::function<void(Layer&)> display = [&](Layer& l) {
    l.displayIfNeeded();
    for (auto& s : l.sublayers()) display(*s);
    if (l.mask()) display(*l.mask());
  };
  display(view.layer());
}

// Declared ahead because dumpView() and dumpLayer() call each other.
void dumpLayer(const Layer& layer, const std::map<const Layer*, const View*>& views, int depth, std::string& out);

// The status-bar message: an opaque dark line over the whole bar (the
// bar's own texts do not show through it), its sign before the text (a
// spinner for an ordinary message unless hidden, a check mark for a
// finish, a cross for an error).
void drawStatusBarMessage(GraphicsContext& c, const Rect& bar) {
  auto& overlay = StatusBarOverlay::shared();
  const auto& message = overlay.current();
  if (!message) return;
  c.setFillColor(Color::white(0.08f));
  c.fillRect(bar);
  Font font = Font::boldSystemFont(12);
  // A long text is held to the bar's width less 60 points, so the sign still fits beside it.
  double textWidth = std::min(TextMetrics::current()->width(message->text, font), bar.width() - 60);
  bool sign = message->kind != StatusBarOverlay::Kind::message || !overlay.hidesActivity();
  double signWidth = sign ? 16 : 0;
  // Sign and text are centred as one block on a whole point: in a bar 320 wide, a text of 100 with
  // its sign of 16 starts at 102, the text itself at 118.
  double x = std::round(bar.midX() - (textWidth + signWidth) / 2);
  Color ink = Color::whiteColor();
  if (sign) {
    Rect s = Rect::make(x, bar.midY() - 5, 10, 10);
    Path mark;
    switch (message->kind) {
      case StatusBarOverlay::Kind::finish:
        mark.moveTo({s.minX(), s.midY()});
        mark.lineTo({s.minX() + 4, s.maxY()});
        mark.lineTo({s.maxX(), s.minY()});
        break;
      case StatusBarOverlay::Kind::error:
        mark.moveTo({s.minX(), s.minY()});
        mark.lineTo({s.maxX(), s.maxY()});
        mark.moveTo({s.maxX(), s.minY()});
        mark.lineTo({s.minX(), s.maxY()});
        break;
      case StatusBarOverlay::Kind::message:
        // Three quarters of a circle; the open quarter lets a still picture read as a spinner.
        mark.addArc({s.midX(), s.midY()}, 4.5, 0, 1.5 * std::numbers::pi);
        break;
    }
    mark.setLineWidth(1.6);
    c.setStrokeColor(message->kind == StatusBarOverlay::Kind::error ? Color::rgb(1, 0.35f, 0.3f) : ink);
    c.strokePath(mark);
  }
  c.drawText(message->text, Rect::make(x + signWidth, bar.minY(), textWidth + 1, bar.height()), font, ink,
             TextAlignment::left);
}

// Writes the view's own line and then walks its layer's sublayers instead of its subviews. The
// output thus follows the drawing order, and layers without a view appear in their place among the
// views.
void dumpView(const View& view, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += view.className() + " frame=" + toString(view.frame());
  std::vector<std::string> attrs;
  view.describeAttributes(attrs);
  for (auto& a : attrs) out += " " + a;
  out += "\n";
  std::map<const Layer*, const View*> byLayer;
  for (auto& s : view.subviews()) byLayer[s->layerRef().get()] = s.get();
  for (auto& sub : view.layer().sublayers()) dumpLayer(*sub, byLayer, depth + 1, out);
}

// A layer found in `views` is handed back to dumpView() and written as a view. Any other gets a
// line marked with "~", with its attributes added only where they are set or differ from the plain
// state.
void dumpLayer(const Layer& layer, const std::map<const Layer*, const View*>& views, int depth, std::string& out) {
  if (auto it = views.find(&layer); it != views.end()) {
    dumpView(*it->second, depth, out);
    return;
  }
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += "~" + layer.typeName() + " frame=" + toString(layer.frame());
  if (layer.backgroundColor()) out += " bg=" + layer.backgroundColor()->description();
  if (layer.opacity() != 1) out += " opacity=" + formatNumber(layer.opacity());
  if (layer.isHidden()) out += " hidden";
  if (!layer.name().empty()) out += " name=\"" + layer.name() + "\"";
  out += "\n";
  // The map passed on is empty, so below a plain layer the descendants are written as plain layers
  // too.
  for (auto& sub : layer.sublayers()) dumpLayer(*sub, {}, depth + 1, out);
}

// The on-screen keyboard while it is up: a plain grid of letter keys over
// the frame the toolkit reports, light or dark as the edited field asked.
void drawKeyboard(GraphicsContext& c, const Rect& k) {
  const bool dark = Keyboard::isDark();
  const Color ground = dark ? Color::rgb(0.16f, 0.16f, 0.17f) : Color::rgb(0.82f, 0.84f, 0.86f);
  const Color plain = dark ? Color::rgb(0.35f, 0.35f, 0.37f) : Color::whiteColor();
  const Color special = dark ? Color::rgb(0.24f, 0.24f, 0.26f) : Color::rgb(0.67f, 0.70f, 0.74f);
  const Color ink = dark ? Color::whiteColor() : Color::black();
  c.setFillColor(ground);
  c.fillRect(k);
  const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // Ten keys with eleven gaps fill the width, four rows with five gaps the height: a keyboard of
  // 320 x 216 gets keys 25.4 wide and 46.5 high.
  double gap = 6, rowHeight = (k.height() - 5 * gap) / 4, keyWidth = (k.width() - 11 * gap) / 10;
  Font letter = Font::systemFont(std::min(22.0, std::round(rowHeight * 0.5)));
  Font word = Font::systemFont(std::min(15.0, std::round(rowHeight * 0.35)));
  auto key = [&](Rect r, std::string_view label, bool isSpecial) {
    c.setFillColor(isSpecial ? special : plain);
    c.fillPath(Path::roundedRect(r, 5));
    // The size counts bytes: "space" and "return" take the small font, single letters and "123"
    // the large one. A label beginning with byte E2, as the two arrow-like signs do in UTF-8,
    // stays large whatever its length.
    c.drawText(label, r, label.size() > 3 && label[0] != '\xE2' ? word : letter, ink, TextAlignment::center);
  };
  for (int row = 0; row < 3; ++row) {
    std::string_view letters = rows[row];
    double y = k.minY() + gap + row * (rowHeight + gap);
    // Each row is centred by its own width, which indents the shorter ones: at 320 points the nine
    // keys of the second row take 276.6 and start at 21.7.
    double width = double(letters.size()) * keyWidth + double(letters.size() - 1) * gap;
    double x = k.midX() - width / 2;
    for (size_t i = 0; i < letters.size(); ++i)
      key(Rect::make(x + double(i) * (keyWidth + gap), y, keyWidth, rowHeight), letters.substr(i, 1), false);
    if (row == 2) {
      // The two side keys share what the seven letters leave. At 320 points the letters start at
      // 53.1; less a gap on either side of the key, 41.1 remains.
      double side = (x - k.minX()) - 2 * gap;
      key(Rect::make(k.minX() + gap, y, side, rowHeight), "\u21E7", true);
      key(Rect::make(x + width + gap, y, side, rowHeight), "\u232B", true);
    }
  }
  double y = k.minY() + gap + 3 * (rowHeight + gap);
  // Three keys and four gaps make the last row: at 320 points the outer keys are 56.8 wide and the
  // space key takes the other 182.4.
  double side = 2 * keyWidth + gap;
  key(Rect::make(k.minX() + gap, y, side, rowHeight), "123", true);
  key(Rect::make(k.minX() + 2 * gap + side, y, k.width() - 4 * gap - 2 * side, rowHeight), "space", false);
  key(Rect::make(k.maxX() - gap - side, y, side, rowHeight), "return", true);
}

// What a layer draws in its own space: background, contents, its own and
// its delegate's drawing, sublayers, border (its own parts only when `own`).
void drawLayerBody(GraphicsContext& context, const Layer& layer, bool own = true) {
  Rect b = layer.bounds();
  if (own) {
    // The order of these steps is the stacking: contents cover the background, the delegate's look
    // covers both, and the drawn content lies over all of them.
    if (auto bg = layer.backgroundColor()) {
      context.setFillColor(*bg);
      if (layer.cornerRadius() > 0) context.fillPath(outline(layer, 0));
      else context.fillRect(b);
    }
    if (auto& contents = layer.contents()) context.drawImage(*contents, contentsRect(layer, *contents));
    layer.drawOwnContent(context);
    if (auto* delegate = layer.delegate()) delegate->drawDefaultLook(layer, context);
    if (auto& drawn = layer.drawnContent()) context.drawImage(*drawn, b);
  }
  // Visited even when `own` is false: a sublayer may reach beyond this layer's extent, and
  // renderLayer() tests each one for itself.
  for (auto& sub : layer.sublayers()) Renderer::renderLayer(context, *sub);
  // Stroked after the sublayers, so the border covers them. A stroke is centred on its path; the
  // inset of half the width puts its outer edge on the bounds.
  if (own && layer.borderWidth() > 0) {
    Path border = outline(layer, layer.borderWidth() / 2);
    border.setLineWidth(layer.borderWidth());
    context.setStrokeColor(layer.borderColor());
    context.strokePath(border);
  }
}

// The shadow under a layer, in the layer's space: the shape (the shadow
// path, else the alpha of the layer's own drawing within its bounds) in the
// shadow colour, blurred in a bitmap at the context's scale, then moved.
void drawLayerShadow(GraphicsContext& context, const Layer& layer) {
  // A shadow path needs a single fill. Without one the layer and its whole subtree are drawn a
  // second time to get the silhouette, so a path is much the cheaper way for a deep tree.
  const auto& path = layer.shadowPath();
  const Rect shape = path ? path->bounds() : layer.bounds();
  if (shape.width() <= 0 || shape.height() <= 0) return;
  const double sigma = layer.shadowRadius() / 2;
  // A blur has all but faded out after three sigma, and one more point takes up the rest: a shadow
  // radius of 8 gives sigma 4 and a margin of 13. drawnExtent() works out the same margin; change
  // both together, or shadow edges are culled.
  const double margin = std::ceil(3 * sigma) + 1;
  const Rect area = shape.insetBy(-margin, -margin);
  auto bitmap = GraphicsContext::imageContext(area.size, false, context.scale());
  if (!bitmap) return;
  // The cull areas are device pixels of the outer target. Compared with this bitmap's matrix they
  // would drop the wrong layers from the silhouette.
  CullScope whole(nullptr);  // the silhouette is drawn whole, in its own bitmap
  bitmap->translate(-area.minX(), -area.minY());
  Color color = layer.shadowColor();
  color = color.withAlpha(color.alpha * layer.shadowOpacity());
  bitmap->setFillColor(color);
  if (path) {
    bitmap->fillPath(*path);
  } else {
    // The body sets fill colours of its own; the fill further down relies on restore() bringing
    // back the shadow colour set above.
    bitmap->save();
    bitmap->clipToRect(layer.bounds());
    drawLayerBody(*bitmap, layer);
    bitmap->restore();
    // With sourceIn the fill keeps only the alpha of what was drawn and replaces its colours, so a
    // half-transparent part casts a shadow half as strong.
    bitmap->setBlendMode(BlendMode::sourceIn);
    bitmap->fillRect(area);
  }
  Ref<Image> silhouette = bitmap->makeImage();
  if (sigma > 0) silhouette = blurredImage(silhouette, sigma, Color::clear(), 1);
  if (!silhouette) return;
  const Size offset = layer.shadowOffset();
  // The offset is applied only here, to the finished picture, so it needs no room in the bitmap.
  context.drawImage(*silhouette, area.offsetBy(offset.width, offset.height));
}

// A translucent bar frosts what lies beneath it: the pixels drawn so far
// under its bounds (and a margin the blur reaches across) are blurred and
// drawn back in its place before its own fill. Worked at a quarter of the
// resolution, which the blur hides: a bar costs a small bitmap, no more.
void frostBeneath(GraphicsContext& context, const Layer& layer, double radius) {
  cairo_t* cr = context.cairo();
  // Within a group this is the group's own surface, so the frost samples what was drawn since that
  // group began.
  cairo_surface_t* target = cairo_get_group_target(cr);
  // The pixels are read from memory, which only an image surface offers; on another target the bar
  // goes without frost.
  if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return;
  // Cairo may hold back drawing; it has to be flushed before the pixels are read directly.
  cairo_surface_flush(target);
  double offsetX = 0, offsetY = 0;
  // A group's surface may cover only the clipped part of the target and then carries an offset.
  // Adding it turns device coordinates into this surface's pixels, and subtracting it at the end
  // turns them back.
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  const Rect bar = toDevice(cr, layer.bounds());
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // The length of the matrix's first column is its scale, which turns the radius into pixels:
  // radius 10 under a scale of 2 gives sigma 20 and a reach of 60. The lower limit keeps a
  // collapsed matrix from giving a sigma of zero.
  const double sigma = radius * std::max(std::hypot(m.xx, m.yx), 1e-6);
  const double reach = std::ceil(3 * sigma);
  // In the target's pixels.
  const Rect surface = Rect::make(0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
  const Rect sample = bar.offsetBy(offsetX, offsetY).insetBy(-reach, -reach).intersection(surface);
  // A bar outside the target, or one with less than a pixel on it, has nothing to sample.
  if (!(sample.width() >= 1 && sample.height() >= 1)) return;
  constexpr int kStep = 4;
  const int x0 = int(std::floor(sample.minX())), y0 = int(std::floor(sample.minY()));
  const int w = int(std::ceil(sample.maxX())) - x0, h = int(std::ceil(sample.maxY())) - y0;
  // Rounded up so that a partial last block is kept: 641 pixels make 161 blocks, the last
  // averaging a single column.
  const int sw = std::max(1, (w + kStep - 1) / kStep), sh = std::max(1, (h + kStep - 1) / kStep);
  // Each kStep x kStep block of the target's pixels (read as they lie in
  // memory) averaged into one.
  const cairo_format_t format = cairo_image_surface_get_format(target);
  // Both formats store a pixel in one 32-bit word, which the loop below depends on.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return;
  const unsigned char* source = cairo_image_surface_get_data(target);
  const int sourceStride = cairo_image_surface_get_stride(target);
  if (!source) return;
  // This thread's buffer and small surface, kept from frame to frame: a bar
  // frosted every frame samples the same size each time.
  thread_local std::vector<std::uint32_t> pixels;
  // assign() also clears what the last frame left, and allocates only when the bar has outgrown
  // the buffer.
  pixels.assign(size_t(sw) * size_t(sh), 0);
  for (int by = 0; by < sh; ++by) {
    for (int bx = 0; bx < sw; ++bx) {
      std::uint32_t sum[4] = {0, 0, 0, 0};
      std::uint32_t count = 0;
      for (int y = y0 + by * kStep; y < std::min(y0 + (by + 1) * kStep, y0 + h); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(source + size_t(y) * size_t(sourceStride));
        for (int x = x0 + bx * kStep; x < std::min(x0 + (bx + 1) * kStep, x0 + w); ++x) {
          std::uint32_t v = row[x];
          // Cairo leaves the top byte of an RGB24 pixel undefined, so it is made opaque before it
          // enters the average.
          if (format == CAIRO_FORMAT_RGB24) v |= 0xff000000u;
          // The channels can be summed as they are because cairo's colours are premultiplied by
          // alpha. A block has at most 16 pixels, so a sum stays within 4080.
          for (int k = 0; k < 4; ++k) sum[k] += (v >> (8 * k)) & 0xff;
          ++count;
        }
      }
      std::uint32_t v = 0;
      // Half the count is added to round to the nearest value: a sum of 1000 over 16 pixels gives
      // 63 where plain division gives 62.
      for (int k = 0; k < 4; ++k) v |= ((sum[k] + count / 2) / std::max<std::uint32_t>(count, 1)) << (8 * k);
      pixels[size_t(by) * size_t(sw) + size_t(bx)] = v;
    }
  }
  // Sigma was measured in target pixels and is divided by the step, as each pixel here stands for
  // four of them across.
  blurPixels(pixels, sw, sh, sigma / kStep, 1.8);
  thread_local cairo_surface_t* small = nullptr;
  // The surface is made again only when the size differs. After a failure the pointer goes back to
  // null, so a surface in an error state is not reused and the next call tries afresh.
  if (!small || cairo_image_surface_get_width(small) != sw || cairo_image_surface_get_height(small) != sh) {
    if (small) cairo_surface_destroy(small);
    small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    if (cairo_surface_status(small) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(small);
      small = nullptr;
      return;
    }
  }
  // Cairo asks for a flush before its pixels are written directly and for mark_dirty afterwards;
  // without the latter it may go on using an older copy.
  cairo_surface_flush(small);
  unsigned char* data = cairo_image_surface_get_data(small);
  const int stride = cairo_image_surface_get_stride(small);
  for (int y = 0; y < sh; ++y)
    std::memcpy(data + size_t(y) * size_t(stride), &pixels[size_t(y) * size_t(sw)], size_t(sw) * 4);
  cairo_surface_mark_dirty(small);
  // Back over the bar only (within whatever clip holds now).
  cairo_save(cr);
  // A path left over from earlier drawing would otherwise become part of the clip.
  cairo_new_path(cr);
  cairo_rectangle(cr, layer.bounds().minX(), layer.bounds().minY(), layer.bounds().width(), layer.bounds().height());
  cairo_clip(cr);
  // The clip was laid down in the layer's space and stays where it is when the matrix changes.
  // From here on the space is device pixels: the small picture starts at the sampled corner, and
  // each of its pixels covers four by four.
  cairo_identity_matrix(cr);
  cairo_translate(cr, x0 - offsetX, y0 - offsetY);
  cairo_scale(cr, kStep, kStep);
  cairo_set_source_surface(cr, small, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  // Padding repeats the edge pixels; without it the bilinear filter would mix in transparency
  // along the rim of the sample.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  // The blurred pixels replace the sharp ones. Laid over them instead, they would let the sharp
  // picture through wherever they are not opaque.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

// Draws the layer and its subtree into the superlayer's space. A hidden or fully transparent layer
// takes its sublayers with it. Both ways out after save() pass through restore(), and each group
// pushed is popped before that.
void Renderer::renderLayer(GraphicsContext& context, const Layer& layer) {
  if (layer.isHidden() || layer.opacity() <= 0) return;
  cairo_t* cr = context.cairo();
  context.save();
  Rect b = layer.bounds();
  Point a = layer.anchorPoint();
  // The position places the anchor point, the transform then acts about it, and the last step
  // moves to the bounds' own origin. With bounds of 100 x 50 at the origin, a central anchor and
  // position (200, 100), the corner lands at (150, 75). In another order the transform would turn
  // about the wrong point.
  context.translate(layer.position().x, layer.position().y);
  context.concat(layer.transform());
  context.translate(-a.x * b.width() - b.minX(), -a.y * b.height() - b.minY());
  // Nothing below a masking layer can show outside its bounds, so the whole subtree is dropped at
  // once. Without masking, the sublayers still have to be visited.
  if (cullAreas && layer.masksToBounds() && !reachesCullAreas(cr, b)) {
    context.restore();
    return;
  }
  // False leaves out the layer's own parts, shadow and frost included, while its sublayers are
  // still drawn.
  const bool own = !cullAreas || reachesCullAreas(cr, screenDrawing::drawnExtent(layer));
  // Opacity is applied to the finished group. Applied to each part instead, overlapping parts
  // would show through one another.
  bool group = layer.opacity() < 1 || layer.mask();
  if (group) cairo_push_group(cr);

  // A masking layer gets no shadow, which would fall outside the clip; drawnExtent() leaves it out
  // as well.
  if (layer.masksToBounds()) {
    // A square outline is its bounds: the context follows a rectangle's clip without asking cairo.
    if (layer.cornerRadius() > 0) context.clipToPath(outline(layer, 0));
    else context.clipToRect(b);
  }
  else if (own && layer.shadowOpacity() > 0) drawLayerShadow(context, layer);
  // The frost overwrites the pixels under the bar, so it has to come before the bar's own body.
  if (own)
    if (double frost = screenDrawing::frostRadius(layer); frost > 0) frostBeneath(context, layer, frost);
  drawLayerBody(context, layer, own);

  if (group) {
    cairo_pattern_t* drawn = cairo_pop_group(cr);
    // The mask is drawn like any layer, in this layer's space, and its alpha decides what remains;
    // a hidden mask therefore leaves nothing visible. cairo_mask() takes no opacity, so the masked
    // picture is gathered in a third group and painted with the opacity afterwards.
    if (layer.mask()) {
      cairo_push_group(cr);
      renderLayer(context, *layer.mask());
      cairo_pattern_t* mask = cairo_pop_group(cr);
      cairo_push_group(cr);
      cairo_set_source(cr, drawn);
      cairo_mask(cr, mask);
      cairo_pattern_t* masked = cairo_pop_group(cr);
      cairo_set_source(cr, masked);
      cairo_paint_with_alpha(cr, layer.opacity());
      cairo_pattern_destroy(masked);
      cairo_pattern_destroy(mask);
    } else {
      cairo_set_source(cr, drawn);
      cairo_paint_with_alpha(cr, layer.opacity());
    }
    // A popped group belongs to the caller, so each pattern is destroyed here once it has been
    // painted.
    cairo_pattern_destroy(drawn);
  }
  context.restore();
}

void Renderer::drawStatusBar(GraphicsContext& c, double width) {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return;
  bool flat = DeviceTraits::current().flat();
  // Without the flat look the bar is filled black, so the ink is white whatever style the
  // application set.
  bool light = !flat || app.statusBarStyle() == StatusBarStyle::lightContent;
  Rect bar = Rect::make(0, 0, width, metrics::kStatusBarHeight);
  if (!flat) {
    c.setFillColor(Color::black());
    c.fillRect(bar);
  }
  Color ink = light ? Color::whiteColor() : Color::black();
  c.drawText(StatusBarClock::timeText(), bar, Font::boldSystemFont(12), ink, TextAlignment::center);
  c.drawText(StatusBarClock::carrierText(), bar.insetBy(6, 0), Font::systemFont(12), ink, TextAlignment::left);
  // A fixed picture of a full battery; no charge is read. At a width of 320 the body spans 289 to
  // 311 and the knob 312 to 313.5.
  Rect battery = Rect::make(width - 6 - 25, 6, 22, 9);
  Path body = Path::roundedRect(battery, 2);
  c.setStrokeColor(ink);
  c.strokePath(body);
  c.setFillColor(ink);
  c.fillRect(battery.insetBy(2, 2));
  c.fillRect(Rect::make(battery.maxX() + 1, battery.minY() + 3, 1.5, 3));
  drawStatusBarMessage(c, bar);
}

namespace screenDrawing {

namespace {
// From the interface's space to the screen picture's: the same from system
// 8 on (the screen turns with it); before, the interface turns inside the
// upright screen about its centre, as the turned screens' views do.
AffineTransform interfaceToScreen() {
  const auto traits = DeviceTraits::current();
  const InterfaceOrientation o = Application::shared().statusBarOrientation();
  if (traits.systemVersion >= 8.0 || o == InterfaceOrientation::portrait) return AffineTransform::identity();
  const Size upright = traits.screenSize;
  const Size turned = isLandscape(o) ? Size{upright.height, upright.width} : upright;
  const double angle = o == InterfaceOrientation::landscapeLeft    ? -std::numbers::pi / 2
                       : o == InterfaceOrientation::landscapeRight ? std::numbers::pi / 2
                                                                   : std::numbers::pi;
  // The turned interface's centre goes to the origin, is rotated there and is moved to the upright
  // centre. On a 320 x 480 screen in landscapeRight, the interface's corner (0, 0) becomes (-240,
  // -160), then (160, -240), and ends at (320, 0), the top right.
  return AffineTransform::translation(-turned.width / 2, -turned.height / 2)
      .concat(AffineTransform::rotation(angle))
      .concat(AffineTransform::translation(upright.width / 2, upright.height / 2));
}

double interfaceWidth() {
  const auto traits = DeviceTraits::current();
  return isLandscape(Application::shared().statusBarOrientation()) ? traits.screenSize.height
                                                                   : traits.screenSize.width;
}
}  // namespace

// Uses the same transform and width as drawStatusBarOnScreen(), so the area tested for damage is
// the one drawn.
Rect statusBarArea() {
  return interfaceToScreen().applyToRect(Rect::make(0, 0, interfaceWidth(), metrics::kStatusBarHeight));
}

void drawStatusBarOnScreen(GraphicsContext& context) {
  context.save();
  context.concat(interfaceToScreen());
  Renderer::drawStatusBar(context, interfaceWidth());
  context.restore();
}

// Sums up visibility, look, style and message as one text to compare. The clock, the carrier and
// the orientation are not in it, so a change in those does not show here.
std::string statusBarState() {
  auto& app = Application::shared();
  if (app.isStatusBarHidden()) return "hidden";
  std::string state = DeviceTraits::current().flat() ? "flat" : "black";
  state += app.statusBarStyle() == StatusBarStyle::lightContent ? " light" : " dark";
  auto& overlay = StatusBarOverlay::shared();
  if (const auto& message = overlay.current()) {
    state += " message " + std::to_string(int(message->kind)) + (overlay.hidesActivity() ? " quiet " : " ") +
             message->text;
  }
  return state;
}

namespace {
// Where a stock look reaches past its view's bounds.
Rect lookExtent(const LayerDelegate* delegate) {
  // Looks are told apart by the delegate's type, and an empty result adds nothing to the bounds in
  // drawnExtent(). A stock look that starts to draw past its bounds needs a case here, or the part
  // outside may be skipped.
  if (auto* label = dynamic_cast<const Label*>(delegate)) {
    // A line taller than the box is centred on it and reaches past it.
    Rect b = label->bounds();
    double over = std::max(0.0, (TextMetrics::current()->lineHeight(label->font()) - b.height()) / 2);
    Rect r = Rect::make(b.minX(), b.minY() - over, b.width(), b.height() + 2 * over);
    if (label->shadowColor()) r = r.unionWith(r.offsetBy(label->shadowOffset().width, label->shadowOffset().height));
    return r;
  }
  if (auto* field = dynamic_cast<const TextField*>(delegate)) {
    Rect b = field->bounds();
    double over = std::max(0.0, (TextMetrics::current()->lineHeight(field->font()) - b.height()) / 2);
    return b.insetBy(0, -over);
  }
  if (auto* badge = dynamic_cast<const NumberBadge*>(delegate)) return badge->badgeRect();
  if (auto* pages = dynamic_cast<const PageControl*>(delegate)) {
    // The dots are centred and may be wider than the control.
    Rect b = pages->bounds();
    double span = double(pages->numberOfPages()) * metrics::kPageIndicatorSpacing;
    return Rect::make(b.midX() - span / 2, b.midY() - metrics::kPageIndicatorSize / 2, span,
                      metrics::kPageIndicatorSize);
  }
  // The thumb alone is enough, as drawnExtent() joins it with the bounds.
  if (auto* slider = dynamic_cast<const Slider*>(delegate)) return slider->thumbRect();
  return {};
}
}  // namespace

// Folds the inputs of a stock look into one number, so that a changed look can be told without
// keeping the inputs. An input that is not mixed in leaves the key as it was. Zero stands for no
// delegate or a type not listed.
std::size_t lookKey(const Layer& layer) {
  const LayerDelegate* delegate = layer.delegate();
  if (!delegate) return 0;
  std::size_t key = 0x9e3779b9;
  // Mixing depends on the order, so two flags that trade values give a different key.
  auto mix = [&](std::size_t v) { key ^= v + 0x9e3779b97f4a7c15ull + (key << 6) + (key >> 2); };
  auto colour = [&](const std::optional<Color>& c) {
    // Whether a colour is set is mixed first, which keeps an unset one apart from a set one.
    mix(c.has_value());
    if (c)
      for (float v : {c->red, c->green, c->blue, c->alpha}) mix(std::hash<float>()(v));
  };
  if (auto* label = dynamic_cast<const Label*>(delegate)) {
    mix(label->isHighlighted());
    mix(label->isEnabled());
    colour(label->highlightedTextColor());
  } else if (auto* field = dynamic_cast<const TextField*>(delegate)) {
    mix(std::hash<std::string>()(field->placeholder()));
    mix(std::hash<double>()(field->font().pointSize) + std::size_t(field->font().weight));
    colour(field->textColor());
    mix(field->isSecureTextEntry());
  } else if (auto* onOff = dynamic_cast<const Switch*>(delegate)) {
    colour(onOff->onTintColor());
  } else if (auto* slider = dynamic_cast<const Slider*>(delegate)) {
    colour(slider->minimumTrackTintColor());
  } else if (auto* spinner = dynamic_cast<const ActivityIndicatorView*>(delegate)) {
    colour(spinner->color());
  } else if (auto* bar = dynamic_cast<const NavigationBar*>(delegate)) {
    mix(std::size_t(bar->barStyle()));
    colour(bar->barTintColor());
  } else if (auto* toolbar = dynamic_cast<const Toolbar*>(delegate)) {
    mix(std::size_t(toolbar->barStyle()));
    mix(toolbar->isTranslucent());
    colour(toolbar->barTintColor());
  } else if (auto* search = dynamic_cast<const SearchBar*>(delegate)) {
    mix(std::size_t(search->barStyle()));
    colour(search->barTintColor());
  } else {
    return 0;
  }
  // A hash that happens to be zero becomes 1, as zero already means that there is no key.
  return key ? key : 1;
}

// Zero means no frost. A layer without a delegate ends there too, since a dynamic_cast of null
// gives null.
double frostRadius(const Layer& layer) {
  const LayerDelegate* delegate = layer.delegate();
  if (auto* toolbar = dynamic_cast<const Toolbar*>(delegate)) return frostsBackdrop(*toolbar) ? kBarFrostRadius : 0;
  if (auto* bar = dynamic_cast<const NavigationBar*>(delegate)) return frostsBackdrop(*bar) ? kBarFrostRadius : 0;
  return 0;
}

// Gives the area of the layer's own drawing in its own space; sublayers, mask and transform are
// left out. Too large a result costs some drawing, too small a one leaves stale pixels on the
// screen.
Rect drawnExtent(const Layer& layer) {
  auto has = [](const Rect& r) { return r.width() > 0 && r.height() > 0; };
  // Empty rectangles are passed over, so an empty part with a distant origin does not stretch the
  // result.
  auto join = [&](Rect a, const Rect& b) { return !has(b) ? a : !has(a) ? b : a.unionWith(b); };
  const Rect b = layer.bounds();
  Rect r = b;
  if (auto& contents = layer.contents()) r = join(r, contentsRect(layer, *contents));
  if (auto* shape = dynamic_cast<const ShapeLayer*>(&layer); shape && !shape->path().isEmpty()) {
    double out = shape->strokeColor() && shape->lineWidth() > 0 ? shape->lineWidth() / 2 : 0;
    r = join(r, shape->path().bounds().insetBy(-out, -out));
  }
  if (auto* delegate = layer.delegate()) r = join(r, lookExtent(delegate));
  if (layer.masksToBounds()) {
    r = b;
  } else if (layer.shadowOpacity() > 0 && has(r)) {
    const auto& path = layer.shadowPath();
    const Rect shape = path ? path->bounds() : b;
    const double margin = std::ceil(3 * layer.shadowRadius() / 2) + 1;
    r = join(r, shape.insetBy(-margin, -margin).offsetBy(layer.shadowOffset().width, layer.shadowOffset().height));
  }
  if (!has(r)) return {};
  // Antialiased edges and glyphs reach a little past the shapes.
  return r.insetBy(-2, -2);
}

// Draws back to front under a single clip: black ground, windows, keyboard, status bar. A pinned
// window is drawn alone, with its frame standing for the screen; without one the visible windows
// are drawn on the interface's screen.
void drawScreen(GraphicsContext& context, const std::vector<Rect>& areas, Window* pinned, bool statusBar) {
  if (areas.empty()) return;
  cairo_t* cr = context.cairo();
  context.save();
  cairo_new_path(cr);
  for (const Rect& r : areas) cairo_rectangle(cr, r.minX(), r.minY(), r.width(), r.height());
  cairo_clip(cr);
  // The clip was set with cairo directly, past the context's own clip calls, so it is reported
  // here.
  detail::clipChanged(cr);
  // The areas in device pixels, in this thread's kept room (a drawing
  // within a drawing takes room of its own).
  thread_local std::vector<Rect> room;
  std::vector<Rect> device;
  // The swap takes the kept storage and leaves `room` empty, so a nested call cannot overwrite the
  // areas still in use here. GiveBack returns the storage on leaving, also when an exception is
  // thrown.
  device.swap(room);
  device.clear();
  for (const Rect& r : areas) device.push_back(toDevice(cr, r));
  struct GiveBack {
    std::vector<Rect>& device;
    ~GiveBack() { room.swap(device); }
  } giveBack{device};
  // Declared after `giveBack` and so ended before it: cullAreas is put back before `device` loses
  // its contents.
  CullScope cull(&device);
  if (pinned) {
    Rect f = pinned->frame();
    context.setFillColor(Color::black());
    context.fillRect(Rect::make(0, 0, f.width(), f.height()));
    context.translate(-f.minX(), -f.minY());
    bool hidden = pinned->layer().isHidden();
    if (!hidden) Renderer::renderLayer(context, pinned->layer());
    if (!hidden && Keyboard::isVisible() && pinned->isKeyWindow()) drawKeyboard(context, Keyboard::frame());
    // Undone so that the status bar is tested and drawn from the window's top left corner.
    context.translate(f.minX(), f.minY());
    if (statusBar && reachesCullAreas(cr, Rect::make(0, 0, f.width(), metrics::kStatusBarHeight)))
      Renderer::drawStatusBar(context, f.width());
  } else {
    Rect screen = interfaceScreenBounds();
    context.setFillColor(Color::black());
    context.fillRect(screen);
    for (auto& w : Window::visibleWindows()) Renderer::renderLayer(context, w->layer());
    if (Keyboard::isVisible() && reachesCullAreas(cr, Keyboard::frame())) drawKeyboard(context, Keyboard::frame());
    if (statusBar && reachesCullAreas(cr, statusBarArea())) drawStatusBarOnScreen(context);
  }
  context.restore();
}

}  // namespace screenDrawing

// Draws without cull areas of its own, so called by itself it gives the complete window. The
// update pass comes first, as it can still change the tree that is then laid out. The result is
// null when no bitmap can be made.
Ref<Image> Renderer::renderWindow(Window& window, RenderOptions options) {
  View::runUpdatePass();
  prepareTree(window);
  double scale = options.scale > 0 ? options.scale : DeviceTraits::current().scale;
  Rect f = window.frame();
  auto context = GraphicsContext::imageContext(f.size, true, scale);
  if (!context) return nullptr;
  // The window's own frame is the screen; draw it at the origin.
  context->translate(-f.minX(), -f.minY());
  bool hidden = window.layer().isHidden();
  if (!hidden) renderLayer(*context, window.layer());
  // The keyboard stands over the window it edits in (the key window).
  if (!hidden && Keyboard::isVisible() && window.isKeyWindow()) drawKeyboard(*context, Keyboard::frame());
  context->translate(f.minX(), f.minY());
  if (options.statusBar) drawStatusBar(*context, f.width());
  return context->makeImage();
}

// The windows are listed after the update pass, which may change them, and all are prepared before
// the first is drawn. One list serves both loops, so what is drawn is what was laid out.
Ref<Image> Renderer::renderScreen(RenderOptions options) {
  View::runUpdatePass();
  auto windows = Window::visibleWindows();
  for (auto& w : windows) prepareTree(*w);
  double scale = options.scale > 0 ? options.scale : DeviceTraits::current().scale;
  Rect screen = interfaceScreenBounds();
  auto context = GraphicsContext::imageContext(screen.size, true, scale);
  if (!context) return nullptr;
  context->setFillColor(Color::black());
  context->fillRect(screen);
  for (auto& w : windows) renderLayer(*context, w->layer());
  if (Keyboard::isVisible()) drawKeyboard(*context, Keyboard::frame());
  if (options.statusBar) screenDrawing::drawStatusBarOnScreen(*context);
  return context->makeImage();
}

Ref<Image> ExternalScreen::picture() const {
  View::runUpdatePass();
  // A copy, so that a window added or removed during layout does not upset the loops.
  auto windows = windows_;
  for (auto& w : windows) prepareTree(*w);
  const Rect area = bounds();
  auto context = GraphicsContext::imageContext(area.size, true, scale_);
  if (!context) return nullptr;
  context->setFillColor(Color::black());
  context->fillRect(area);
  for (auto& w : windows) Renderer::renderLayer(*context, w->layer());
  return context->makeImage();
}

// Runs no update pass, unlike the window and screen pictures, and paints no ground behind the
// view. A hidden view gives an empty picture.
Ref<Image> Renderer::renderView(View& view, double scale) {
  prepareTree(view);
  if (scale <= 0) scale = DeviceTraits::current().scale;
  Rect b = view.bounds();
  auto context = GraphicsContext::imageContext(b.size, false, scale);
  if (!context) return nullptr;
  // Draw the view at the origin: undo its own position.
  const Layer& layer = view.layer();
  Point a = layer.anchorPoint();
  // Cancels the move renderLayer() is about to make: with bounds of 100 x 50, a central anchor and
  // position (200, 100) this shifts by (-150, -75) against its (150, 75). The layer's transform
  // still applies, about the anchor.
  context->translate(a.x * b.width() - layer.position().x, a.y * b.height() - layer.position().y);
  context->save();
  renderLayer(*context, layer);
  context->restore();
  return context->makeImage();
}

bool Renderer::writePNG(const Image& image, const std::string& path, Error* error) {
  Bytes png = image.PNGRepresentation();
  // The string view only borrows the bytes of `png`, which has to live until the write returns.
  return FileManager::writeAtomically(
      path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), error);
}

std::string dumpViewTree(const View& root) {
  std::string out;
  dumpView(root, 0, out);
  return out;
}

}  // namespace platform::ui
