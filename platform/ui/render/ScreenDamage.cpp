#include "platform/ui/render/ScreenDamage.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/ui/layer/Layer.h"
#include "platform/ui/layer/LayerDamage.h"
#include "platform/ui/render/ScreenDrawing.h"

namespace platform::ui {

namespace {

double area(const Rect& r) { return r.width() * r.height(); }

bool hasArea(const Rect& r) { return r.width() > 0 && r.height() > 0; }

bool overlapOrTouch(const Rect& a, const Rect& b) {
  return a.minX() <= b.maxX() && b.minX() <= a.maxX() && a.minY() <= b.maxY() && b.minY() <= a.maxY();
}

// Worth drawing as one: they touch, or their union covers little more than both.
bool worthJoining(const Rect& a, const Rect& b) {
  return overlapOrTouch(a, b) || area(a.unionWith(b)) <= 1.25 * (area(a) + area(b)) + 64;
}

// The part inside the clip; nothing as nullopt (never a zero rectangle at the origin).
std::optional<Rect> clipped(const Rect& r, const std::optional<Rect>& clip) {
  if (!hasArea(r)) return std::nullopt;
  if (!clip) return r;
  Rect i = r.intersection(*clip);
  if (!hasArea(i)) return std::nullopt;
  return i;
}

// From a layer's bounds space to its superlayer's.
AffineTransform toSuperlayer(const Layer& layer) {
  Rect b = layer.bounds();
  Point a = layer.anchorPoint();
  AffineTransform inner =
      AffineTransform::translation(-a.x * b.width() - b.minX(), -a.y * b.height() - b.minY());
  return inner.concat(layer.transform()).concat(AffineTransform::translation(layer.position().x, layer.position().y));
}

}  // namespace

bool ScreenDamage::takeMarks(const Layer& layer) {
  bool any = std::exchange(layerDamage::record(layer).changed, false);
  for (auto& s : layer.sublayers()) any = takeMarks(*s) || any;
  if (layer.mask()) any = takeMarks(*layer.mask()) || any;
  return any;
}

void ScreenDamage::unshow(const Layer& layer, std::vector<Rect>& out) {
  auto& r = layerDamage::record(layer);
  if (r.shown) out.push_back(r.extent);
  r.shown = false;
  r.changed = false;
  for (auto& s : layer.sublayers()) unshow(*s, out);
  if (layer.mask()) takeMarks(*layer.mask());
}

void ScreenDamage::visit(Layer& layer, const AffineTransform& toScreen, const std::optional<Rect>& clip, bool forced,
                         std::vector<Rect>& out, std::vector<Rect>& frosted) {
  auto& record = layerDamage::record(layer);
  if (layer.isHidden() || layer.opacity() <= 0) {
    // Its tree was unshown when it stopped showing; nothing of it is on the screen.
    if (record.shown || record.changed) unshow(layer, out);
    return;
  }
  bool changed = std::exchange(record.changed, false) || forced;
  if (layer.mask() && takeMarks(*layer.mask())) changed = true;
  const std::size_t look = screenDrawing::lookKey(layer);
  bool lookChanged = look != record.look;
  record.look = look;
  const AffineTransform m = toSuperlayer(layer).concat(toScreen);
  std::optional<Rect> now;
  Rect extent = screenDrawing::drawnExtent(layer);
  if (hasArea(extent)) now = clipped(m.applyToRect(extent), clip);
  const bool moved = now.has_value() != record.shown || (now && *now != record.extent);
  if (changed || moved || lookChanged) {
    if (record.shown) out.push_back(record.extent);
    if (now) out.push_back(*now);
  }
  record.shown = now.has_value();
  record.extent = now.value_or(Rect{});
  if (const double frost = screenDrawing::frostRadius(layer); frost > 0 && now) {
    // What the blur reads: the bar and its reach (a pixel grid step more).
    const double reach = std::ceil(3 * frost) + 4;
    frosted.push_back(m.applyToRect(layer.bounds()).insetBy(-reach, -reach));
  }
  std::optional<Rect> inner = clip;
  if (layer.masksToBounds()) {
    inner = clipped(m.applyToRect(layer.bounds()), clip);
    if (!inner) inner = Rect::make(clip ? clip->minX() : 0, clip ? clip->minY() : 0, 0, 0);
  }
  for (auto& s : layer.sublayers()) visit(*s, m, inner, changed, out, frosted);
}

std::vector<Rect> ScreenDamage::collect(const std::vector<Layer*>& roots, Point offset, Rect screen) {
  std::vector<Rect> out = layerDamage::take();
  std::vector<Rect> frosted;
  const AffineTransform place = AffineTransform::translation(offset.x, offset.y);
  for (Layer* root : roots)
    if (root) visit(*root, place, screen, false, out, frosted);
  // A frosted bar is drawn whole from fresh pixels beneath it: an area that
  // reaches what its blur reads brings in all of that (which may reach the
  // next bar).
  for (bool grew = !out.empty(); grew;) {
    grew = false;
    for (auto it = frosted.begin(); it != frosted.end();) {
      const bool reached = std::any_of(out.begin(), out.end(), [&](const Rect& r) {
        return hasArea(r) && r.minX() < it->maxX() && it->minX() < r.maxX() && r.minY() < it->maxY() &&
               it->minY() < r.maxY();
      });
      if (!reached) {
        ++it;
        continue;
      }
      out.push_back(*it);
      it = frosted.erase(it);
      grew = true;
    }
  }
  for (auto& r : out) r = r.intersection(screen);
  return merged(std::move(out));
}

Rect ScreenDamage::shownExtent(const Layer& layer) {
  const auto& r = layerDamage::record(layer);
  return r.shown ? r.extent : Rect{};
}

std::vector<Rect> ScreenDamage::merged(std::vector<Rect> areas, size_t most) {
  std::vector<Rect> out;
  for (const Rect& a : areas) {
    if (!hasArea(a)) continue;
    Rect r = a;
    // Join with whatever it is worth joining, again until nothing is.
    for (bool joined = true; joined;) {
      joined = false;
      for (size_t i = 0; i < out.size(); ++i) {
        if (!worthJoining(out[i], r)) continue;
        r = r.unionWith(out[i]);
        out.erase(out.begin() + long(i));
        joined = true;
        break;
      }
    }
    out.push_back(r);
  }
  // Too many: join the pair that adds the least area.
  while (out.size() > std::max<size_t>(most, 1)) {
    size_t bi = 0, bj = 1;
    double best = -1;
    for (size_t i = 0; i < out.size(); ++i)
      for (size_t j = i + 1; j < out.size(); ++j) {
        double cost = area(out[i].unionWith(out[j])) - area(out[i]) - area(out[j]);
        if (best < 0 || cost < best) best = cost, bi = i, bj = j;
      }
    out[bi] = out[bi].unionWith(out[bj]);
    out.erase(out.begin() + long(bj));
  }
  return out;
}

}  // namespace platform::ui
