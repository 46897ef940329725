/*
 * Shows the picture of the latest requested URL and drops answers to earlier requests.
 * loadImageFromURL stores a fresh token under the mutex and hands it to the loader; imageLoaded
 * compares it on the answering thread, then again on the main queue before it touches the view.
 */
#include "ui/objectviews/JXImageView.h"

#include <cmath>

#include "platform/Dispatch.h"
#include "platform/ui/app/Application.h"

JXImageViewDelegate::~JXImageViewDelegate() = default;

void JXImageView::loadImageFromURL(const std::optional<std::string>& url, const Ref<JXCServer>& server, int size,
                                   const Ref<platform::Object>& context) {
  if (url_ && url == url_ && image()) return;
  setImage(nullptr);
  url_ = url;
  context_ = context;
  // Replaced even when no URL follows, so an answer still under way for the previous URL no longer
  // matches.
  auto token = makeRef<platform::Object>();
  {
    std::lock_guard lock(mutex_);
    token_ = token;
  }
  if (!url) return;
  const auto pixels = static_cast<std::int32_t>(std::trunc(size * platform::ui::Screen::mainScale()));
  std::shared_ptr<JXImageLoaderDelegate> self(selfView(), static_cast<JXImageLoaderDelegate*>(this));
  JXImageLoader::loadImageTranscodedFromURL(url, server, self, pixels, pixels, token);
}

void JXImageView::imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& token) {
  {
    std::lock_guard lock(mutex_);
    if (!token || token != token_) return;
  }
  auto view = std::static_pointer_cast<JXImageView>(selfView());
  platform::DispatchQueue::main().async([view, image, token] {
    {
      std::lock_guard lock(view->mutex_);
      if (token != view->token_) return;  // a newer request started meanwhile
    }
    view->setImage(image);
    if (auto delegate = view->delegate()) delegate->imageViewDidLoadImage(*view);
  });
}
