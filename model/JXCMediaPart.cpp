/*
 * Reads and writes a part with its streams, resolves its key to a URL and handles the choice of
 * streams. A part holds only a weak link to its version and climbs through it to the media object
 * and, when it has no server of its own, to the server. URL(), equality and the stream request all
 * depend on that climb, so the parent has to be set before they are used. A stream choice is first
 * marked on the local streams and then sent to the server.
 */
#include "model/JXCMediaPart.h"

#include <algorithm>

#include "core/JXCXMLDocument.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaStream.h"
#include "model/JXCModelServices.h"
#include "platform/Format.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCMediaPartModel)
JXC_DEFINE_CLASS(JXCMediaPart)

JXCMediaPart::JXCMediaPart() = default;
JXCMediaPart::~JXCMediaPart() = default;

std::span<const std::string_view> JXCMediaPart::validTags() {
  static constexpr std::string_view kTags[] = {"Part"};
  return kTags;
}

void JXCMediaPart::parseXMLElement(xmlNode* element) {
  JXCMediaPartModel::parseXMLElement(element);
  Streams streams;
  // Counted first so that the list is allocated once. It may end up shorter, as a child that
  // cannot be read is skipped.
  std::size_t count = 0;
  for (xmlNode* child = JXCXMLAdditions::firstElementForName(element, "Stream"); child;
       child = JXCXMLAdditions::nextElementForName(child, "Stream"))
    ++count;
  streams.reserve(count);
  for (xmlNode* child = JXCXMLAdditions::firstElementForName(element, "Stream"); child;
       child = JXCXMLAdditions::nextElementForName(child, "Stream"))
    if (Ref<JXCMediaStream> stream = readChild<JXCMediaStream>(child)) streams.push_back(std::move(stream));
  // Stable, so streams that compare equal keep their document order, which decides the first one
  // that selectedStreamWithType finds.
  std::stable_sort(streams.begin(), streams.end(),
                   [](const Ref<JXCMediaStream>& a, const Ref<JXCMediaStream>& b) { return a->compare(*b) < 0; });
  setStreams(std::move(streams));
}

void JXCMediaPart::parseAttributes(MFAttributes& attributes) {
  JXCMediaPartModel::parseAttributes(attributes);
  // These two are kept as enums outside the attribute mapping, so they are converted here and then
  // removed. Both serialize and writeXMLAttributes have to write them back by hand.
  setTranscodeState(JXCStringAdditions::transcodeStateValue(attributes.find("transcodeState")));
  setTranscodeStateContext(JXCStringAdditions::transcodeStateContextValue(attributes.find("transcodeStateContext")));
  attributes.remove("transcodeState");
  attributes.remove("transcodeStateContext");
}

JXCXMLNodePtr JXCMediaPart::serialize() const {
  JXCXMLNodePtr element = JXCMediaPartModel::serialize();
  JXCXMLAdditions::addAttributeWithName(element.get(), "transcodeState",
                                        JXCStringAdditions::stringWithTranscodeState(transcodeState()).value_or(""));
  JXCXMLAdditions::addAttributeWithName(
      element.get(), "transcodeStateContext",
      JXCStringAdditions::stringWithTranscodeStateContext(transcodeStateContext()).value_or(""));
  for (const Ref<JXCMediaStream>& stream : streams()) JXCXMLAdditions::addChild(element.get(), stream->serialize());
  return element;
}

// Counterpart of the attributes added in serialize; a change to one belongs in the other.
void JXCMediaPart::writeXMLAttributes(JXCXMLWriter& writer) const {
  JXCMediaPartModel::writeXMLAttributes(writer);
  writer.attribute("transcodeState", JXCStringAdditions::stringWithTranscodeState(transcodeState()).value_or(""));
  writer.attribute("transcodeStateContext",
                   JXCStringAdditions::stringWithTranscodeStateContext(transcodeStateContext()).value_or(""));
}

void JXCMediaPart::writeXMLChildren(JXCXMLWriter& writer) const {
  JXCMediaPartModel::writeXMLChildren(writer);
  for (const Ref<JXCMediaStream>& stream : streams()) writeChildXML(writer, stream.get());
}

std::string JXCMediaPart::description() const {
  return platform::format("%@{ key=%@ transcodeState=%d partId=%@ syncId=%ld syncItemId=%ld }",
                          JXCMediaPartModel::description(), key(), static_cast<long>(transcodeState()), id(),
                          syncId(), syncItemId());
}

Ref<JXCMediaObject> JXCMediaPart::object() const {
  Ref<JXCMediaItem> item = parent();
  // Null once the version is gone, as the link to it is weak.
  return item ? item->parent() : nullptr;
}

Ref<JXCServer> JXCMediaPart::server() const {
  if (Ref<JXCServer> own = JXCMediaPartModel::server()) return own;
  Ref<JXCMediaItem> item = parent();
  return item ? item->server() : nullptr;
}

std::optional<std::string> JXCMediaPart::URL() const {
  MFString k = key();
  Ref<JXCMediaObject> media = object();
  Ref<JXCServer> s = server();
  // The part's server, not the media object's, picks the branch: a synced part can sit on this
  // device while its item belongs to another server.
  if (JXCModelServices::isDeviceServer(s)) {
    if (media && media->mediaType() == JXCPlayQueueMediaType::video) {
      JXCLOG("Generating local video URL for %@", k);
      if (!k) return std::nullopt;
      Ref<JXCModelServices> sync = JXCModelServices::current();
      if (k->starts_with("file://")) {
        // A key names a file of its own only inside sync storage.
        if (!sync->isLocalStorageURL(*k)) {
          JXCLOG("Refusing local video URL outside sync storage: %@", k);
          return std::nullopt;
        }
        return k;
      }
      // Passes the server of the media object, not s, which is this device's own server.
      return sync->localURLForServer(media->server(), *k);
    }
    // Reached for parts on the device server that are not video, or that have no media object; the
    // key is resolved against that server's base URL.
    std::optional<std::string> base = s->urlString();
    if (!k || !base) return std::nullopt;
    return JXCURLReference::resolve(*k, *base);
  }
  if (!media) return std::nullopt;
  return media->URLForRelativePath(k);
}

JXCMediaPart::Streams JXCMediaPart::allStreamsWithType(std::int32_t type) const {
  Streams out;
  for (const Ref<JXCMediaStream>& stream : streams())
    if (stream->streamType() == type) out.push_back(stream);
  return out;
}

Ref<JXCMediaStream> JXCMediaPart::selectedStreamWithType(std::int32_t type) const {
  Streams ofType = allStreamsWithType(type);
  for (const Ref<JXCMediaStream>& stream : ofType)
    if (stream->selected()) return stream;
  // For the other kinds an unmarked list means that nothing is chosen, as with subtitles turned
  // off, so null is returned.
  if (type == JXCMediaStreamTypeVideo && !ofType.empty()) return ofType.front();
  return nullptr;
}

void JXCMediaPart::selectStream(const Ref<JXCMediaStream>& stream, std::int32_t type) {
  // The marks go first, so the new choice is visible locally while the request is still under way.
  markSelectedStream(stream, type);
  sendStreamSelection(stream, type);
}

void JXCMediaPart::markSelectedStream(const Ref<JXCMediaStream>& stream, std::int32_t type) {
  // Compares pointers, so the stream has to be one of this part's own objects; an equal copy would
  // clear every mark of the kind. Streams of other kinds keep theirs.
  for (const Ref<JXCMediaStream>& candidate : allStreamsWithType(type)) candidate->setSelected(candidate == stream);
}

bool JXCMediaPart::sendStreamSelection(const Ref<JXCMediaStream>& stream, std::int32_t type, platform::Error* error) {
  // Each type but audio goes out as a subtitle choice. Part "5" with audio stream "12" gives
  // "/library/parts/5?audioStreamID=12".
  const char* name = type == JXCMediaStreamTypeAudio ? "audioStreamID" : "subtitleStreamID";
  // An empty value turns subtitles off.
  std::string value = stream ? stream->id().value_or("") : std::string();
  Ref<JXCServer> s = server();
  // Returns before any request is made and leaves `error` untouched.
  if (!s) return false;
  // Both texts come from the server's XML: encoded strictly, so neither can
  // leave its place in the path or the query.
  std::string path = platform::format("/library/parts/%@?%@=%@", JXCStringAdditions::URLEncodedString(id().value_or("")),
                                      name, JXCStringAdditions::URLEncodedString(value));
  // Only the presence of a reply counts; its content is not looked at.
  return s->dataForPath(path, "PUT", error).has_value();
}

bool JXCMediaPart::externalSubtitleStreamSelected() const {
  Ref<JXCMediaStream> subtitle = selectedStreamWithType(JXCMediaStreamTypeSubtitle);
  return subtitle && subtitle->index() == -1;
}

std::int32_t JXCMediaPart::startOffset() const {
  Ref<JXCMediaItem> item = parent();
  if (!item) return 0;
  std::int32_t seconds = 0;
  for (const Ref<JXCMediaPart>& part : item->parts()) {
    if (part->isEqual(this)) return seconds;
    // Each part is cut to whole seconds before adding: 3600500 and 1800900 ms put the third part
    // at 3600 + 1800 = 5400. An absent duration of -1 divides to 0 and adds nothing.
    seconds += part->duration() / 1000;
  }
  // Not among its item's parts: nothing comes before it.
  return 0;
}

bool JXCMediaPart::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* part = dynamic_cast<const JXCMediaPart*>(other);
  if (!part) return false;
  MFString mine = key(), theirs = part->key();
  // A part without a key equals only itself. server() may come from the version, so equality can
  // change when the parent does.
  return server() == part->server() && mine && theirs && *mine == *theirs;
}

Ref<JXCMediaItem> JXCMediaPart::parent() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The version holds its parts strongly, so a strong link back would keep both alive forever.
  // Callers must expect null.
  return parent_.lock();
}

void JXCMediaPart::setParent(const Ref<JXCMediaItem>& parent) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parent_ = parent;
}

JXCMediaPart::Streams JXCMediaPart::streams() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return streams_;
}

void JXCMediaPart::setStreams(Streams streams) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // As with the versions of a media object, the old streams leave through the parameter and are
  // released after the unlock.
  streams_.swap(streams);
}
