/*
 * Builds a table row's four views once, then places them by hand on each layout pass.
 * initWithStyle creates the views and must run before the other methods, which use them without
 * null checks. animateIndicator changes the spinner state and requests a layout; layoutSubviews
 * reads that state to decide where the labels start.
 */
#include "ui/upload/JXUploadPhotoTableViewCell.h"

#include <algorithm>

#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

void JXUploadPhotoTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // The null checks let a repeated init keep the existing views rather than stack a second set.
  if (!photoView_) {
    photoView_ = View::make<ImageView>();
    photoView_->setClipsToBounds(true);
    photoView_->setContentMode(ContentMode::scaleAspectFill);
    photoView_->setBackgroundColor(Color::darkGray());
    photoView_->layer().setBorderWidth(1);
    photoView_->layer().setBorderColor(UIColor::zelkVeryDarkColor());
    contentView()->addSubview(photoView_);
  }
  if (!activityIndicator_) {
    activityIndicator_ = ActivityIndicatorView::withStyle(ActivityIndicatorStyle::white);
    activityIndicator_->stopAnimating();
    contentView()->addSubview(activityIndicator_);
  }
  if (!titleLabel_) {
    titleLabel_ = View::make<Label>();
    titleLabel_->setTextColor(textLabel().textColor());
    titleLabel_->setFont(Font::systemFont(17));
    titleLabel_->setBackgroundColor(Color::clear());
    contentView()->addSubview(titleLabel_);
  }
  if (!subtitleLabel_) {
    subtitleLabel_ = View::make<Label>();
    subtitleLabel_->setTextColor(Color::white(2.0f / 3));
    subtitleLabel_->setFont(Font::italicSystemFont(12));
    subtitleLabel_->setBackgroundColor(Color::clear());
    contentView()->addSubview(subtitleLabel_);
  }
}

void JXUploadPhotoTableViewCell::animateIndicator(bool animate) {
  if (animate) {
    activityIndicator_->startAnimating();
  } else {
    activityIndicator_->stopAnimating();
  }
  // Label positions depend on isAnimating(), so starting the spinner directly through its accessor
  // skips this layout request.
  setNeedsLayout();
}

void JXUploadPhotoTableViewCell::layoutSubviews() {
  JXStyledTableViewCell::layoutSubviews();
  // Replaces the 17-point font from init, and must come before sizeThatFits so the title is
  // measured in the font it shows.
  titleLabel_->setFont(textLabel().font());

  const Rect content = contentView()->bounds();
  photoView_->setFrame(Rect::make(content.width() - kPhotoSize - kMargin, content.height() / 2 - kPhotoSize / 2,
                                  kPhotoSize, kPhotoSize));

  const double width = bounds().width(), height = bounds().height();
  double left = kMargin;
  // At width 320 this gives 250; a 20-wide spinner moves left to 50 and cuts the width to 200.
  double labelWidth = width - kPhotoSize - 2 * kMargin;
  if (activityIndicator_->isAnimating()) {
    const double indicatorWidth = activityIndicator_->frame().width();
    activityIndicator_->setFrame(Rect::make(kMargin, 0, indicatorWidth, height));
    left = kMargin + indicatorWidth + kMargin;
    labelWidth -= left;
  }
  // A narrow cell can go negative: width 100 with that spinner gives 30 - 50 = -20, clamped to 0.
  labelWidth = std::max(0.0, labelWidth);

  const double middle = height / 2;
  Size title = titleLabel_->sizeThatFits({labelWidth, height});
  title.width = std::min(title.width, labelWidth);
  // The title ends kGap above the middle and the subtitle starts kGap below: 25 and 29 at height
  // 54.
  titleLabel_->setFrame(Rect::make(left, middle - kGap - title.height, title.width, title.height));
  Size subtitle = subtitleLabel_->sizeThatFits({labelWidth, height});
  subtitle.width = std::min(subtitle.width, labelWidth);
  subtitleLabel_->setFrame(Rect::make(left, middle + kGap, subtitle.width, subtitle.height));
}
