/*
 * Builds a bar out of a text field with an icon, a cancel button and a row of scope segments, and
 * turns their events into the bar's own callbacks. initWithFrame makes these children and has to
 * run first, since setters and layout use them without a check. Text, placeholder and scope index
 * live in the children, so the bar keeps no second copy that could drift. What changes visibility
 * only marks the layout, and layoutSubviews then places the children from the stored state. Two
 * flags remember a background or icon set by hand, so that applyAppearance leaves them alone.
 */
#include "platform/ui/controls/SearchBar.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Path.h"
#include "platform/ui/view/Appearance.h"

namespace platform::ui {

namespace {

// The platform's own magnifying glass, 13 points square.
Ref<Image> defaultSearchIcon() {
  // Drawn at the device's scale, so the strokes are not stretched from a 1x bitmap. Without a
  // context there is no icon and the result is null.
  auto context = GraphicsContext::imageContext({13, 13}, false, DeviceTraits::current().scale);
  if (!context) return nullptr;
  context->setStrokeColor(Color::white(0.56f));
  Path ring = Path::ellipse(Rect::make(1, 1, 8, 8));
  ring.setLineWidth(1.5);
  context->strokePath(ring);
  Path handle;
  // The ring has its centre at (5, 5) and a radius of 4, stroked from 3.25 to 4.75. The handle
  // starts about 4.5 from the centre, inside that stroke, so no gap shows between them.
  handle.moveTo({8.2, 8.2});
  handle.lineTo({12, 12});
  handle.setLineWidth(1.8);
  context->strokePath(handle);
  return context->makeImage();
}

}  // namespace

// The rounded field: its own background, then the text field's drawing.
class SearchBar::Field : public TextField {
 public:
  Ref<Image> backgroundImage;
  bool dark = false;
  void drawDefaultLook(const Layer& layer, GraphicsContext& c) const override {
    const Rect b = bounds();
    if (backgroundImage) {
      c.drawImage(*backgroundImage, b);
    } else {
      c.setFillColor(dark ? Color::white(0.25f) : Color::whiteColor());
      // Half the height gives a capsule: a field 31 points high gets a radius of 15.5.
      c.fillPath(Path::roundedRect(b, DeviceTraits::current().flat() ? 5 : b.height() / 2));
    }
    // The base drawing comes last, or the background would cover it.
    TextField::drawDefaultLook(layer, c);
  }
};

void SearchBar::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  field_ = View::make<Field>();
  field_->setFont(Font::systemFont(14));
  field_->setReturnKeyType(ReturnKeyType::search);
  field_->setPlaceholder("Search");
  icon_ = ImageView::withImage(defaultSearchIcon());
  field_->setLeftView(icon_);
  // The bar's callbacks are looked up at each call, so they may be set or replaced after this
  // method has run. An unset one allows the change.
  field_->shouldBeginEditing = [this](TextField&) { return !shouldBeginEditing || shouldBeginEditing(*this); };
  field_->shouldEndEditing = [this](TextField&) { return !shouldEndEditing || shouldEndEditing(*this); };
  (void)field_->addTarget(kControlEventEditingChanged, [this](Control&, const Event*) {
    if (textDidChange) textDidChange(*this, field_->text());
  });
  field_->shouldReturn = [this](TextField&) {
    if (searchButtonClicked) searchButtonClicked(*this);
    return true;
  };
  cancel_ = Button::withType(ButtonType::system);
  cancel_->setTitle(std::string("Cancel"), kControlStateNormal);
  cancel_->setHidden(true);
  (void)cancel_->addTarget(kControlEventTouchUpInside, [this](Control&, const Event*) {
    if (cancelButtonClicked) cancelButtonClicked(*this);
  });
  scope_ = SegmentedControl::withItems({});
  scope_->setHidden(true);
  (void)scope_->addTarget(kControlEventValueChanged, [this](Control&, const Event*) {
    if (selectedScopeButtonIndexDidChange) selectedScopeButtonIndexDidChange(*this, scope_->selectedSegmentIndex());
  });
  if (DeviceTraits::current().flat()) {
    content_ = View::make<View>(bounds());
    content_->addSubview(field_);
    content_->addSubview(cancel_);
    content_->addSubview(scope_);
    addSubview(content_);
  } else {
    addSubview(field_);
    addSubview(cancel_);
    addSubview(scope_);
  }
}

Ref<TextField> SearchBar::searchField() const { return field_; }

bool SearchBar::becomeFirstResponder() { return field_->becomeFirstResponder(); }

bool SearchBar::resignFirstResponder() { return field_->resignFirstResponder(); }

void SearchBar::setShowsCancelButton(bool shows, bool) {
  // The animated argument is ignored; the field gives up or regains the button's room at the next
  // layout.
  showsCancel_ = shows;
  cancel_->setHidden(!shows);
  setNeedsLayout();
}

void SearchBar::setShowsScopeBar(bool shows) {
  showsScope_ = shows;
  // scopeBarVisible reads showsScope_, so the flag must be stored before this line. Without titles
  // the scope bar stays hidden even when asked for.
  scope_->setHidden(!scopeBarVisible());
  setNeedsLayout();
}

void SearchBar::setScopeButtonTitles(std::vector<std::string> titles) {
  scope_->setTitles(std::move(titles));
  // Setting titles drops a selection past the new end to -1, and this line then picks the first
  // segment. Going from three titles with index 2 to two titles ends at 0. The callback is not
  // called, as only a touch sends value-changed.
  if (!scope_->titles().empty() && scope_->selectedSegmentIndex() < 0) scope_->setSelectedSegmentIndex(0);
  scope_->setHidden(!scopeBarVisible());
  setNeedsLayout();
}

void SearchBar::setSelectedScopeButtonIndex(long index) { scope_->setSelectedSegmentIndex(index); }

void SearchBar::setBarStyle(BarStyle style) {
  look_.setStyle(style);
  // The field paints its own background and cannot see the bar's style, so it gets a copy, and
  // both views must be redrawn.
  field_->dark = style == BarStyle::black;
  setNeedsDisplay();
  field_->setNeedsDisplay();
}

void SearchBar::setTranslucent(bool translucent) {
  translucent_ = translucent;
  setNeedsDisplay();
}

void SearchBar::setBarTintColor(std::optional<Color> color) {
  look_.setBarTint(std::move(color));
  setNeedsDisplay();
}

void SearchBar::setBackgroundImage(Ref<Image> image) {
  // Set for a null image too: clearing the background by hand also keeps an appearance image from
  // coming back.
  explicitBackground_ = true;
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}

void SearchBar::setSearchFieldBackgroundImage(Ref<Image> image) {
  field_->backgroundImage = std::move(image);
  field_->setNeedsDisplay();
}

void SearchBar::setSearchIcon(Ref<Image> image) {
  explicitIcon_ = true;
  // Null brings back the drawn glass, and the flag above still shuts out the appearance icon. The
  // new image may differ in size, hence the field's layout.
  icon_->setImage(image ? std::move(image) : defaultSearchIcon());
  field_->setNeedsLayout();
}

const std::string& SearchBar::text() const { return field_->text(); }
void SearchBar::setText(std::string text) {
  field_->setText(std::move(text));
  field_->setNeedsDisplay();
}
const std::string& SearchBar::placeholder() const { return field_->placeholder(); }
void SearchBar::setPlaceholder(std::string placeholder) {
  field_->setPlaceholder(std::move(placeholder));
  field_->setNeedsDisplay();
}

Rect SearchBar::fieldFrame(Rect container) const {
  const double height = DeviceTraits::current().flat() ? 28 : 31;
  // In a container 320 x 44 the flat field is 304 x 28 at (8, 8). The older one is 31 high: 22 -
  // 15.5 = 6.5 rounds to 7, which keeps the origin on a whole point.
  return Rect::make(container.minX() + 8, std::round(container.midY() - height / 2),
                    std::max(0.0, container.width() - 16), height);
}

void SearchBar::layoutSubviews() {
  View::layoutSubviews();
  Rect area = bounds();
  // Tests the view made at init and not the device trait, so the frames always fit the superview
  // the children really have.
  if (content_) {
    content_->setFrame(bounds());
    area = content_->bounds();
  }
  // The field keeps the top 44 points; the scope bar takes the next 44.
  Rect top = Rect::make(area.minX(), area.minY(), area.width(), std::min(area.height(), kHeight));
  Rect field = fieldFrame(top);
  if (showsCancel_) {
    const double width = 60;
    // With a bar 320 wide the field shrinks from 304 to 238 and ends at 246; the button runs from
    // 252 to 312, which keeps the right margin of 8.
    field.size.width = std::max(0.0, field.size.width - width - 6);
    cancel_->setFrame(Rect::make(field.maxX() + 6, field.minY(), width, field.height()));
  }
  field_->setFrame(field);
  // Starts at 44 + 7 = 51 and ends at 81, so 7 points stay free on both sides within the second
  // 44.
  if (scopeBarVisible())
    scope_->setFrame(Rect::make(area.minX() + 8, area.minY() + kHeight + 7, std::max(0.0, area.width() - 16), 30));
}

Size SearchBar::sizeThatFits(Size size) const { return {size.width, scopeBarVisible() ? 2 * kHeight : kHeight}; }

void SearchBar::applyAppearance() {
  const std::string cls = "SearchBar";
  const BarStyle before = look_.style;
  look_.applyAppearance(*this, cls);
  // The field's copy of the style is renewed only when the appearance really changed it.
  if (look_.style != before) field_->dark = look_.style == BarStyle::black;
  if (auto v = Appearance::valueFor<int>(*this, cls, "searchBarStyle")) searchBarStyle_ = *v;
  if (!explicitBackground_)
    if (auto v = Appearance::valueFor<Ref<Image>>(*this, cls, "backgroundImage")) backgroundImage_ = *v;
  // There is no flag for the field's image: an image already there wins, and one cleared to null
  // can be filled again by the next pass.
  if (!field_->backgroundImage)
    if (auto v = Appearance::valueFor<Ref<Image>>(*this, cls, "searchFieldBackgroundImage:0"))
      field_->backgroundImage = *v;
  if (!explicitIcon_)
    if (auto v = Appearance::valueFor<Ref<Image>>(*this, cls, "searchIcon:0"); v && *v) icon_->setImage(*v);
}

void SearchBar::drawDefaultLook(const Layer&, GraphicsContext& c) const {
  drawBarBackground(c, bounds(), look_.style, look_.barTint, backgroundImage_, false);
}

void SearchBar::describeAttributes(std::vector<std::string>& out) const {
  View::describeAttributes(out);
  look_.describe(out);
  if (translucent_) out.push_back("translucent");
  if (!field_->text().empty()) out.push_back("text=\"" + field_->text() + "\"");
}

}  // namespace platform::ui
