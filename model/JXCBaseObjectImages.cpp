#include "core/JXCContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCImage.h"

Ref<JXCImage> JXCBaseObject::thumbImage() const {
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (thumbImage_) return thumbImage_;
  }
  // An item with its own thumbnail waits for it rather than showing the list's.
  if (hasObjectThumb()) return nullptr;
  Ref<JXCContainer> c = container();
  return c ? c->thumbImage() : nullptr;
}

void JXCBaseObject::setThumbImage(Ref<JXCImage> image) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  thumbImage_.swap(image);
  // The old image goes when `image` does, outside the lock.
}

Ref<JXCImage> JXCBaseObject::originalThumbImage() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return originalThumbImage_;
}

void JXCBaseObject::setOriginalThumbImage(Ref<JXCImage> image) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  originalThumbImage_.swap(image);
}
