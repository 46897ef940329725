#include "ui/player/JXMiniPlayerMetadataButton.h"

#include <cmath>

#include "core/JXCEnums.h"
#include "model/JXCBaseObject.h"
#include "platform/Format.h"
#include "platform/Localization.h"

using namespace platform::ui;

void JXMiniPlayerMetadataButton::initWithFrame(Rect frame) {
  Button::initWithFrame(frame);
  thumbImageView_ = View::make<JXImageView>();
  thumbImageView_->setContentMode(ContentMode::scaleAspectFill);
  thumbImageView_->setClipsToBounds(true);
  thumbImageView_->setUserInteractionEnabled(false);
  addSubview(thumbImageView_);
  metadataTitleLabel_ = View::make<Label>();
  metadataTitleLabel_->setFont(Font::boldSystemFont(16));
  metadataTitleLabel_->setTextColor(Color::whiteColor());
  metadataTitleLabel_->setBackgroundColor(Color::clear());
  addSubview(metadataTitleLabel_);
  metadataSubtitleLabel_ = View::make<Label>();
  metadataSubtitleLabel_->setFont(Font::systemFont(14));
  metadataSubtitleLabel_->setTextColor(Color::white(0.5f, 1.0f));
  metadataSubtitleLabel_->setBackgroundColor(Color::clear());
  addSubview(metadataSubtitleLabel_);
  thumbImageView_->setDelegate(std::shared_ptr<JXImageViewDelegate>(selfRef<JXMiniPlayerMetadataButton>()));
}

void JXMiniPlayerMetadataButton::setMetadata(const Ref<JXCBaseObject>& item) {
  metadata_ = item;
  if (!item) {
    thumbImageView_->loadImageFromURL(std::nullopt, nullptr, kThumbSize, nullptr);
    metadataTitleLabel_->setText({});
    metadataSubtitleLabel_->setText({});
    setNeedsLayout();
    return;
  }
  thumbImageView_->loadImageFromURL(item->thumbURL(), item->server(), kThumbSize, item);
  switch (item->type()) {
    case JXCObjectType::episode:
      metadataTitleLabel_->setText(item->grandparentTitle().value_or(""));
      metadataSubtitleLabel_->setText(platform::format(platform::localizedString("Season %ld, Episode %ld"),
                                                       static_cast<long>(item->parentIndex()),
                                                       static_cast<long>(item->index())));
      break;
    case JXCObjectType::movie:
      metadataTitleLabel_->setText(item->title().value_or(""));
      metadataSubtitleLabel_->setText(item->yearString());
      break;
    default:
      metadataTitleLabel_->setText(item->title().value_or(""));
      metadataSubtitleLabel_->setText(item->parentTitle().value_or(""));
      break;
  }
  setNeedsLayout();
}

double JXMiniPlayerMetadataButton::thumbWidth(Size imageSize, double height) {
  // No picture, or one without a size: no slot (and nothing to divide by).
  if (imageSize.width <= 0 || imageSize.height <= 0) return 0;
  if (imageSize.width < imageSize.height) return std::round(imageSize.width / imageSize.height * height);
  return height;
}

void JXMiniPlayerMetadataButton::layoutSubviews() {
  Button::layoutSubviews();
  const double w = bounds().width(), h = bounds().height();
  const double th = h - 20;
  auto image = thumbImageView_->image();
  const double tw = thumbWidth(image ? image->size() : Size{0, 0}, th);
  thumbImageView_->setFrame(Rect::make(10, 10, tw, th));
  metadataTitleLabel_->setFrame(Rect::make(tw + 20, 30, w - tw - 30, 24));
  metadataSubtitleLabel_->setFrame(Rect::make(tw + 20, 50, w - tw - 30, 20));
}

void JXMiniPlayerMetadataButton::imageViewDidLoadImage(JXImageView&) { setNeedsLayout(); }
