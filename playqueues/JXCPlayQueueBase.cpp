/*
 * Tells whether an object may go into a queue or playlist, first by the object's own media type
 * and then by a list of type codes for each media type.
 */
#include "playqueues/JXCPlayQueueBase.h"

#include "servers/JXCServer.h"

JXCPlayQueueBase::JXCPlayQueueBase() = default;
JXCPlayQueueBase::~JXCPlayQueueBase() = default;

bool JXCPlayQueueBase::typeIsCompatibleWithObject(const Ref<JXCBaseObject>& object) const {
  if (!object) return false;
  const JXCPlayQueueMediaType queueType = mediaType();
  // Tested before the switch, so a queue of type none still takes an object whose media type is
  // none, though its own case answers false.
  if (object->mediaType() == queueType) return true;
  const JXCObjectType type = object->type();
  switch (queueType) {
    case JXCPlayQueueMediaType::audio:
      return type == JXCObjectType::artist || type == JXCObjectType::album || type == JXCObjectType::track;
    case JXCPlayQueueMediaType::video:
      return type == JXCObjectType::movie || type == JXCObjectType::show || type == JXCObjectType::season ||
             type == JXCObjectType::episode || type == JXCObjectType::clip;
    case JXCPlayQueueMediaType::photo:
      return type == JXCObjectType::photo || type == JXCObjectType::photoAlbum || type == JXCObjectType::image;
    case JXCPlayQueueMediaType::none:
      return false;
  }
  return false;
}
