// The strip above the play-queue list: three equal buttons on a dark frosted
// ground, "Edit", "Clear" and "Save" (a queue) or "Delete" (a playlist).
// In edit mode the first reads "Done" and fills the bar while the others
// slide out to the right. The bar only reports taps; its Edit button flips
// the bar's own state before telling the delegate. Main thread only.
#pragma once

#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/view/View.h"
#include "ui/queue/JXPlaylistPullDownButton.h"

class JXPlayQueueTableHeaderViewDelegate {
 public:
  virtual ~JXPlayQueueTableHeaderViewDelegate() = default;
  // Whether the delegate answers each message (a tap it does not answer
  // changes nothing).
  virtual bool respondsToEditButtonTapped() const { return true; }
  virtual void editButtonTapped(platform::ui::Button& button) = 0;
  virtual void clearButtonTapped(platform::ui::Button& button) = 0;
  virtual void saveButtonTapped(platform::ui::Button& button) = 0;
  virtual void deleteButtonTapped(platform::ui::Button& button) = 0;
};

class JXPlayQueueTableHeaderView : public platform::ui::View {
 public:
  // YES: the third button deletes the playlist; NO: it saves the queue.
  static Ref<JXPlayQueueTableHeaderView> withDeleteButton(bool deleteButton, platform::ui::Rect frame = {});

  JXPlayQueueTableHeaderViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXPlayQueueTableHeaderViewDelegate> delegate) { delegate_ = std::move(delegate); }
  bool isEditing() const { return editing_; }
  // A change sets the first button's text and slides the buttons (0.3 s).
  void setEditing(bool editing);
  void setShouldEnableEditButton(bool enable);
  void setShouldEnableClearButton(bool enable);

  void layoutSubviews() override;
  void layoutSubviewsAnimated(bool animated);

  void editButtonTapped(platform::ui::Button& button);
  void clearButtonTapped(platform::ui::Button& button);
  void saveButtonTapped(platform::ui::Button& button);
  void deleteButtonTapped(platform::ui::Button& button);

  const Ref<JXPlaylistPullDownButton>& editButton() const { return editButton_; }
  const Ref<JXPlaylistPullDownButton>& clearButton() const { return clearButton_; }
  const Ref<JXPlaylistPullDownButton>& saveOrDeleteButton() const { return saveOrDeleteButton_; }
  const Ref<platform::ui::Toolbar>& frostedView() const { return frostedView_; }
  const Ref<platform::ui::View>& darkenedView() const { return darkenedView_; }

 private:
  void build(bool deleteButton);
  WeakRef<JXPlayQueueTableHeaderViewDelegate> delegate_;
  bool editing_ = false;
  Ref<JXPlaylistPullDownButton> editButton_, clearButton_, saveOrDeleteButton_;
  Ref<platform::ui::Toolbar> frostedView_;
  Ref<platform::ui::View> darkenedView_;
};
