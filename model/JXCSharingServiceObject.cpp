/*
 * Accepts the directory element names besides "SharingService"; the returned span stays valid
 * because its array is static.
 */
#include "model/JXCSharingServiceObject.h"

JXC_DEFINE_CLASS(JXCSharingServiceObject)

JXCSharingServiceObject::~JXCSharingServiceObject() = default;

std::span<const std::string_view> JXCSharingServiceObject::validTags() {
  static constexpr std::string_view kTags[] = {"Directory", "Artist", "Album",   "Podcast",
                                               "Genre",     "Playlist", "SharingService"};
  return kTags;
}
