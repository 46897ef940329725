/*
 * Sizes and lays out a search hit as a tile: a picture above one or two centred lines. The metrics
 * give the tile's size by kind, and the base class's sizeThatFits reads it from them.
 * layoutControls also writes both texts, replacing the title set by the binding, so the lines
 * follow the bound item at each layout.
 */
#include "ui/objectviews/JXLocalSearchObjectView.h"

#include "platform/ui/app/Application.h"

using platform::ui::Font;
using platform::ui::Rect;
using platform::ui::Size;


std::string JXLocalSearchObjectViewMetrics::reuseIdentifier() const { return "LocalSearchObjectViewCell"; }

double JXLocalSearchObjectViewMetrics::rowHeightForContainer(const Ref<JXCContainer>& container) const {
  const auto type = container ? container->type() : JXCContainerType::none;
  if (type == JXCContainerType::episode) return JXObjectView::isHandheld() ? 100 : 130;
  if (type == JXCContainerType::movie) return JXObjectView::isHandheld() ? 130 : 180;
  return JXObjectView::isHandheld() ? 120 : 160;
}

// The heights repeat those of rowHeightForContainer for the same kinds; change both together, or
// the tiles and their row no longer match.
Size JXLocalSearchObjectViewMetrics::sizeToFitObjectType(JXCObjectType type) const {
  const double width = JXObjectView::isHandheld() ? 100 : 160;
  if (type == JXCObjectType::episode) return {width, JXObjectView::isHandheld() ? 100.0 : 130.0};
  if (type == JXCObjectType::movie) return {width, JXObjectView::isHandheld() ? 130.0 : 180.0};
  return {width, JXObjectView::isHandheld() ? 120.0 : 160.0};
}

int JXLocalSearchObjectViewMetrics::thumbSizeForObject(const Ref<JXCBaseObject>&) const { return 256; }

const JXLocalSearchObjectViewMetrics& JXLocalSearchObjectView::classMetrics() {
  static const auto* metrics = new JXLocalSearchObjectViewMetrics;
  return *metrics;
}

void JXLocalSearchObjectView::createControls() {
  const double size = JXObjectView::isHandheld() ? 11 : 14;
  titleLabel = centredLabel(Font::boldSystemFont(size), 1);
  subtitleLabel = centredLabel(Font::systemFont(size), 0.8f);
}

void JXLocalSearchObjectView::layoutControls() {
  const auto& object = item();
  const bool phone = JXObjectView::isHandheld();
  std::string title = object && object->title() ? *object->title() : "", subtitle;
  bool twoLines = true;
  // A missing object counts as unknown and takes the default branch, so the other branches can use
  // it unchecked. Episodes, albums and tracks put the name of what they belong to on the first
  // line and their own title on the second.
  switch (object ? object->type() : JXCObjectType::unknown) {
    case JXCObjectType::movie: subtitle = object->yearString(); break;
    case JXCObjectType::episode:
      subtitle = title;
      title = object->grandparentTitle().value_or("");
      break;
    case JXCObjectType::album:
      subtitle = title;
      title = object->parentTitle().value_or("");
      break;
    case JXCObjectType::track:
      subtitle = title;
      title = object->grandparentTitle().value_or("");
      break;
    default: twoLines = false;
  }
  titleLabel->setText(title);
  subtitleLabel->setText(subtitle);
  const double d = twoLines ? (phone ? 30 : 40) : (phone ? 15 : 20);
  const double width = bounds().size.width, height = bounds().size.height;
  titleLabel->setFrame(Rect::make(0, height - d - (phone ? 8 : 5), width, 30));
  subtitleLabel->setFrame(Rect::make(0, height - (phone ? 22 : 25), width, 30));
  // The nominal size for the kind, not the current bounds. A handheld episode of 100 by 100 has d
  // at 30 for its two lines, so the picture is 90 wide and 60 high.
  const Size fitted = sizeThatFits({});
  const Rect thumbFrame = Rect::make(5, 5, fitted.width - 10, fitted.height - d - 10);
  thumbImageView()->setFrame(thumbFrame);
  thumbImageView()->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  activityIndicator()->setCenter({thumbFrame.origin.x + thumbFrame.size.width / 2,
                                  thumbFrame.origin.y + thumbFrame.size.height / 2});
  detailButton()->setHidden(true);
}
