// JXImageView: an image view that shows the image of a server URL, loaded
// through the image loader at a square size, and tells its delegate once
// the image (or nothing, after a failure) is in place.
//
// Contract:
// - Main thread, except imageLoaded, which runs on the loader's thread and
//   only compares there.
// - An answer is accepted only for the view's latest request: each request
//   carries a token of its own, so an answer for an earlier request (or for
//   a caller's context that went away and whose address was reused) is
//   dropped.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ui/controls/ImageView.h"
#include "ui/objectviews/JXImageLoader.h"

class JXImageView;

class JXImageViewDelegate {
 public:
  virtual ~JXImageViewDelegate();
  virtual void imageViewDidLoadImage(JXImageView& imageView) = 0;
};

class JXImageView : public platform::ui::ImageView, public JXImageLoaderDelegate {
 public:
  const std::optional<std::string>& URL() const { return url_; }
  Ref<platform::Object> context() const { return context_.lock(); }
  std::shared_ptr<JXImageViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<JXImageViewDelegate>& delegate) { delegate_ = delegate; }

  // size: points; the image is asked at trunc(size x screen scale) pixels.
  void loadImageFromURL(const std::optional<std::string>& url, const Ref<JXCServer>& server, int size,
                        const Ref<platform::Object>& context);
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& token) override;

 private:
  std::optional<std::string> url_;
  WeakRef<platform::Object> context_;
  std::weak_ptr<JXImageViewDelegate> delegate_;
  mutable std::mutex mutex_;
  Ref<platform::Object> token_;  // of the latest request
};
