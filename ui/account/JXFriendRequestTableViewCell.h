// The row of a received friend request: a user row with the momentary
// "Accept" and "Reject" controls at its right end; a tap tells the delegate
// (nothing happens without one). Main thread.
#pragma once

#include "platform/ui/controls/SegmentedControl.h"
#include "ui/account/JXUserTableViewCell.h"

class JXFriendRequestDelegate {
 public:
  virtual ~JXFriendRequestDelegate() = default;
  virtual void acceptRequestFromUser(const Ref<JXCUserObject>& user) = 0;
  virtual void rejectRequestFromUser(const Ref<JXCUserObject>& user) = 0;
};

inline constexpr const char* kJXFriendRequestTableViewCellIdentifier = "FriendRequestTableViewCell";

class JXFriendRequestTableViewCell : public JXUserTableViewCell {
 public:
  static Ref<JXFriendRequestTableViewCell> reusableCellForTableView(platform::ui::TableView& table);
  ~JXFriendRequestTableViewCell() override;
  void initWithStyle(Style style, std::string reuseIdentifier) override;

  JXFriendRequestDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXFriendRequestDelegate> delegate) { delegate_ = std::move(delegate); }
  const Ref<platform::ui::SegmentedControl>& acceptControl() const { return acceptControl_; }
  const Ref<platform::ui::SegmentedControl>& denyControl() const { return denyControl_; }

  void layoutSubviews() override;
  void acceptControlTapped();
  void denyControlTapped();

 private:
  WeakRef<JXFriendRequestDelegate> delegate_;
  Ref<platform::ui::SegmentedControl> acceptControl_;
  Ref<platform::ui::SegmentedControl> denyControl_;
};
