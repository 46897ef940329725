/*
 * Builds and lays out a table row that answers a friend request. Setup creates two one-segment
 * controls whose value-changed events lead to the tap methods, which pass the row's user to a
 * weakly held delegate. Layout then works from the right edge inwards, so each frame depends on
 * the one placed before it.
 */
#include "ui/account/JXFriendRequestTableViewCell.h"

#include <cmath>

#include "platform/Localization.h"

using namespace platform::ui;

namespace {

// Momentary keeps the segment from staying selected, so a second tap fires value-changed again.
// The size fitted here is final, as layout only moves the control.
Ref<SegmentedControl> momentaryControl(std::string_view title, Color tint) {
  auto control = SegmentedControl::withItems({platform::localizedString(title)});
  control->setTintColor(tint);
  control->setMomentary(true);
  control->sizeToFit();
  return control;
}

}  // namespace

Ref<JXFriendRequestTableViewCell> JXFriendRequestTableViewCell::reusableCellForTableView(TableView& table) {
  return reusableCell<JXFriendRequestTableViewCell>(table, kJXFriendRequestTableViewCellIdentifier);
}

JXFriendRequestTableViewCell::~JXFriendRequestTableViewCell() = default;

void JXFriendRequestTableViewCell::initWithStyle(Style style, std::string reuseIdentifier) {
  JXUserTableViewCell::initWithStyle(style, std::move(reuseIdentifier));
  // The cell owns the controls and they hold these handlers, so a strong capture would form a
  // retain cycle.
  WeakRef<JXFriendRequestTableViewCell> weak = weakSelf<JXFriendRequestTableViewCell>();
  acceptControl_ = momentaryControl("Accept", Color{0, 0.6f, 0, 1});
  acceptControl_->addTarget(kControlEventValueChanged, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->acceptControlTapped();
  });
  contentView()->addSubview(acceptControl_);
  denyControl_ = momentaryControl("Reject", Color{0.9f, 0, 0, 1});
  denyControl_->addTarget(kControlEventValueChanged, [weak](Control&, const Event*) {
    if (auto self = weak.lock()) self->denyControlTapped();
  });
  contentView()->addSubview(denyControl_);
}

void JXFriendRequestTableViewCell::layoutSubviews() {
  JXUserTableViewCell::layoutSubviews();
  const Rect content = contentView()->bounds();
  Rect accept = acceptControl_->frame();
  accept.origin = {content.width() - accept.width() - 10, std::round((content.height() - accept.height()) / 2)};
  acceptControl_->setFrame(accept);
  Rect deny = denyControl_->frame();
  deny.origin = {accept.minX() - deny.width() - 6, std::round((content.height() - deny.height()) / 2)};
  denyControl_->setFrame(deny);
  Rect label = textLabel().frame();
  // The label keeps its left edge and gives up width: with content 320 wide, both controls 60 and
  // the label at 50, accept lands at 250, deny at 184, and the label gets 124.
  label.size.width = deny.minX() - label.minX() - 10;
  textLabel().setFrame(label);
}

void JXFriendRequestTableViewCell::acceptControlTapped() {
  // The user is read at tap time, so a reused row reports its current one.
  if (auto delegate = delegate_.lock()) delegate->acceptRequestFromUser(user());
}

void JXFriendRequestTableViewCell::denyControlTapped() {
  if (auto delegate = delegate_.lock()) delegate->rejectRequestFromUser(user());
}
