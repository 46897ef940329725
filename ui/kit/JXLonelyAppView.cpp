/*
 * Builds three labels once and sets them around the middle of the view at each layout. The face
 * and the title have fixed texts, so they get their size when they are made; the message wraps, so
 * its size is worked out again from the current width in layoutSubviews(). Layout uses all three
 * labels without a null test and so relies on initWithFrame() having run.
 */
#include "ui/kit/JXLonelyAppView.h"

#include <cmath>
#include <numbers>

#include "core/UIDevice.h"
#include "platform/Localization.h"
#include "platform/ui/core/TextMetrics.h"
#include "servers/JXConfigSettings.h"

using platform::ui::AffineTransform;
using platform::ui::Color;
using platform::ui::Font;
using platform::ui::Label;
using platform::ui::Rect;
using platform::ui::Size;
using platform::ui::View;

void JXLonelyAppView::initWithFrame(Rect frame) {
  View::initWithFrame(frame);
  bool handheld = UIDevice::currentDevice()->handheld();

  sadFaceLabel_ = View::make<Label>();
  sadFaceLabel_->setBackgroundColor(Color::clear());
  sadFaceLabel_->setText(":(");
  sadFaceLabel_->setTextColor(Color::white(0.4f, 1.0f));
  sadFaceLabel_->setFont(Font::systemFont(handheld ? 120 : 150));
  // Turns the face by a quarter. Layout afterwards moves this label only by its centre, which
  // holds whatever the rotation is.
  sadFaceLabel_->layer().setTransform(AffineTransform::rotation(std::numbers::pi / 2));
  sadFaceLabel_->sizeToFit();
  addSubview(sadFaceLabel_);

  titleLabel_ = View::make<Label>();
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setText(platform::localizedString("I'm Lonely"));
  titleLabel_->setTextColor(Color::white(0.6f, 1.0f));
  titleLabel_->setFont(Font::systemFont(28));
  titleLabel_->sizeToFit();
  addSubview(titleLabel_);

  messageLabel_ = View::make<Label>();
  messageLabel_->setBackgroundColor(Color::clear());
  messageLabel_->setTextColor(Color::white(0.4f, 1.0f));
  messageLabel_->setFont(Font::systemFont(16));
  // Zero means no limit on the lines, so a long translation wraps instead of being cut.
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setTextAlignment(platform::ui::TextAlignment::center);
  bool noServers = JXConfigSettings::sharedInstance()->servers().empty();
  messageLabel_->setText(platform::localizedString(
      noServers ? "Connect to a Zelk Media Server or sign in to your Zelk account to access your content."
                : "None of your servers are currently reachable."));
  addSubview(messageLabel_);
}

void JXLonelyAppView::layoutSubviews() {
  View::layoutSubviews();
  Rect b = bounds();
  double midX = b.midX(), midY = b.midY();
  bool handheld = UIDevice::currentDevice()->handheld();
  titleLabel_->setCenter({midX, midY + 40});
  sadFaceLabel_->setCenter(handheld ? platform::ui::Point{midX + 8, midY - 32} : platform::ui::Point{midX + 12, midY - 72});
  // The text may take 85 percent of the width: a view 320 points wide wraps it at 272.
  Size needed = platform::ui::TextMetrics::current()->sizeOfText(
      messageLabel_->text(), messageLabel_->font(), {0.85 * b.width(), 0}, platform::ui::LineBreakMode::wordWrap);
  messageLabel_->setBounds(Rect{{0, 0}, needed});
  // Adding half the height keeps the top of the message about 68 points below the middle, so more
  // lines grow downwards, away from the title. A height of 40 puts the centre at 88 and the top at
  // 68.
  messageLabel_->setCenter({midX, midY + std::round(needed.height / 2) + 68});
}
