/*
 * Supplies a directional pad and the images it uses. Creating the pad registers the images, then
 * makes seven buttons that share one tap handler; layout later places them on a centred square
 * grid. The handler finds the sender's position in a fixed table, turns it into an event code and
 * passes that to a weakly held delegate. The buttons must exist before the first layout, which is
 * why they are made during initialisation.
 */
#include "ui/remote/JXDirectionalPadView.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <mutex>

#include "platform/Localization.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/UIImageAdditions.h"

using namespace platform::ui;

namespace {

// Moving the origin to the centre before rotating keeps the arrow centred at each angle. At 0 the
// tip is at (12, 7), pointing up; a quarter turn moves it to (17, 12), pointing right. The result
// is null if no drawing context can be made.
Ref<Image> drawArrow(double angle) {
  auto c = GraphicsContext::imageContext({24, 24}, false, 2);
  if (!c) return nullptr;
  c->translate(12, 12);
  c->rotate(angle);
  Path p;
  p.moveTo({-8, 4});
  p.lineTo({0, -5});
  p.lineTo({8, 4});
  p.setLineWidth(3);
  c->setStrokeColor(Color::white(0.8f));
  c->strokePath(p);
  return c->makeImage();
}

std::string upper(std::string s) {
  // The cast matters because toupper is undefined for negative values other than EOF, and a plain
  // char may be negative.
  for (auto& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

}  // namespace

void registerRemoteImages() {
  static std::once_flag once;
  // Each new pad calls this function, and the flag makes the calls after the first do nothing.
  std::call_once(once, [] {
    const double pi = std::acos(-1.0);
    Image::registerNamed("ArrowUp", [] { return drawArrow(0); });
    Image::registerNamed("ArrowDown", [pi] { return drawArrow(pi); });
    Image::registerNamed("ArrowLeft", [pi] { return drawArrow(-pi / 2); });
    Image::registerNamed("ArrowRight", [pi] { return drawArrow(pi / 2); });
    auto icon = [](Color ink) {
      // The colour is captured by value because the drawing function runs later, when this call's
      // parameter no longer exists.
      return [ink] {
        auto c = GraphicsContext::imageContext({29, 29}, false, 2);
        // Both returns must have the same type for the lambda's return type to be deduced, so a
        // bare nullptr would not compile here.
        if (!c) return Ref<Image>();
        Path screen = Path::roundedRect(Rect::make(3, 6, 23, 15), 2);
        screen.setLineWidth(2);
        c->setStrokeColor(ink);
        c->strokePath(screen);
        c->setFillColor(ink);
        c->fillRect(Rect::make(10, 22, 9, 2));
        return c->makeImage();
      };
    };
    Image::registerNamed("PlayerIconLocal", icon(Color::white(0.9f)));
    Image::registerNamed("PlayerIconZelk", icon(Color::rgb(0.8f, 0.48f, 0.1f)));
    Image::registerNamed("PlayerIconCast", icon(Color::rgb(0.3f, 0.6f, 1)));
    Image::registerNamed("X", [] {
      auto c = GraphicsContext::imageContext({20, 20}, false, 2);
      if (!c) return Ref<Image>();
      Path x;
      x.moveTo({4, 4});
      x.lineTo({16, 16});
      x.moveTo({16, 4});
      x.lineTo({4, 16});
      x.setLineWidth(2);
      c->setStrokeColor(Color::whiteColor());
      c->strokePath(x);
      return c->makeImage();
    });
    Image::registerNamed("DPadSelect", [] {
      auto c = GraphicsContext::imageContext({30, 30}, false, 2);
      if (!c) return Ref<Image>();
      Path ring = Path::ellipse(Rect::make(3, 3, 24, 24));
      ring.setLineWidth(2);
      c->setStrokeColor(Color::white(0.8f));
      c->strokePath(ring);
      return c->makeImage();
    });
  });
}

void JXDirectionalPadView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  createControls();
}

// A corner mask of 0 leaves the button's own corner settings untouched, as for the select button.
// The handler's reference is weak because the pad holds its buttons.
Ref<JXOutlineButton> JXDirectionalPadView::makeButton(unsigned corners) {
  auto button = View::make<JXOutlineButton>();
  if (corners != 0) {
    button->setRoundedCorners(corners);
    button->setCornerRadii({15, 15});
  }
  WeakRef<View> weak = selfView();
  button->addTarget(kControlEventTouchUpInside, [weak](Control& sender, const Event*) {
    if (auto pad = std::static_pointer_cast<JXDirectionalPadView>(weak.lock())) pad->handleEvent(sender);
  });
  addSubview(button);
  return button;
}

Ref<JXOutlineButton> JXDirectionalPadView::makeButton(unsigned corners, const Ref<Image>& image) {
  auto button = makeButton(corners);
  if (image) button->setImage(image, kControlStateNormal);  // a missing image leaves it empty
  return button;
}

Ref<JXOutlineButton> JXDirectionalPadView::makeButton(unsigned corners, const std::string& title) {
  auto button = makeButton(corners);
  button->setTitle(upper(title), kControlStateNormal);
  button->titleLabel()->setFont(Font::boldSystemFont(13));
  button->setTitleColor(Color::white(0.6f, 1.0f), kControlStateNormal);
  return button;
}

void JXDirectionalPadView::createControls() {
  // Has to come before the lookups below, which find these images by name.
  registerRemoteImages();
  // Each arrow rounds the two corners on its outer side, so the four together outline the pad.
  up_ = makeButton(kRectCornerTopLeft | kRectCornerTopRight, UIImage::imageNamed("ArrowUp"));
  down_ = makeButton(kRectCornerBottomLeft | kRectCornerBottomRight, UIImage::imageNamed("ArrowDown"));
  left_ = makeButton(kRectCornerTopLeft | kRectCornerBottomLeft, UIImage::imageNamed("ArrowLeft"));
  right_ = makeButton(kRectCornerTopRight | kRectCornerBottomRight, UIImage::imageNamed("ArrowRight"));
  back_ = makeButton(kRectCornerAll, platform::localizedString("Back"));
  home_ = makeButton(kRectCornerAll, platform::localizedString("Home"));
  select_ = makeButton(0, UIImage::imageNamed("DPadSelect"));
}

// Example for 320 x 240: s = 240, c = 80, ox = 40 and oy = 0. Up goes to (120, 2), Down to (120,
// 158), Left to (42, 80), Right to (198, 80) and Select to (120, 80). The 2-point shifts make each
// arrow overlap Select slightly.
void JXDirectionalPadView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  double w = b.width(), h = b.height();
  double s = std::min(w, h);
  double c = std::round(s / 3);
  double ox = std::round((w - s) / 2), oy = std::round((h - s) / 2);
  up_->setFrame(Rect::make(ox + c, oy + 2, c, c));
  down_->setFrame(Rect::make(ox + c, oy + 2 * c - 2, c, c));
  left_->setFrame(Rect::make(ox + 2, oy + c, c, c));
  right_->setFrame(Rect::make(ox + 2 * c - 2, oy + c, c, c));
  select_->setFrame(Rect::make(ox + c, oy + c, c, c));
  // Back and Home take the bottom corner cells, moved 2 points outwards and then shrunk by 15 on
  // each side. In the same example Back becomes 50 x 50 at (53, 177).
  back_->setFrame(Rect::make(ox - 2, oy + 2 * c + 2, c, c).insetBy(15, 15));
  home_->setFrame(Rect::make(ox + 2 * c + 2, oy + 2 * c + 2, c, c).insetBy(15, 15));
}

void JXDirectionalPadView::setNeedsDisplay() {
  View::setNeedsDisplay();
  for (auto& s : subviews()) s->setNeedsDisplay();
}

void JXDirectionalPadView::handleEvent(Control& sender) {
  // The order must match the event enum, because the code is the index plus one: Home at index 5
  // gives 6. A sender that is not in the table leaves the code at JXDirectionalPadEventNone, which
  // is still sent to the delegate.
  const Ref<JXOutlineButton>* order[] = {&up_, &down_, &left_, &right_, &back_, &home_, &select_};
  int code = JXDirectionalPadEventNone;
  for (int i = 0; i < 7; ++i)
    if (order[i]->get() == &sender) {
      code = i + 1;
      break;
    }
  if (auto d = delegate_.lock()) d->directionalPadViewDidReceiveEvent(code);
}
