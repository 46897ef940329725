// The queue's edit panel: "Edit", "Clear All Items" and "Save as Playlist"
// as full-width rows on a dark grey panel with a soft drop shadow, hairline
// separators between the rows. While a finger is down on a row it turns
// darker and the separator below it goes. Taps go to the delegate, each
// only when the delegate answers that message; the panel does nothing else
// with them. Main thread only.
#pragma once

#include <vector>

#include "platform/ui/controls/Button.h"
#include "platform/ui/view/View.h"

class JXPlayQueueEditViewDelegate {
 public:
  enum class Message { editButtonTapped, clearButtonTapped, saveButtonTapped };
  virtual ~JXPlayQueueEditViewDelegate() = default;
  virtual bool respondsTo(Message) const { return true; }
  virtual void editButtonTapped(platform::ui::Button& /*button*/) {}
  virtual void clearButtonTapped(platform::ui::Button& /*button*/) {}
  virtual void saveButtonTapped(platform::ui::Button& /*button*/) {}
};

class JXPlayQueueEditView : public platform::ui::View {
 public:
  void initWithFrame(platform::ui::Rect frame) override;
  void layoutSubviews() override;

  JXPlayQueueEditViewDelegate* delegate() const { return delegate_.lock().get(); }
  void setDelegate(WeakRef<JXPlayQueueEditViewDelegate> d) { delegate_ = std::move(d); }
  const Ref<platform::ui::Button>& editButton() const { return editButton_; }
  const Ref<platform::ui::Button>& clearButton() const { return clearButton_; }
  const Ref<platform::ui::Button>& saveButton() const { return saveButton_; }
  // Upper first.
  const std::vector<Ref<platform::ui::View>>& lineSeparators() const { return lineSeparators_; }

  // A new row button of type 0 (Edit), 1 (Clear All Items) or 2 (Save as
  // Playlist), its tag the type, with the panel as its target.
  Ref<platform::ui::Button> buttonWithType(int type);
  void editButtonTapped(platform::ui::Button& sender);
  void clearButtonTapped(platform::ui::Button& sender);
  void saveButtonTapped(platform::ui::Button& sender);
  void showLines();
  // Hides the separator whose index is the sender's tag.
  void hideLines(platform::ui::Button& sender);

 private:
  WeakRef<JXPlayQueueEditViewDelegate> delegate_;
  Ref<platform::ui::Button> editButton_;
  Ref<platform::ui::Button> clearButton_;
  Ref<platform::ui::Button> saveButton_;
  std::vector<Ref<platform::ui::View>> lineSeparators_;
};
