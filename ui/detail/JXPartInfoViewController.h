// JXPartInfoViewController, "Part Information": one "Part" section per
// file of a media version, each followed by a "Streams" row that pushes the
// stream screen of that part. Its "File" rows show the whole path when
// touched. Main thread only.
#pragma once

#include "model/JXCMediaItem.h"
#include "ui/detail/JXInfoViewController.h"

class JXPartInfoViewController : public JXInfoViewController {
 public:
  static Ref<JXPartInfoViewController> withItem(const Ref<JXCMediaItem>& item);
  static Section sectionForPart(const JXCMediaPart& part);
  // "%.02f GB" of the size: whole KiB, then twice / 1024.0.
  static std::string sizeText(std::uint64_t bytes);

  const Ref<JXCMediaItem>& item() const { return item_; }
  bool hasNextLevel() const override { return true; }
  std::optional<std::string> titleForNextLevel() const override;
  std::optional<std::string> titleForInfoSection(size_t section) const override;
  void navigateToNextLevel(size_t section) override;

 private:
  Ref<JXCMediaItem> item_;
  JXCMediaItem::Parts parts_;
};
