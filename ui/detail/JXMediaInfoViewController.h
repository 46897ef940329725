// JXMediaInfoViewController, "Media Information": one "Media" section per
// version of a playable item, each followed by a "Parts" row that pushes
// the part screen of that version. Main thread only.
#pragma once

#include "model/JXCMediaObject.h"
#include "ui/detail/JXInfoViewController.h"

class JXCMediaItem;

class JXMediaInfoViewController : public JXInfoViewController {
 public:
  static Ref<JXMediaInfoViewController> withObject(const Ref<JXCMediaObject>& object);
  // The rows of one version.
  static Section sectionForMediaItem(const JXCMediaItem& item);

  const Ref<JXCMediaObject>& object() const { return object_; }
  bool hasNextLevel() const override { return true; }
  std::optional<std::string> titleForNextLevel() const override;
  std::optional<std::string> titleForInfoSection(size_t section) const override;
  void navigateToNextLevel(size_t section) override;

 private:
  Ref<JXCMediaObject> object_;
  // The versions the sections were built from: a row opens the same one.
  JXCMediaObject::Items items_;
};
