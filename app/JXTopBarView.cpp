/*
 * Gives the two bar views their backgrounds: initWithFrame lets the base set itself up first, then
 * initView puts in an image that stretches between its caps to fit the bar.
 */
#include "app/JXTopBarView.h"

#include "platform/ui/gfx/Image.h"

namespace {
Ref<platform::ui::Image> barImage(const char* name) {
  auto image = platform::ui::Image::named(name);
  return image ? image->stretchable(4, 4) : nullptr;
}
}  // namespace

void JXTopBarView::initWithFrame(platform::ui::Rect frame) {
  ImageView::initWithFrame(frame);
  initView();
}

void JXTopBarView::initView() { setImage(barImage("BackgroundBarTopDefault")); }

void JXBottomBarView::initWithFrame(platform::ui::Rect frame) {
  ImageView::initWithFrame(frame);
  initView();
}

void JXBottomBarView::initView() { setImage(barImage("BackgroundBarBottomDefault")); }
