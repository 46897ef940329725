/*
 * Compares channels by identifier and key, so that separately loaded copies of one channel count
 * as equal.
 */
#include "model/JXCChannelObject.h"

JXC_DEFINE_CLASS(JXCChannelObjectModel)
JXC_DEFINE_CLASS(JXCChannelObject)

JXCChannelObject::~JXCChannelObject() = default;

bool JXCChannelObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* channel = dynamic_cast<const JXCChannelObject*>(other);
  if (!channel) return false;
  MFString myIdentifier = identifier(), theirIdentifier = channel->identifier();
  MFString myKey = key(), theirKey = channel->key();
  // Two distinct objects that both lack an identifier, or both lack a key, are not equal.
  return myIdentifier && theirIdentifier && *myIdentifier == *theirIdentifier && myKey && theirKey &&
         *myKey == *theirKey;
}
