/*
 * Draws the clip section's header: initWithFrame() builds the bar, title, credit and logo once,
 * and setFrame() places all four from the frame's width and height. The system version picks the
 * bar's kind and geometry, and the device kind picks the title's font size and the margins.
 * setFrame() does nothing beyond the base class until logoView_ exists, so that view must stay the
 * last one made.
 */
#include "ui/search/JXOnlineSearchSectionHeaderView.h"

#include "ui/search/JXOnlineSearchImages.h"

#include <cctype>
#include <mutex>

#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/gfx/GraphicsContext.h"
#include "platform/ui/gfx/Image.h"
#include "ui/kit/UIImageAdditions.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Image;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::TextAlignment;
using platform::ui::View;

namespace {

bool handheld() { return UIDevice::currentDevice()->handheld(); }
bool sevenOrLater() { return UIDevice::currentDevice()->OSVersion() >= 7.0f; }

// Works byte by byte: in the C locale only ASCII letters change and the bytes of accented UTF-8
// letters pass through. The cast to unsigned char is needed because toupper() is undefined for
// negative values other than EOF.
std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// The logo, drawn by us: the service's name as a light word mark.
void registerLogo() {
  static std::once_flag once;
  std::call_once(once, [] {
    Image::registerNamed(kJXOnlineSearchLogoImageName, [] {
      auto context = platform::ui::GraphicsContext::imageContext({94, 22}, false, 2);
      if (!context) return Ref<Image>();
      context->drawText("videosurf", Rect::make(0, 2, 94, 18), Font::boldSystemFont(15), Color::whiteColor(),
                        TextAlignment::center);
      return context->makeImage();
    });
  });
}

void JXOnlineSearchSectionHeaderView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  // The section header's own parts: the bar and the bold title.
  if (sevenOrLater()) {
    backgroundView_ = View::make<platform::ui::Toolbar>();
  } else {
    backgroundView_ = View::make();
    backgroundView_->setBackgroundColor(Color::white(42.0f / 255));
    backgroundView_->setAlpha(0.5f);
  }
  titleLabel_ = View::make<Label>();
  titleLabel_->setTextColor(Color::white(0.8f, 0.8f));
  titleLabel_->setFont(Font::boldSystemFont(handheld() ? 14 : 16));
  titleLabel_->setBackgroundColor(Color::clear());
  // The bar goes in first so that the title is drawn over it.
  addSubview(backgroundView_);
  addSubview(titleLabel_);

  titleLabel_->setText(upper(platform::localizedString("Video Clips")));
  poweredByLabel_ = View::make<Label>(Rect{});
  poweredByLabel_->setTextColor(Color::white(0.5f, 0.8f));
  poweredByLabel_->setFont(Font::systemFont(8));
  poweredByLabel_->setBackgroundColor(Color::clear());
  poweredByLabel_->setTextAlignment(TextAlignment::right);
  poweredByLabel_->setText(platform::localizedString("POWERED BY"));
  // Comes first so that the name is registered by the time it is looked up below.
  registerLogo();
  logoView_ = View::make<platform::ui::ImageView>(Rect{});
  logoView_->setImage(UIImage::imageNamed(kJXOnlineSearchLogoImageName));
  logoView_->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  logoView_->setAlpha(0.5f);
  addSubview(poweredByLabel_);
  addSubview(logoView_);
  setFrame(frame);
}

void JXOnlineSearchSectionHeaderView::setFrame(Rect frame) {
  View::setFrame(frame);
  if (!logoView_) return;  // still being built
  const double w = frame.size.width, h = frame.size.height;
  Rect bar = Rect::make(0, 0, w, h);
  if (sevenOrLater()) {
    bar = Rect::make(-3, 0, w + 20, h);
    backgroundView_->setFrame(bar);
  } else {
    const double inset = handheld() ? 1 : 4;
    // At 320 x 44 on a handheld the inset gives (1, 1) 318 x 42, the widening 338 x 42, and the
    // bar view, 4 further in, (5, 5) 330 x 34; the title then starts at x 13 and is 314 wide.
    bar = bar.insetBy(inset, inset);
    bar.size.width += 20;
    backgroundView_->setFrame(bar.insetBy(4, 4));
  }
  const double side = handheld() ? 12 : 16;
  titleLabel_->setFrame(Rect::make(bar.origin.x + side, bar.origin.y + 8, bar.size.width - 2 * side,
                                   bar.size.height - 16));

  // At width 320 the logo box spans 218 to 312, 8 points short of the edge, and on a handheld the
  // credit spans 134 to 214.
  const Rect logo = Rect::make(w - 102, 4, 94, h - 8);
  logoView_->setFrame(logo);
  poweredByLabel_->setFrame(Rect::make(logo.origin.x - (handheld() ? 84 : 86), 4, 80, h - 9));
}
