/*
 * Builds playlist records from two sources, a directory object already read or the attribute map
 * of an answer, and turns their text into typed fields. Both builders share the helpers for URLs
 * and media types, so a composite that does not parse becomes empty and an unfamiliar playlistType
 * becomes none. The attribute builder also converts numbers and the smart flag from text, with
 * defaults for what is absent.
 */
#include "playqueues/JXCPlaylist.h"

#include "core/JXCURLReference.h"
#include "model/JXCDirectoryObject.h"
#include "platform/Format.h"
#include "servers/JXServerConfig.h"

namespace {

std::optional<std::string> urlFromText(const std::optional<std::string>& text) {
  // Parsing serves only as a test; the text that passes is stored unchanged, so a relative path
  // stays relative.
  if (!text || !JXCURLReference::parse(*text)) return std::nullopt;
  return text;
}

std::int32_t leadingInteger(const std::optional<std::string>& text) {
  return text ? static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text)) : 0;
}

}  // namespace

JXCPlaylist::JXCPlaylist() = default;
JXCPlaylist::~JXCPlaylist() = default;

Ref<JXCPlaylist> JXCPlaylist::playlistWithDirectory(const Ref<JXCDirectoryObject>& directory) {
  auto playlist = makeRef<JXCPlaylist>();
  // Without a directory the caller gets a blank playlist, not null, with media type 0 and no
  // server.
  if (!directory) return playlist;
  playlist->addedAt_ = directory->addedAt();
  playlist->compositeURL_ = urlFromText(directory->composite());
  playlist->duration_ = directory->duration();
  playlist->key_ = directory->key();
  playlist->ratingKey_ = leadingInteger(directory->ratingKey());
  playlist->server_ = directory->server();
  playlist->smart_ = directory->smart();
  playlist->summary_ = directory->summary();
  playlist->title_ = directory->title();
  playlist->mediaType_ = mediaTypeForString(directory->playlistType());
  return playlist;
}

Ref<JXCPlaylist> JXCPlaylist::playlistWithAttributes(const JXCAttributeMap& attributes,
                                                     const Ref<JXCServer>& server) {
  auto playlist = makeRef<JXCPlaylist>();
  playlist->key_ = attributes.find("key");
  playlist->title_ = attributes.find("title");
  playlist->summary_ = attributes.find("summary");
  auto smart = attributes.find("smart");
  playlist->smart_ = smart && boolValueOfText(*smart);
  playlist->compositeURL_ = urlFromText(attributes.find("composite"));
  playlist->duration_ = leadingInteger(attributes.find("duration"));
  playlist->ratingKey_ = leadingInteger(attributes.find("ratingKey"));
  // An absent addedAt counts as 0 here, so the date is set in any case, whereas the directory
  // builder passes on whatever the directory has.
  playlist->addedAt_ = platform::Date(static_cast<double>(leadingInteger(attributes.find("addedAt"))));
  playlist->mediaType_ = mediaTypeForString(attributes.find("playlistType"));
  playlist->server_ = server;
  return playlist;
}

bool JXCPlaylist::serverSupportsPlaylists(const Ref<JXCServer>& server) {
  // The cast gives null for a null server and for other kinds of server, and both then answer
  // false.
  auto media = std::dynamic_pointer_cast<JXServerConfig>(server);
  return media && media->hasMinimumVersionMajor(0, 9, 9, 13);
}

JXCPlayQueueMediaType JXCPlaylist::mediaTypeForString(const std::optional<std::string>& text) {
  if (text == "audio") return JXCPlayQueueMediaType::audio;
  if (text == "video") return JXCPlayQueueMediaType::video;
  if (text == "photo") return JXCPlayQueueMediaType::photo;
  return JXCPlayQueueMediaType::none;
}

bool JXCPlaylist::boolValueOfText(std::string_view text) {
  // For "-007" the sign and both zeros are skipped and 7 gives true; "000" runs to the end and
  // gives false; "true" stops at t and gives true, while "no" stops at n and gives false.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i == text.size()) return false;
  const char c = text[i];
  return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

std::string JXCPlaylist::description() const {
  std::string text = platform::format("<%@: %p> \n", std::string_view("JXCPlaylist"), static_cast<const void*>(this));
  text += platform::format("ratingKey \t => %li \n", static_cast<long>(ratingKey_));
  text += platform::format("title \t\t => %@ \n", title_);
  text += platform::format("summary \t => %@ \n", summary_);
  text += platform::format("smart \t\t => %d \n", smart_ ? 1 : 0);
  text += platform::format("composite \t => %@ \n", compositeURL_);
  text += platform::format("duration \t => %li \n", static_cast<long>(duration_));
  text += "\n";
  return text;
}
