/*
 * Builds, fills and places the controls of a single-column list row, with most sizes switched by
 * isHandheld(). createControls() makes the labels and the arrow that the other two methods use
 * without a null check, so it has to run first. updateControls() decides from the bound item what
 * is hidden, and layoutControls() turns the current bounds into frames.
 */
#include "ui/objectviews/JXFolderListObjectView.h"

#include <cmath>

#include "platform/ui/app/Application.h"
#include "ui/kit/UIImageAdditions.h"

using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Rect;


std::string JXFolderListObjectViewMetrics::reuseIdentifier() const { return "FolderListObjectViewCell"; }
double JXFolderListObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const {
  return JXObjectView::isHandheld() ? 48 : 64;
}
long JXFolderListObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>&, long) const { return 1; }
int JXFolderListObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return JXObjectView::isHandheld() ? 64 : 128; }

const JXFolderListObjectViewMetrics& JXFolderListObjectView::classMetrics() {
  // Allocated once and not freed, so the returned reference stays valid even while statics are
  // destroyed at exit.
  static const auto* metrics = new JXFolderListObjectViewMetrics;
  return *metrics;
}

void JXFolderListObjectView::createControls() {
  const bool phone = JXObjectView::isHandheld();
  titleLabel = platform::ui::View::make<platform::ui::Label>();
  titleLabel->setFont(Font::boldSystemFont(phone ? 16 : 18));
  titleLabel->setTextColor(Color::white(0.9f, 1));
  durationLabel = platform::ui::View::make<platform::ui::Label>();
  durationLabel->setFont(Font::systemFont(phone ? 14 : 18));
  durationLabel->setTextColor(Color::white(0.5f, 1));
  durationLabel->setTextAlignment(platform::ui::TextAlignment::right);
  disclosureArrow_ = platform::ui::ImageView::withImage(UIImage::imageNamed("DisclosureArrow.png"));
  disclosureArrow_->setAlpha(0.4f);
  disclosureArrow_->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  addSubview(disclosureArrow_);
}

void JXFolderListObjectView::updateControls() {
  const auto& object = item();
  detailButton()->setHidden(true);
  setShowsThumbs(container() && container()->hasThumbs());
  // Here and in the next line a missing item hides the control, so a row without an item shows
  // neither arrow nor duration.
  disclosureArrow_->setHidden(!(object && object->isDirectory()));
  durationLabel->setHidden(!(object && object->isMedia() && object->duration() > 0));
}

void JXFolderListObjectView::layoutControls() {
  const bool phone = JXObjectView::isHandheld();
  const double width = bounds().size.width, height = bounds().size.height;
  const double m = phone ? 8 : 12;
  const bool thumbs = container() && container()->hasThumbs();
  // The left space before the title, less one margin: a handheld row 48 high with thumbnails has m
  // = 8 and c = 4 + 40 = 44, so the title starts at 52.
  const double c = thumbs ? m / 2 + (height - m) : m;
  if (showsThumbs()) {
    const auto inset = static_cast<unsigned>(m / 2);
    setImagePaddingWidth(inset, inset);
  }
  const double d = item() && item()->duration() > 0 ? 40 : 0;
  // Since x and c cancel out, the right edge is the width less (height - m) and d. In a handheld
  // row of 320 x 48 the title ends at 280, short of the arrow at 288, or at 240 with a duration.
  titleLabel->setFrame(Rect::make(m + c, 0, width - (height - m) - c - m - d, height));
  disclosureArrow_->setFrame(Rect::make(width - (phone ? 32 : 40), 0, 28, height));
  durationLabel->setFrame(Rect::make(width - (phone ? 90 : 100), 0, 80, height));
}
