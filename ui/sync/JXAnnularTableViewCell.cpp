/*
 * Runs the base set-up first, then makes a 24 by 24 progress ring in annular mode and installs it
 * as the cell's accessory view.
 */
#include "ui/sync/JXAnnularTableViewCell.h"

using namespace platform::ui;

void JXAnnularTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXStyledTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  progressView_ = View::make<JXRoundProgressView>(Rect::make(0, 0, 24, 24));
  progressView_->setAnnular(true);
  progressView_->setAnnularBackgroundColor(Color::white(0.9f, 0.1f));
  progressView_->setAnnularForegroundColor(Color::white(0.9f, 0.5f));
  setAccessoryView(progressView_);
}
