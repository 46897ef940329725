/*
 * Sets the measures of an artwork grid and builds its tile. The metrics answer row height, column
 * count and thumbnail size, each from whether the device is handheld and, for columns, its
 * orientation. The tile makes its title label once, refreshes it on each binding, and places it
 * over the image at layout.
 */
#include "ui/objectviews/JXPaneObjectView.h"

#include "platform/ui/app/Application.h"

using platform::ui::Color;
using platform::ui::Rect;


std::string JXPaneObjectViewMetrics::reuseIdentifier() const { return "PaneObjectViewCell"; }

double JXPaneObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>&) const { return JXObjectView::isHandheld() ? 160 : 256; }

long JXPaneObjectViewMetrics::numberOfColumnsForContainer(const Ref<JXCContainer>&, long orientation) const {
  const bool portrait = orientation == 1 || orientation == 2;
  if (JXObjectView::isHandheld()) return portrait ? 2 : 3;
  return portrait ? 3 : 4;
}

int JXPaneObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return JXObjectView::isHandheld() ? 384 : 512; }

const JXPaneObjectViewMetrics& JXPaneObjectView::classMetrics() {
  // Built on the first call and never deleted, so the returned reference stays valid even while
  // other statics are destroyed at exit.
  static const auto* metrics = new JXPaneObjectViewMetrics;
  return *metrics;
}

void JXPaneObjectView::initWithFrame(Rect frame) {
  JXObjectView::initWithFrame(frame);
  thumbImageView()->setContentMode(platform::ui::ContentMode::scaleAspectFill);
}

void JXPaneObjectView::createControls() {
  titleLabel = platform::ui::View::make<platform::ui::Label>();
  titleLabel->setFont(platform::ui::Font::boldSystemFont(JXObjectView::isHandheld() ? 11 : 14));
  titleLabel->setTextColor(Color::whiteColor());
  titleLabel->setTextAlignment(platform::ui::TextAlignment::center);
}

void JXPaneObjectView::updateControls() {
  JXObjectView::updateControls();
  // The label carries the dark band as its background, so hiding it for an empty title removes the
  // band too.
  titleLabel->setHidden(titleLabel->text().empty());
}

void JXPaneObjectView::layoutControls() {
  const Rect own = bounds();
  titleLabel->setBackgroundColor(Color::black().withAlpha(0.3f));
  // The band is the bottom 20 points: a tile 160 high gets it from 140 to 160.
  titleLabel->setFrame(Rect::make(0, own.size.height - 20, own.size.width, 20));
  setImagePaddingWidth(0, 0);
  thumbImageView()->setFrame(own);
  detailButton()->setHidden(true);
}
