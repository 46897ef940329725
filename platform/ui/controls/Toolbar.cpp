/*
 * Lays out a row of bar items, paints bar backgrounds, and resolves a bar's look from explicit
 * settings and appearance defaults. Toolbar::setItems only stores the items and asks for layout;
 * layoutSubviews then has layoutBarItems create, reuse or remove the views kept in itemViews_.
 * BarLook holds style and tints with a flag for each, so that applyAppearance fills in just what
 * was not set by hand. The frosting test and the drawing code pick the background image in the
 * same way and must stay in step.
 */
#include "platform/ui/controls/Toolbar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/controls/BarFrost.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/core/MainThread.h"
#include "platform/ui/core/Metrics.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/view/Appearance.h"

namespace platform::ui {

// Works in three passes: drop stale views, create and measure the current ones, then place them
// from left to right. The caller must pass the same map on each layout, because it is what lets
// views be reused.
void layoutBarItems(const std::vector<Ref<BarButtonItem>>& items, std::map<const BarButtonItem*, Ref<View>>& views,
                    View& bar, const Rect& area) {
  // Views of items no longer shown go. The map is keyed by address, so an
  // entry is kept only when the item there now is the one its view shows: a
  // spacer made where a freed item was must not keep that item's view.
  auto shows = [](const Ref<BarButtonItem>& item, const Ref<View>& view) {
    if (item->customView()) return view == item->customView();
    auto button = std::dynamic_pointer_cast<BarItemButton>(view);
    return button && button->item() == item;
  };
  for (auto it = views.begin(); it != views.end();) {
    bool kept = std::any_of(items.begin(), items.end(),
                            [&](auto& i) { return i.get() == it->first && it->second && shows(i, it->second); });
    if (!kept) {
      if (it->second) it->second->removeFromSuperview();
      // erase() returns the next entry, so the iterator moves on by itself only when an entry is
      // kept.
      it = views.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<double> widths;
  double used = 0;
  int flexible = 0;
  for (auto& item : items) {
    item->setOwner(&bar);
    double w = 0;
    if (item->systemItem() == BarButtonSystemItem::flexibleSpace) {
      ++flexible;
    } else if (item->systemItem() == BarButtonSystemItem::fixedSpace) {
      w = item->width();
    } else {
      // Indexing adds a null entry for a new item, which is filled below. Spacers never get this
      // far and so have no entry.
      auto& view = views[item.get()];
      // The map is keyed by address: a new item may sit where a freed one was.
      auto shown = std::dynamic_pointer_cast<BarItemButton>(view);
      if (view && (item->customView() ? view != item->customView() : !shown || shown->item() != item)) {
        view->removeFromSuperview();
        view.reset();
      }
      if (!view) {
        view = item->customView() ? item->customView() : Ref<View>(BarItemButton::forItem(item));
        bar.addSubview(view);
      }
      // Refreshes the button before it is measured, so the width reflects the item's present
      // state.
      if (auto button = std::dynamic_pointer_cast<BarItemButton>(view)) button->update();
      // A positive width on the item wins, then the custom view's own frame width, then the fitted
      // width raised to the minimum.
      w = item->width() > 0 ? item->width()
          : item->customView() ? view->frame().width()
                               : std::max(metrics::kBarButtonMinWidth, view->sizeThatFits({0, 0}).width);
    }
    widths.push_back(w);
    used += w;
  }
  // Spacing only between buttons that stand side by side.
  size_t gaps = 0;
  // Two buttons, a flexible space and a third button give one gap, not three.
  for (size_t i = 1; i < items.size(); ++i)
    if (!items[i]->isSpace() && !items[i - 1]->isSpace()) ++gaps;
  double spacing = metrics::kBarItemSpacing * double(gaps);
  // Flexible spaces share what is left equally: in an area 300 wide, two 40-wide buttons around
  // one flexible space leave it 220. When the items need more than the area, the share is 0 and
  // they run on past its right edge.
  double flexWidth = flexible ? std::max(0.0, (area.width() - used - spacing) / flexible) : 0;
  double x = area.minX();
  bool previousWasButton = false;
  for (size_t i = 0; i < items.size(); ++i) {
    auto& item = items[i];
    if (item->systemItem() == BarButtonSystemItem::flexibleSpace) {
      x += flexWidth;
      previousWasButton = false;
      continue;
    }
    if (item->isSpace()) {
      x += widths[i];
      previousWasButton = false;
      continue;
    }
    // Follows the same rule as the gap count above; if the two differed, the flexible widths would
    // no longer fill the area exactly.
    if (previousWasButton) x += metrics::kBarItemSpacing;
    auto& view = views[item.get()];
    // Buttons are at most 30 high, while a custom view keeps its own height.
    double h = item->customView() ? view->frame().height() : std::min(area.height(), 30.0);
    // Only the frame's origin is rounded; x itself stays exact, so rounding errors do not add up
    // along the row.
    view->setFrame(Rect::make(std::round(x), std::round(area.midY() - h / 2), widths[i], h));
    x += widths[i];
    previousWasButton = true;
  }
}

namespace {
// The flat fill at `alpha`, else the image or the glossy colour.
void fillBar(GraphicsContext& c, const Rect& b, BarStyle style, const std::optional<Color>& barTint,
             const Ref<Image>& image, bool hairlineAtTop, float alpha) {
  // An image replaces the fill, the hairline and the gradient alike, and alpha has no effect on
  // it.
  if (image) {
    c.drawImage(*image, b);
    return;
  }
  if (DeviceTraits::current().flat()) {
    // Alpha applies to the two built-in greys; a bar tint is used with the opacity it already has.
    Color fill = barTint ? *barTint
                 : style == BarStyle::black ? Color::white(0.07f, alpha)
                                            : Color::white(0.97f, alpha);
    c.setFillColor(fill);
    c.fillRect(b);
    c.setFillColor(style == BarStyle::black ? Color::white(0.2f) : Color::white(0.7f));
    c.fillRect(Rect::make(b.minX(), hairlineAtTop ? b.minY() : b.maxY() - 0.5, b.width(), 0.5));
    return;
  }
  // The glossy look runs from the top colour down to 60% of it, so a black bar goes from 0.3 to
  // 0.18.
  Color top = barTint ? *barTint : style == BarStyle::black ? Color::white(0.3f) : Color::rgb(0.55f, 0.63f, 0.75f);
  Color bottom = Color::rgb(top.red * 0.6f, top.green * 0.6f, top.blue * 0.6f);
  // Save and restore confine the clip to this gradient.
  c.save();
  c.clipToRect(b);
  c.drawLinearGradient({top, bottom}, {}, {b.midX(), b.minY()}, {b.midX(), b.maxY()});
  c.restore();
}
}  // namespace

bool barFrosts(bool translucent, const Ref<Image>& image) {
  // A background image would cover the frosted copy, so a bar with one does not frost.
  return translucent && !image && DeviceTraits::current().flat();
}

bool frostsBackdrop(const Toolbar& bar) {
  // Same fallback as drawDefaultLook: position 0 first, then position 1.
  Ref<Image> image = bar.backgroundImage(0, 0);
  if (!image) image = bar.backgroundImage(1, 0);
  return barFrosts(bar.isTranslucent(), image);
}

void drawBarBackground(GraphicsContext& c, const Rect& b, BarStyle style, const std::optional<Color>& barTint,
                       const Ref<Image>& image, bool hairlineAtTop) {
  // The bars that neither frost nor say whether they are translucent (a
  // search bar) keep their fill.
  fillBar(c, b, style, barTint, image, hairlineAtTop, 0.92f);
}

void drawBarBackground(GraphicsContext& c, const Rect& b, BarStyle style, const std::optional<Color>& barTint,
                       const Ref<Image>& image, bool hairlineAtTop, bool translucent) {
  // Over the frosted copy of what lies beneath, a translucent bar's fill
  // lets some of it through.
  fillBar(c, b, style, barTint, image, hairlineAtTop, translucent ? 0.8f : 1.0f);
}

void Toolbar::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  setAutoresizingMask(kAutoresizingFlexibleWidth);
}

void Toolbar::setItems(std::vector<Ref<BarButtonItem>> items, bool) {
  checkMainThread("Toolbar::setItems");
  items_ = std::move(items);
  // Views of removed items stay in the bar until the next layout drops them.
  setNeedsLayout();
}

void BarLook::setStyle(BarStyle s) {
  style = s;
  // From here on applyAppearance leaves the style alone. No bar is passed in to mark for display,
  // so an update pass is requested instead.
  explicitStyle_ = true;
  updateCycle::requestPass();
}

void BarLook::setBarTint(std::optional<Color> c) {
  barTint = std::move(c);
  // Passing no colour counts as explicit too, and keeps the appearance tint out.
  explicitBarTint_ = true;
  updateCycle::requestPass();
}

void BarLook::setTint(View& bar, std::optional<Color> color) {
  explicitTint_ = true;
  // The qualified call runs View's version even where the bar's class overrides setTintColor.
  bar.View::setTintColor(std::move(color));
}

// Takes each value from the appearance only while its flag is unset; where the appearance has
// none, the current value stays. No flag is set here, so a later pass can update these values
// again.
void BarLook::applyAppearance(View& bar, const std::string& cls) {
  bar.setNeedsDisplay();
  if (!explicitStyle_)
    if (auto v = Appearance::valueFor<int>(bar, cls, "barStyle")) style = static_cast<BarStyle>(*v);
  if (!explicitTint_)
    if (auto v = Appearance::valueFor<Color>(bar, cls, "tintColor")) bar.View::setTintColor(*v);
  if (!explicitBarTint_)
    if (auto v = Appearance::valueFor<Color>(bar, cls, "barTintColor")) barTint = *v;
}

void BarLook::describe(std::vector<std::string>& out) const {
  out.push_back("barStyle=" + std::to_string(static_cast<int>(style)));
  if (barTint) out.push_back("barTint=" + barTint->description());
}

void Toolbar::setBackgroundImage(Ref<Image> image, int position, int metrics) {
  // A null image removes the entry, which lets applyAppearance fill that slot again.
  if (image) backgrounds_[{position, metrics}] = std::move(image);
  else backgrounds_.erase({position, metrics});
  setNeedsDisplay();
}

Ref<Image> Toolbar::backgroundImage(int position, int metrics) const {
  // Exact match only; falling back to another position is left to the callers.
  if (auto it = backgrounds_.find({position, metrics}); it != backgrounds_.end()) return it->second;
  return nullptr;
}

Ref<View> Toolbar::viewForItem(const BarButtonItem* item) const {
  // Finds nothing for spacers, or for an item that has not been through a layout yet.
  auto it = itemViews_.find(item);
  return it == itemViews_.end() ? nullptr : it->second;
}

void Toolbar::applyAppearance() {
  const std::string cls = "Toolbar";
  look_.applyAppearance(*this, cls);
  // Looks up eight keys, from backgroundImage:0:0 to backgroundImage:3:1. A filled slot is
  // skipped, including one filled by an earlier pass.
  for (int position = 0; position < 4; ++position)
    for (int m = 0; m < 2; ++m)
      if (!backgrounds_.count({position, m}))
        if (auto v = Appearance::valueFor<Ref<Image>>(
                *this, cls, "backgroundImage:" + std::to_string(position) + ":" + std::to_string(m)))
          backgrounds_[{position, m}] = *v;
}

void Toolbar::layoutSubviews() {
  View::layoutSubviews();
  Rect area = bounds().insetBy(metrics::kBarItemMargin, 0);
  layoutBarItems(items_, itemViews_, *this, area);
}

Size Toolbar::sizeThatFits(Size size) const { return {size.width, metrics::kToolbarHeight}; }

void Toolbar::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  Ref<Image> image = backgroundImage(0, 0);
  if (!image) image = backgroundImage(1, 0);
  drawBarBackground(c, bounds(), look_.style, look_.barTint, image, true, translucent_);
}



void Toolbar::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  look_.describe(out);
  if (ownTintColor()) out.push_back("tint=" + ownTintColor()->description());
}

}  // namespace platform::ui
