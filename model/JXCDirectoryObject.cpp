/*
 * Reads directory-like elements of several tag names into one class and derives their watched
 * state. The tag, or the form of the key, first settles the type; attribute parsing then uses it
 * to choose which older-style attributes fill a missing title, parent title, genre or leaf count.
 */
#include "model/JXCDirectoryObject.h"

#include "core/JXCContainer.h"

JXC_DEFINE_CLASS(JXCDirectoryObjectModel)
JXC_DEFINE_CLASS(JXCDirectoryObject)

namespace {

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// "/system/appstore/apps/<one component>": the leading "/" counts as one of
// the five path components.
bool isInstallerKey(std::string_view key) {
  if (!key.starts_with("/system/appstore/apps/") || endsWith(key, "/install")) return false;
  // "/system/appstore/apps/x" counts the leading "/", "system", "appstore", "apps" and "x", which
  // makes five. "/system/appstore/apps/x/y" has six and is refused.
  size_t components = 1;  // the leading "/"
  size_t i = 1;
  while (i < key.size()) {
    size_t next = key.find('/', i);
    if (next == std::string_view::npos) next = key.size();
    // Empty pieces between doubled slashes are not counted.
    if (next > i) ++components;
    i = next + 1;
  }
  if (key.size() > 1 && key.back() == '/') ++components;  // a trailing "/" is a component too
  return components == 5;
}

}  // namespace

JXCDirectoryObject::JXCDirectoryObject() = default;
JXCDirectoryObject::~JXCDirectoryObject() = default;

std::span<const std::string_view> JXCDirectoryObject::validTags() {
  static constexpr std::string_view kTags[] = {"Directory", "Artist", "Album", "Podcast", "Genre", "Playlist"};
  return kTags;
}

void JXCDirectoryObject::parseXMLElement(xmlNode* element) {
  std::string_view name = JXCXMLAdditions::name(element);
  if (name == "Artist") {
    setType(JXCObjectType::artist);
  } else if (name == "Album") {
    setType(JXCObjectType::album);
  } else if (name == "Podcast") {
    setType(JXCObjectType::podcast);
  } else if (name == "Genre") {
    setType(JXCObjectType::genre);
  } else if (name == "Playlist") {
    setType(JXCObjectType::playlist);
  } else if (auto key = JXCXMLAdditions::attributeText(element, "key"); key && isInstallerKey(*key)) {
    setType(JXCObjectType::installer);
  }
  // Called after the type is set, because parseAttributes branches on type().
  JXCDirectoryObjectModel::parseXMLElement(element);
}

void JXCDirectoryObject::parseAttributes(MFAttributes& attributes) {
  JXCDirectoryObjectModel::parseAttributes(attributes);
  auto text = [&](std::string_view name) -> MFString {
    auto value = attributes.find(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  if (type() == JXCObjectType::artist) {
    if (!title()) setTitle(text("artist"));
  } else if (type() == JXCObjectType::album) {
    if (!title()) setTitle(text("album"));
    // Asks for the item's own attribute: the overriding accessor could answer with the container's
    // title and keep "artist" from being used.
    if (!JXCBaseObjectModel::parentTitle()) setParentTitle(text("artist"));
    if (MFString genre = text("genre")) setGenres({*genre});
  } else if (assignedTag() == "Genre") {
    if (!title()) setTitle(text("genre"));
  }
  // The last resort, after the names tied to the type or tag.
  if (!title()) setTitle(text("name"));
  // -1 marks a leaf count that was not given; a real 0 is kept.
  if (leafCount() == -1) {
    if (auto count = attributes.find("count")) setLeafCount(static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*count)));
  }
  // "default" itself stays among the held attributes.
  if (MFString value = text("default")) setAttrDefault(value);
  // Removed only now, since the lookups above read them; they go whether or not they were used.
  for (const char* name : {"album", "artist", "genre", "name", "count"}) attributes.remove(name);
}

bool JXCDirectoryObject::isDirectory() const { return true; }

void JXCDirectoryObject::setPrefs(bool settings) {
  JXCDirectoryObjectModel::setPrefs(settings);
  // The list's settings entries depend on this flag, so they are dropped after the new value is
  // stored.
  if (Ref<JXCContainer> list = container()) list->forgetSettingsEntries();
}

JXCViewState JXCDirectoryObject::viewState() const {
  std::int32_t leaves = leafCount(), viewed = viewedLeafCount();
  // Equality is tested first, so an empty directory with 0 of 0 counts as watched. 3 of 10 is in
  // progress, 0 of 10 unwatched.
  if (leaves == viewed) return JXCViewState::watched;
  if (viewed > 0) return JXCViewState::inProgress;
  return JXCViewState::unwatched;
}
