/*
 * Hands the element factory the model and concrete classes of the sync engine, then binds two
 * element names to fixed classes.
 */
#include "sync/JXCSyncElementClasses.h"

#include "core/JXCElementClasses.h"
#include "sync/JXCCloudSyncFile.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "sync/JXCTranscodeJob.h"

void registerSyncElementClasses() {
  // Each type is listed as a pair, the Model class first and then the class named without Model.
  JXCElementClasses::add({
      &JXCTranscodeJobModel::staticClass,
      &JXCTranscodeJob::staticClass,
      &JXCCloudSyncFileModel::staticClass,
      &JXCCloudSyncFile::staticClass,
      &JXCSyncListModel::staticClass,
      &JXCSyncList::staticClass,
      &JXCSyncItemModel::staticClass,
      &JXCSyncItem::staticClass,
      &JXCSyncStatusModel::staticClass,
      &JXCSyncStatus::staticClass,
      &JXCSyncPolicyModel::staticClass,
      &JXCSyncPolicy::staticClass,
      &JXCSyncLocationModel::staticClass,
      &JXCSyncLocation::staticClass,
  });
  // Both names lead to the class itself and not to its Model class.
  JXCElementClasses::addElement("TranscodeJob", &JXCElementClasses::always<&JXCTranscodeJob::staticClass>);
  JXCElementClasses::addElement("CloudSyncFile", &JXCElementClasses::always<&JXCCloudSyncFile::staticClass>);
}
