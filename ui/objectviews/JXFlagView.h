// JXFlagView: a row of flag images (studio, content rating, resolution,
// codecs, as image URLs of the server) spread over the view's width.
//
// Contract: main thread, except imageLoaded (the loader's thread), which
// only looks the flag up under the view's lock. A flag's width is never
// below 0: flags past the room left are not visible.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls/ImageView.h"
#include "platform/ui/view/View.h"
#include "ui/objectviews/JXImageLoader.h"

class JXFlagView : public platform::ui::View, public JXImageLoaderDelegate {
 public:
  static constexpr int kFlagPixels = 128;

  std::vector<Ref<platform::ui::ImageView>> flagImageViews() const;
  void setFlagURLs(const std::vector<std::string>& urls, const Ref<JXCServer>& server,
                   const std::vector<Ref<platform::ui::ImageView>>& prefixedFlags = {});
  void addFlagWithURL(const std::optional<std::string>& url, const Ref<JXCServer>& server);
  void removeAllFlags();
  void imageLoaded(const Ref<platform::ui::Image>& image, const Ref<platform::Object>& context) override;
  void layoutSubviews() override;

 private:
  mutable std::mutex mutex_;
  std::vector<Ref<platform::ui::ImageView>> flags_;
};
