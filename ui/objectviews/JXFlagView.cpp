/*
 * Keeps a list of image views in step with the view's subviews, starts one load per URL with the
 * image view itself as the load's context, and sets the picture when that context comes back. The
 * mutex guards the list alone; subview calls, loads and layout run outside it. An arriving image
 * asks for a new layout, which shares the width among the flags that have a picture by then.
 */
#include "ui/objectviews/JXFlagView.h"

#include <algorithm>
#include <cmath>

#include "platform/Dispatch.h"

std::vector<Ref<platform::ui::ImageView>> JXFlagView::flagImageViews() const {
  std::lock_guard lock(mutex_);
  return flags_;
}

void JXFlagView::setFlagURLs(const std::vector<std::string>& urls, const Ref<JXCServer>& server,
                             const std::vector<Ref<platform::ui::ImageView>>& prefixedFlags) {
  // The old views go first, so a picture still loading for one of them finds no match in the list
  // and is dropped.
  removeAllFlags();
  for (const auto& flag : prefixedFlags) {
    {
      std::lock_guard lock(mutex_);
      flags_.push_back(flag);
    }
    addSubview(flag);
  }
  for (const auto& url : urls) addFlagWithURL(url, server);
}

void JXFlagView::addFlagWithURL(const std::optional<std::string>& url, const Ref<JXCServer>& server) {
  if (!url || !server) return;
  auto flag = platform::ui::View::make<platform::ui::ImageView>();
  flag->setContentMode(platform::ui::ContentMode::scaleAspectFit);
  {
    std::lock_guard lock(mutex_);
    flags_.push_back(flag);
  }
  addSubview(flag);
  // The pointer addresses the delegate base but shares ownership with selfView(), so a pending
  // load keeps this view alive.
  std::shared_ptr<JXImageLoaderDelegate> self(selfView(), static_cast<JXImageLoaderDelegate*>(this));
  JXImageLoader::loadImageTranscodedFromURL(url, server, self, kFlagPixels, kFlagPixels, flag);
}

void JXFlagView::removeAllFlags() {
  std::vector<Ref<platform::ui::ImageView>> flags;
  {
    std::lock_guard lock(mutex_);
    flags.swap(flags_);
  }
  for (auto& flag : flags) flag->removeFromSuperview();
}

void JXFlagView::imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) {
  {
    std::lock_guard lock(mutex_);
    if (std::none_of(flags_.begin(), flags_.end(), [&](const auto& flag) { return flag == context; })) return;
  }
  auto view = std::static_pointer_cast<JXFlagView>(selfView());
  auto flag = std::static_pointer_cast<platform::ui::ImageView>(context);
  platform::DispatchQueue::main().async([view, flag, image] {
    {
      std::lock_guard lock(view->mutex_);
      // Looked up again on the main queue, because the flag may have been removed after the loader
      // thread's check.
      if (std::find(view->flags_.begin(), view->flags_.end(), flag) == view->flags_.end()) return;
    }
    flag->setImage(image);
    view->setNeedsLayout();
  });
}

void JXFlagView::layoutSubviews() {
  View::layoutSubviews();
  const double width = bounds().size.width, height = bounds().size.height;
  struct Visible {
    Ref<platform::ui::ImageView> view;
    double natural;
  };
  std::vector<Visible> visible;
  double total = 0;
  for (const auto& flag : flagImageViews()) {
    const auto& image = flag->image();
    if (!image || flag->isHidden() || image->size().height <= 0) continue;
    // The width at row height with the image's own proportions: a 128 x 64 image in a row 20 high
    // gets 40.
    const double natural = image->size().width / image->size().height * height;
    visible.push_back({flag, natural});
    total += natural;
  }
  if (visible.empty()) return;
  // One gap more than there are flags, so both ends get one too: two flags totalling 140 in a
  // width of 200 leave gaps of 20. When the flags are wider than the row the gap would be
  // negative, and 4 is used instead.
  double gap = std::round((width - total) / static_cast<double>(visible.size() + 1));
  if (gap < 0) gap = 4;
  double x = gap;
  for (const auto& flag : visible) {
    // Never below 0: a flag with no room left is not visible.
    const double w = std::max(0.0, std::min(flag.natural, width - x));
    flag.view->setFrame(platform::ui::Rect::make(x, 0, w, height));
    x += w + gap;
  }
}
