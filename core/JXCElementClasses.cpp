// The explicit list of the model classes that the element factory can find
// by name ("JXC%@Object"). The code lives in a static library, so classes do
// not register themselves from static initialisers: a new element class is
// added here.
#include <unordered_map>

#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCModelFoundation.h"
#include "core/JXCObject.h"
#include "core/JXCResponseObject.h"
#include "core/JXCRootContainer.h"
#include "model/JXCBaseObject.h"
#include "model/JXCBoolPrefObject.h"
#include "model/JXCChannelObject.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCEnumPrefObject.h"
#include "model/JXCExtraObject.h"
#include "model/JXCFilterObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCLocationObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "model/JXCMediaStream.h"
#include "model/JXCNextPageObject.h"
#include "model/JXCPlaceholderObject.h"
#include "model/JXCPluginRecordObject.h"
#include "model/JXCPrefObject.h"
#include "model/JXCProviderObject.h"
#include "model/JXCRootObject.h"
#include "model/JXCServiceObject.h"
#include "model/JXCSharingServiceObject.h"
#include "model/JXCTextPrefObject.h"
#include "model/JXCTimelineObject.h"
#include "model/JXCUserObject.h"
#include "sync/JXCCloudSyncFile.h"
#include "sync/JXCSyncItem.h"
#include "sync/JXCSyncList.h"
#include "sync/JXCSyncLocation.h"
#include "sync/JXCSyncPolicy.h"
#include "sync/JXCSyncStatus.h"
#include "sync/JXCTranscodeJob.h"

namespace {

using ClassFunction = const JXCClass& (*)();

// Every element class of the model layer (core, model, sync), model twins
// included.
constexpr ClassFunction kElementClasses[] = {
    // core
    &JXCObjectModel::staticClass,
    &JXCObject::staticClass,
    &JXCContainerModel::staticClass,
    &JXCContainer::staticClass,
    &JXCRootContainerModel::staticClass,
    &JXCRootContainer::staticClass,
    &JXCErrorResponseModel::staticClass,
    &JXCErrorResponse::staticClass,
    &JXCResponseObjectModel::staticClass,
    &JXCResponseObject::staticClass,
    // model
    &JXCBaseObjectModel::staticClass,
    &JXCBaseObject::staticClass,
    &JXCPlaceholderObject::staticClass,
    &JXCDirectoryObjectModel::staticClass,
    &JXCDirectoryObject::staticClass,
    &JXCRootObject::staticClass,
    &JXCNextPageObject::staticClass,
    &JXCLibrarySectionObjectModel::staticClass,
    &JXCLibrarySectionObject::staticClass,
    &JXCLocationObjectModel::staticClass,
    &JXCLocationObject::staticClass,
    &JXCChannelObjectModel::staticClass,
    &JXCChannelObject::staticClass,
    &JXCPluginRecordObjectModel::staticClass,
    &JXCPluginRecordObject::staticClass,
    &JXCProviderObjectModel::staticClass,
    &JXCProviderObject::staticClass,
    &JXCFilterObjectModel::staticClass,
    &JXCFilterObject::staticClass,
    &JXCPrefObjectModel::staticClass,
    &JXCPrefObject::staticClass,
    &JXCEnumPrefObjectModel::staticClass,
    &JXCEnumPrefObject::staticClass,
    &JXCBoolPrefObjectModel::staticClass,
    &JXCBoolPrefObject::staticClass,
    &JXCTextPrefObjectModel::staticClass,
    &JXCTextPrefObject::staticClass,
    &JXCUserObjectModel::staticClass,
    &JXCUserObject::staticClass,
    &JXCSharingServiceObject::staticClass,
    &JXCServiceObjectModel::staticClass,
    &JXCServiceObject::staticClass,
    &JXCMediaObjectModel::staticClass,
    &JXCMediaObject::staticClass,
    &JXCExtraObject::staticClass,
    &JXCMediaItemModel::staticClass,
    &JXCMediaItem::staticClass,
    &JXCMediaPartModel::staticClass,
    &JXCMediaPart::staticClass,
    &JXCMediaStreamModel::staticClass,
    &JXCMediaStream::staticClass,
    &JXCTimelineObjectModel::staticClass,
    &JXCTimelineObject::staticClass,
    // sync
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
};

}  // namespace

const JXCClass* JXCClass::named(std::string_view name) {
  // Built on first use (thread-safe), never destroyed.
  static const auto* byName = [] {
    auto* map = new std::unordered_map<std::string_view, const JXCClass*>;
    for (ClassFunction f : kElementClasses) {
      const JXCClass& cls = f();
      map->emplace(cls.name(), &cls);
    }
    return map;
  }();
  auto it = byName->find(name);
  return it == byName->end() ? nullptr : it->second;
}
