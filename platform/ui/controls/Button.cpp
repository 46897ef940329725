/*
 * Keeps titles, colours and images in maps keyed by control state and shows the ones for the
 * current state in three subviews. Setters change a map and call refresh(), which looks up the
 * values, hands them to the label and image views and asks for a layout; layoutSubviews() then
 * places them. State changes from Control arrive through stateDidChange() and take the same path,
 * then update the touch glow. initWithFrame() must have created the subviews before layout or
 * sizing, since both dereference them.
 */
#include "platform/ui/controls/Button.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/MainThread.h"
#include "platform/ui/gfx/GraphicsContext.h"

namespace platform::ui {

namespace {
// Allocated once and never deleted, so the hook outlives the destruction of static objects at
// exit.
Button::PointInsideHook& hookSlot() {
  static auto* h = new Button::PointInsideHook;
  return *h;
}

// The touch glow: white at its centre fading out at its radius.
class TouchGlowLayer : public Layer {
 public:
  void drawOwnContent(GraphicsContext& context) const override {
    const Rect b = bounds();
    context.save();
    context.clipToPath(Path::ellipse(b));
    // The stops are fractions of the radius. In bounds 40 points wide the radius is 20, so the
    // alpha falls from 0.9 at the centre to 0.45 at 8 points and to 0 at the rim.
    context.drawRadialGradient({Color::white(1, 0.9f), Color::white(1, 0.45f), Color::white(1, 0)}, {0, 0.4, 1},
                               {b.midX(), b.midY()}, 0, b.width() / 2);
    context.restore();
  }
  std::string typeName() const override { return "TouchGlow"; }
};
}  // namespace

void Button::setPointInsideHook(PointInsideHook hook) { hookSlot() = std::move(hook); }

Ref<Button> Button::withType(ButtonType type, Rect frame) {
  auto b = View::make<Button>(frame);
  b->setButtonType(type);
  return b;
}

void Button::initWithFrame(Rect frame) {
  Control::initWithFrame(frame);
  backgroundView_ = View::make<ImageView>();
  imageView_ = View::make<ImageView>();
  titleLabel_ = View::make<Label>();
  titleLabel_->setFont(Font::systemFont(15));
  titleLabel_->setTextAlignment(TextAlignment::center);
  addSubview(backgroundView_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  refresh();
}

void Button::setButtonType(ButtonType t) {
  type_ = t;
  refresh();
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  // An exact match wins; then the highlighted, selected and disabled entries are tried in that
  // order, and the normal one last. For highlighted and selected together, with entries only for
  // selected and normal, the selected entry is returned.
  if (auto it = m.find(state); it != m.end()) return it->second;
  // Highlighted and selected together fall back to either part.
  if (state & kControlStateHighlighted)
    if (auto it = m.find(kControlStateHighlighted); it != m.end()) return it->second;
  if (state & kControlStateSelected)
    if (auto it = m.find(kControlStateSelected); it != m.end()) return it->second;
  if (state & kControlStateDisabled)
    if (auto it = m.find(kControlStateDisabled); it != m.end()) return it->second;
  if (auto it = m.find(kControlStateNormal); it != m.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  checkMainThread("Button::setTitle");
  // An absent title removes the entry, so the state falls back again. An empty string is stored as
  // a value and therefore stops the fallback.
  if (title) titles_[state] = std::move(*title);
  else titles_.erase(state);
  refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color) titleColors_[state] = *color;
  else titleColors_.erase(state);
  refresh();
}

std::optional<Color> Button::titleColorForState(unsigned state) const { return lookup(titleColors_, state); }

void Button::setImage(Ref<Image> image, unsigned state) {
  if (image) images_[state] = std::move(image);
  else images_.erase(state);
  refresh();
}

Ref<Image> Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }

void Button::setBackgroundImage(Ref<Image> image, unsigned state) {
  if (image) backgroundImages_[state] = std::move(image);
  else backgroundImages_.erase(state);
  refresh();
}

Ref<Image> Button::backgroundImageForState(unsigned state) const {
  return lookup(backgroundImages_, state).value_or(nullptr);
}

std::string Button::currentTitle() const { return titleForState(state()).value_or(""); }
Ref<Image> Button::currentImage() const { return imageForState(state()); }

void Button::setContentEdgeInsets(EdgeInsets e) {
  contentInsets_ = e;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets e) {
  titleInsets_ = e;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets e) {
  imageInsets_ = e;
  setNeedsLayout();
}

void Button::setShowsTouchWhenHighlighted(bool on) {
  showsTouch_ = on;
  updateTouchGlow();
}

// A hidden glow layer is kept for reuse but has no superlayer, so the superlayer decides whether
// it is showing.
Ref<Layer> Button::touchGlowLayer() const { return glow_ && glow_->superlayer() ? glow_ : nullptr; }

// Called when the option or the state changes. The layer is created at the first highlight and
// afterwards only detached and attached again.
void Button::updateTouchGlow() {
  const bool show = showsTouch_ && isHighlighted();
  if (!show) {
    if (glow_) glow_->removeFromSuperlayer();
    return;
  }
  if (!glow_) {
    glow_ = makeRef<TouchGlowLayer>();
    glow_->setName("touch glow");
  }
  const double r = kTouchGlowRadius;
  glow_->setBounds(Rect::make(0, 0, 2 * r, 2 * r));
  glow_->setPosition({bounds().midX(), bounds().midY()});
  // Over every subview, also those added after the glow.
  layer().addSublayer(glow_);
}

bool Button::pointInside(Point point, const Event* event) const {
  if (auto& hook = hookSlot())
    if (auto answer = hook(*this, point, event)) return *answer;
  return controlPointInside(point, event);
}

void Button::stateDidChange() {
  refresh();
  updateTouchGlow();
}
void Button::tintColorDidChange() { refresh(); }

void Button::refresh() {
  // Control::initWithFrame() or an early setter may lead here before the subviews exist. The label
  // is created last of the three, so once it is set the image views are there too.
  if (!titleLabel_) return;
  unsigned s = state();
  titleLabel_->setText(currentTitle());
  Color color;
  // A colour found by the lookup wins over the type's own colours, even when it comes from the
  // normal state. A system button with a normal title colour therefore gets neither the disabled
  // grey nor the highlighted fade below.
  if (auto c = titleColorForState(s)) {
    color = *c;
  } else if (type_ == ButtonType::system) {
    color = tintColor();
    // Disabled is tested first, so a button both disabled and highlighted is grey.
    if (s & kControlStateDisabled) color = Color::white(0.56f);
    else if (s & kControlStateHighlighted) color = color.withAlpha(0.2f);
  } else {
    color = Color::whiteColor();
  }
  titleLabel_->setTextColor(color);
  imageView_->setImage(currentImage());
  backgroundView_->setImage(backgroundImageForState(s));
  setNeedsLayout();
}

void Button::layoutSubviews() {
  Control::layoutSubviews();
  Rect content = bounds().insetBy(contentInsets_);
  backgroundView_->setFrame(bounds());
  Size imageSize = imageView_->image() ? imageView_->image()->size() : Size{};
  Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
  // The floor of 0 keeps the width from going negative in a narrow button. With content 100 wide,
  // an image of 30 and title insets of 5 and 5, the title gets at most 60.
  titleSize.width = std::min(
      titleSize.width, std::max(0.0, content.width() - imageSize.width - titleInsets_.left - titleInsets_.right));
  double total = imageSize.width + titleSize.width;
  double x = content.minX();
  switch (contentHorizontalAlignment()) {
    // For content from 0 to 200, an image 20 wide and a title 60 wide, total is 80 and x is 100 -
    // 40 = 60: the image starts at 60 and the title at 80.
    case ControlContentHorizontalAlignment::center: x = std::round(content.midX() - total / 2); break;
    case ControlContentHorizontalAlignment::right: x = content.maxX() - total; break;
    case ControlContentHorizontalAlignment::left:
    // Fill stretches nothing and is placed like left, at the content's left edge.
    case ControlContentHorizontalAlignment::fill: break;
  }
  // Insets shift a part by the difference of the two sides and leave its size alone: left 10 and
  // right 4 move it 6 points right.
  auto moved = [](double origin, double lead, double trail) { return origin + lead - trail; };
  imageView_->setFrame(Rect::make(moved(x, imageInsets_.left, imageInsets_.right),
                                  moved(std::round(content.midY() - imageSize.height / 2), imageInsets_.top,
                                        imageInsets_.bottom),
                                  imageSize.width, imageSize.height));
  titleLabel_->setFrame(Rect::make(moved(x + imageSize.width, titleInsets_.left, titleInsets_.right),
                                   moved(std::round(content.midY() - titleSize.height / 2), titleInsets_.top,
                                         titleInsets_.bottom),
                                   titleSize.width, titleSize.height));
  // A resize during a highlight would otherwise leave the glow at the old centre.
  if (glow_) glow_->setPosition({bounds().midX(), bounds().midY()});
}

// The image and title insets do not count here, only the content insets. The background image sets
// a minimum in each direction: contents of 80 by 30 over a background of 100 by 20 give 100 by 30.
Size Button::sizeThatFits(Size) const {
  Size imageSize = imageView_->image() ? imageView_->image()->size() : Size{};
  Size titleSize = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits({0, 0});
  Size bg = backgroundView_->image() ? backgroundView_->image()->size() : Size{};
  double w = imageSize.width + titleSize.width + contentInsets_.left + contentInsets_.right;
  double h = std::max(imageSize.height, titleSize.height) + contentInsets_.top + contentInsets_.bottom;
  return {std::max(w, bg.width), std::max(h, bg.height)};
}

void Button::describeAttributes(std::vector<std::string>& out) const {
  Control::describeAttributes(out);
  if (auto t = titleForState(state())) out.push_back("title=\"" + *t + "\"");
}

}  // namespace platform::ui
