// One folder of a library section ("Location" element): its numeric id and
// its path. The "path" attribute is the folder's path, never the object's
// own server path.
#pragma once

#include "core/JXCObject.h"

#define JXCLocationObjectModel_ATTRIBUTES(A, V) A(std::int32_t, locationID, setLocationID, "id")

class JXCLocationObjectModel : public JXCObject {
  JXC_MODEL_CLASS(JXCLocationObjectModel, JXCObject, JXCLocationObjectModel_ATTRIBUTES)
};

class JXCLocationObject : public JXCLocationObjectModel {
  JXC_CLASS(JXCLocationObject, JXCLocationObjectModel)
 public:
  static std::span<const std::string_view> validTags();
  static void registerKeys(platform::KeyTable& table);

  // Takes "path" into locationPath before the inherited mapping runs.
  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;

  MFString locationPath() const;
  void setLocationPath(MFString path);

 private:
  MFString locationPath_;
};
