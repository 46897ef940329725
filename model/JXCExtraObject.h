// An extra of a media object (a trailer, a scene, an interview): a full media
// object read from a child of the item's "Extras" element, with its kind.
#pragma once

#include "model/JXCMediaObject.h"

class JXCExtraObject : public JXCMediaObject {
  JXC_CLASS(JXCExtraObject, JXCMediaObject)
 public:
  JXCExtraObject();
  ~JXCExtraObject() override;

  // The media object reading, then "extraType" (which stays among the held
  // attributes, so it is written back as read).
  void parseXMLElement(xmlNode* element) override;

  // -1 when the attribute is absent or empty; JXCExtraTypeTrailer is 1.
  std::int32_t extraType() const { return extraType_.load(std::memory_order_acquire); }
  void setExtraType(std::int32_t type) { extraType_.store(type, std::memory_order_release); }

 private:
  std::atomic<std::int32_t> extraType_{-1};
};
