/*
 * Shows a two-button alert and runs the caller's choice after either answer; the answer only
 * decides whether the engine's upload record is reset first.
 */
#include "ui/upload/JXCameraUploadResetQuestion.h"

#include "cameraupload/JXCameraUploadManager.h"
#include "platform/Localization.h"
#include "ui/kit/JXAlertView.h"

using platform::localizedString;

Ref<JXAlertView> JXAskToResetCameraUploads(std::function<void()> choice) {
  return platform::AlertView::showWithTitle<JXAlertView>(
      localizedString("Reset Camera Uploads?"),
      localizedString("You have previously uploaded photos. Would you like to continue or start over?"),
      localizedString("Continue"), {localizedString("Start Over")},
      [choice = std::move(choice)](platform::AlertView& alert, long index) {
        if (index == alert.cancelButtonIndex()) {
          if (choice) choice();
        } else if (index == alert.firstOtherButtonIndex()) {
          // Reset comes before the choice, so a target set by the choice is not touched by this
          // reset.
          JXCameraUploadManager::instance()->resetCameraUploads();
          if (choice) choice();
        }
      });
}
