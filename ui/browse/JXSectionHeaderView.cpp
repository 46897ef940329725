/*
 * Builds and lays out a section's title bar in one of two looks, chosen by the device's flat
 * trait: a toolbar background, or a bordered, rounded panel with a shadowed title. initWithFrame
 * creates the subviews once, and setFrame alone positions them, so the bar needs a setFrame after
 * it is built. A tap on the button goes through viewAllButtonTapped to the delegate screen, using
 * the directory last stored by setViewAllObject.
 */
#include "ui/browse/JXSectionHeaderView.h"

#include "model/JXCDirectoryObject.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/core/DeviceTraits.h"
#include "platform/ui/gfx/Image.h"
#include "ui/browse/JXBrowseImages.h"
#include "ui/browse/JXMediaTableViewController.h"
#include "ui/kit/UIColorAdditions.h"
#include "ui/kit/UIImageAdditions.h"
#include "ui/objectviews/JXObjectView.h"

using platform::ui::Color;
using platform::ui::Rect;
using platform::ui::View;

namespace {
bool flat() { return platform::ui::DeviceTraits::current().flat(); }
}  // namespace

void JXSectionHeaderView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  const bool handheld = JXObjectView::isHandheld();
  if (flat()) {
    backgroundView_ = View::make<platform::ui::Toolbar>();
  } else {
    backgroundView_ = View::make();
    backgroundView_->setBackgroundColor(UIColor::zelkDarkColor());
    backgroundView_->layer().setCornerRadius(4);
    backgroundView_->layer().setBorderColor(Color::white(0.6f, 0.2f));
    backgroundView_->layer().setBorderWidth(1);
    // Fades the panel alone: the title and button are its siblings, not its children, and keep
    // their own strength.
    backgroundView_->setAlpha(0.5f);
  }
  titleLabel_ = View::make<platform::ui::Label>();
  titleLabel_->setTextColor(Color::white(0.8f, 0.8f));
  titleLabel_->setFont(platform::ui::Font::boldSystemFont(handheld ? 14 : 16));
  titleLabel_->setBackgroundColor(Color::clear());
  if (!flat()) {
    titleLabel_->setShadowColor(Color::white(0.1f, 1));
    titleLabel_->setShadowOffset({0, -1});
  }
  registerBrowseImages();
  viewAllButton_ = platform::ui::Button::withType(platform::ui::ButtonType::custom, Rect::make(0, 0, 20, 20));
  viewAllButton_->setImage(UIImage::imageForCurrentOSNamed("TableHeaderMore.png"), platform::ui::kControlStateNormal);
  // The header owns the button and the button owns this closure, so a strong reference here would
  // keep the header alive for good.
  std::weak_ptr<JXSectionHeaderView> weak = std::static_pointer_cast<JXSectionHeaderView>(selfView());
  viewAllButton_->addTarget(platform::ui::kControlEventTouchUpInside, [weak](platform::ui::Control&, const platform::ui::Event*) {
    if (auto header = weak.lock()) header->viewAllButtonTapped();
  });
  if (!flat()) {
    auto separator = View::make();
    separator->setFrame(Rect::make(0, 0, 1, 20 - 1));
    separator->setBackgroundColor(Color::white(0.6f, 0.2f));
    // Starts 19 points high and stretches with the button when setFrame gives it its real height.
    separator->setAutoresizingMask(platform::ui::kAutoresizingFlexibleHeight);
    viewAllButton_->addSubview(separator);
  }
  viewAllButton_->setHidden(true);
  // Added first so that it lies behind the title and the button.
  addSubview(backgroundView_);
  addSubview(titleLabel_);
  addSubview(viewAllButton_);
}

void JXSectionHeaderView::setFrame(Rect frame) {
  View::setFrame(frame);
  // The base initWithFrame can call this before any subview exists. The title label stands for all
  // three.
  if (!titleLabel_) return;  // still being built
  const bool handheld = JXObjectView::isHandheld();
  const double w = frame.size.width, h = frame.size.height;
  Rect r = Rect::make(0, 0, w, h);
  if (flat()) {
    // Flat bars reach past both edges: a width of 320 gives a background from -3 to 337. On a
    // handheld the title then starts at 9 and is 316 wide.
    r = Rect::make(-3, 0, w + 20, h);
    backgroundView_->setFrame(r);
  } else {
    const double inset = handheld ? 1 : 4;
    r = r.insetBy(inset, inset);
    r.size.width += 20;
    backgroundView_->setFrame(r.insetBy(4, 4));
  }
  const double side = handheld ? 12 : 16;
  titleLabel_->setFrame(Rect::make(r.origin.x + side, r.origin.y + 8, r.size.width - 2 * side, r.size.height - 16));
  auto image = viewAllButton_->imageForState(platform::ui::kControlStateNormal);
  // With no image the width counts as 0, and the button keeps just its 28 or 32 points of padding.
  const double iw = image ? image->size().width : 0;
  viewAllButton_->setFrame(Rect::make(r.size.width - iw - 44, r.origin.y + 5, iw + (handheld ? 28 : 32), r.size.height - 10));
}

void JXSectionHeaderView::setViewAllObject(const Ref<JXCDirectoryObject>& object) {
  viewAllObject_ = object;
  viewAllButton_->setHidden(!object);
}

void JXSectionHeaderView::viewAllButtonTapped() {
  auto screen = delegate();
  // The delegate is held weakly and may be gone, and the directory may be null; in either case the
  // tap does nothing.
  if (!screen || !viewAllObject_) return;
  screen->navigateToObject(viewAllObject_, nullptr);
}
