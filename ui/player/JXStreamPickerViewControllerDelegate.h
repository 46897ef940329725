// What a stream picker tells its owner: a choice, or a cancellation (the
// user's, a closed popover, or nothing to choose). Kept apart from the
// picker so that an owner's header needs no toolkit controls. Main thread.
#pragma once

#include "platform/Ref.h"

class JXCMediaStream;
class JXStreamPickerViewController;

class JXStreamPickerViewControllerDelegate {
 public:
  virtual ~JXStreamPickerViewControllerDelegate();
  // `stream` null: no subtitles.
  virtual void streamPickerViewControllerDidSelectStream(JXStreamPickerViewController& picker,
                                                         const Ref<JXCMediaStream>& stream, long streamType) = 0;
  virtual void streamPickerViewControllerDidCancel(JXStreamPickerViewController& picker) = 0;
};
