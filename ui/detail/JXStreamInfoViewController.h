// JXStreamInfoViewController, "Stream Information": one section per stream
// of a part, titled by its type, with the rows of that type (none for a
// type other than video, audio and subtitle). No next level. Main thread
// only.
#pragma once

#include "model/JXCMediaPart.h"
#include "ui/detail/JXInfoViewController.h"

class JXStreamInfoViewController : public JXInfoViewController {
 public:
  static Ref<JXStreamInfoViewController> withPart(const Ref<JXCMediaPart>& part);
  static Section sectionForStream(const JXCMediaStream& stream);
  // "high profile" -> "High Profile".
  static std::string capitalizedText(std::string_view text);

  const Ref<JXCMediaPart>& part() const { return part_; }
  std::optional<std::string> titleForInfoSection(size_t section) const override;

 private:
  Ref<JXCMediaPart> part_;
  std::vector<std::int32_t> types_;
};
