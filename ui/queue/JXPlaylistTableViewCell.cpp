/*
 * Creates the row's cover and title views once, places them from the fixed row height and refills
 * them when a different playlist is set. initWithStyle() has to run first, as both layout and
 * setPlaylist() use the views it creates.
 */
#include "ui/queue/JXPlaylistTableViewCell.h"

#include "playqueues/JXCPlaylist.h"
#include "ui/kit/UIColorAdditions.h"

using namespace platform::ui;

void JXPlaylistTableViewCell::initWithStyle(TableViewCellStyle style, std::string reuseIdentifier) {
  TableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  setBackgroundColor(UIColor::zelkVeryDarkColor());
  auto selected = View::make<View>();
  selected->setBackgroundColor(UIColor::lightOrangeColor());
  setSelectedBackgroundView(selected);
  if (!compositeView_) {
    compositeView_ = View::make<JXImageView>();
    compositeView_->setBackgroundColor(Color::white(1, 0.2f));
    compositeView_->setContentMode(ContentMode::scaleAspectFill);
    compositeView_->setClipsToBounds(true);
    contentView()->addSubview(compositeView_);
  }
  if (!titleLabel_) {
    titleLabel_ = View::make<Label>();
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setFont(Font::boldSystemFont(14));
    titleLabel_->setTextColor(Color::whiteColor());
    contentView()->addSubview(titleLabel_);
  }
}

void JXPlaylistTableViewCell::layoutSubviews() {
  TableViewCell::layoutSubviews();
  const double side = height();
  const Rect bounds = contentView()->bounds();
  compositeView_->setFrame(Rect::make(0, 0, side, side));
  // In a content view 320 wide the title starts at 79 and is 231 wide, which leaves 10 points on
  // each side of it.
  titleLabel_->setFrame(Rect::make(side + 10, 0, bounds.size.width - (side + 20), bounds.size.height));
}

void JXPlaylistTableViewCell::setPlaylist(const Ref<JXCPlaylist>& playlist) {
  // Compares identity, not content, so a reused cell given the same playlist does not load its
  // cover again. Null is accepted and clears the title.
  if (playlist == playlist_) return;
  playlist_ = playlist;
  titleLabel_->setText(playlist ? playlist->title().value_or("") : std::string());
  compositeView_->loadImageFromURL(playlist ? playlist->compositeURL() : std::nullopt,
                                   playlist ? playlist->server() : nullptr, static_cast<int>(height()), playlist);
}
