// A small text-entry screen for a player: the player's name as title, a
// label and a text field in a 64-point band across the middle; the field
// takes the keyboard as the screen appears. What is typed stays in the
// field (nothing is sent). Main thread only.
#pragma once

#include "platform/ui/controller/ViewController.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextField.h"
#include "playback/JXCPlayer.h"

class JXPlayerKeyboardViewController : public platform::ui::ViewController {
 public:
  static Ref<JXPlayerKeyboardViewController> withPlayer(const Ref<JXCPlayer>& player);

  const Ref<JXCPlayer>& player() const { return player_; }
  const Ref<platform::ui::View>& contentView() const { return contentView_; }
  const Ref<platform::ui::Label>& label() const { return label_; }
  const Ref<platform::ui::TextField>& textField() const { return textField_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

 private:
  Ref<JXCPlayer> player_;
  Ref<platform::ui::View> contentView_;
  Ref<platform::ui::Label> label_;
  Ref<platform::ui::TextField> textField_;
};
