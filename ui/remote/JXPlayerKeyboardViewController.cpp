/*
 * Lays out the text-entry band when the view loads and hands its field the keyboard just before
 * the screen shows; a null or nameless player gives an empty title.
 */
#include "ui/remote/JXPlayerKeyboardViewController.h"

using namespace platform::ui;

Ref<JXPlayerKeyboardViewController> JXPlayerKeyboardViewController::withPlayer(const Ref<JXCPlayer>& player) {
  auto c = makeRef<JXPlayerKeyboardViewController>();
  c->player_ = player;
  c->setTitle(player ? player->friendlyName().value_or("") : "");
  return c;
}

void JXPlayerKeyboardViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  auto& root = view();
  // On a view 320 wide the band is 300 wide; the y of 0 is provisional, since setCenter() then
  // moves the band to the middle.
  contentView_ = View::make(Rect::make(10, 0, root->bounds().width() - 20, 64));
  contentView_->setCenter(root->center());
  root->addSubview(contentView_);
  double width = contentView_->bounds().width();
  label_ = View::make<Label>(Rect::make(0, 0, width, 32));
  contentView_->addSubview(label_);
  textField_ = View::make<TextField>(Rect::make(0, 32, width, 32));
  contentView_->addSubview(textField_);
}

void JXPlayerKeyboardViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  if (textField_) textField_->becomeFirstResponder();
}
