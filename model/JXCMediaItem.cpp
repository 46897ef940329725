/*
 * Reads and writes one version with its parts, ranks it against other versions and replaces an
 * indirect version by what the server answers. Parts are held by strong references and the media
 * object by a weak one. Ranking, availability, flag images and the server fallback ask that media
 * object, so their results change when it is missing. Parts are handed out as a copy of the list,
 * which lets resolve replace them while another thread walks the old ones.
 */
#include "model/JXCMediaItem.h"

#include "core/JXCXMLDocument.h"
#include "core/JXCContainer.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCLog.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "platform/Format.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCMediaItemModel)
JXC_DEFINE_CLASS(JXCMediaItem)

JXCMediaItem::JXCMediaItem() = default;
JXCMediaItem::~JXCMediaItem() = default;

std::span<const std::string_view> JXCMediaItem::validTags() {
  static constexpr std::string_view kTags[] = {"Media"};
  return kTags;
}

void JXCMediaItem::parseXMLElement(xmlNode* element) {
  JXCMediaItemModel::parseXMLElement(element);
  // This is null unless a Ref already owns the object, and the parts would then get no parent;
  // create the item through a Ref before parsing.
  Ref<JXCMediaItem> self = std::static_pointer_cast<JXCMediaItem>(weak_from_this().lock());
  Parts parts;
  for (xmlNode* child = JXCXMLAdditions::firstElementForName(element, "Part"); child;
       child = JXCXMLAdditions::nextElementForName(child, "Part")) {
    if (Ref<JXCMediaPart> part = readChild<JXCMediaPart>(child)) {
      part->setParent(self);
      parts.push_back(std::move(part));
    }
  }
  setParts(std::move(parts));
}

JXCXMLNodePtr JXCMediaItem::serialize() const {
  JXCXMLNodePtr element = JXCMediaItemModel::serialize();
  for (const Ref<JXCMediaPart>& part : parts()) JXCXMLAdditions::addChild(element.get(), part->serialize());
  return element;
}

void JXCMediaItem::writeXMLChildren(JXCXMLWriter& writer) const {
  JXCMediaItemModel::writeXMLChildren(writer);
  // Streams the same children in the same order as serialize, without building a tree, so a change
  // to one needs the other.
  for (const Ref<JXCMediaPart>& part : parts()) writeChildXML(writer, part.get());
}

std::string JXCMediaItem::description() const {
  return platform::format("%@{ playable=%d, bitrate=%ld, videoCodec=%@, videoResolution=%ld, audioCodec=%@, protocol=%@ }",
                          JXCMediaItemModel::description(), playable() ? 1 : 0, bitrate(), videoCodec(),
                          videoResolutionIntegerValue(), audioCodec(), protocol());
}

int JXCMediaItem::compare(const JXCMediaItem& other) const {
  Ref<JXCMediaObject> media = parent();
  // The receiver's media object alone decides whether ranking applies; without one the versions
  // count as equal.
  if (!media || media->mediaType() != JXCPlayQueueMediaType::video) return 0;
  // Directness outweighs resolution: an indirect 1080 version sorts after a direct 480 one.
  // Between two direct versions, 1080 against 720 gives -1.
  if (indirect() != other.indirect()) return indirect() ? 1 : -1;
  std::int32_t mine = videoResolutionIntegerValue(), theirs = other.videoResolutionIntegerValue();
  if (mine == theirs) return 0;
  return mine > theirs ? -1 : 1;
}

Ref<JXCServer> JXCMediaItem::server() const {
  if (Ref<JXCServer> own = JXCMediaItemModel::server()) return own;
  Ref<JXCMediaObject> media = parent();
  return media ? media->server() : nullptr;
}

std::optional<std::string> JXCMediaItem::flagURL(std::string_view flag) const {
  Ref<JXCMediaObject> media = parent();
  return media ? media->URLForFlag(flag, *this) : std::nullopt;
}

std::optional<std::string> JXCMediaItem::audioCodecFlagURL() const { return flagURL("audioCodec"); }
std::optional<std::string> JXCMediaItem::videoCodecFlagURL() const { return flagURL("videoCodec"); }
std::optional<std::string> JXCMediaItem::aspectRatioFlagURL() const { return flagURL("aspectRatio"); }
std::optional<std::string> JXCMediaItem::audioChannelsFlagURL() const { return flagURL("audioChannels"); }
std::optional<std::string> JXCMediaItem::videoResolutionFlagURL() const { return flagURL("videoResolution"); }
std::optional<std::string> JXCMediaItem::videoFrameRateFlagURL() const { return flagURL("videoFrameRate"); }

std::int32_t JXCMediaItem::videoResolutionIntegerValue() const {
  MFString resolution = videoResolution();
  if (!resolution) return 0;
  // "sd" has no digits to read, so a fixed value ranks it above an unknown resolution, which is 0.
  // "1080p" gives 1080.
  if (*resolution == "sd") return 360;
  return static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*resolution));
}

bool JXCMediaItem::externalSubtitleStreamSelected() const {
  for (const Ref<JXCMediaPart>& part : parts())
    if (part->externalSubtitleStreamSelected()) return true;
  return false;
}

bool JXCMediaItem::isAvailable() const {
  Ref<JXCMediaObject> media = parent();
  if (!media || media->identifier() != JXCLibraryPluginIdentifier) return true;
  // Until the item is resolved and its files are checked, nothing is known against it, so it
  // counts as available.
  if (!media->resolved() || !media->filesChecked()) return true;
  Parts ps = parts();
  if (ps.empty()) return true;
  // Only the first part is judged, and it must be both present and readable.
  return ps.front()->accessible() && ps.front()->exists();
}

bool JXCMediaItem::resolve() { return resolve(0); }

bool JXCMediaItem::resolve(int depth) {
  // Directness is tested before the limit, so a version that becomes direct with the eighth
  // request still succeeds. Requests run at depths 0 to 7; depth 8 gives up.
  if (!indirect()) return true;
  if (depth >= kMaxIndirections) {
    // A server that keeps answering with another indirect version.
    JXCLOG("Giving up resolving %@ after %d indirections", description(), depth);
    return false;
  }
  Parts ps = parts();
  if (ps.empty()) {
    JXCLOG("Unable to resolve %@ - it has no part", description());
    return false;
  }
  // The reference points into the local copy, so it stays valid while the held parts are replaced.
  const Ref<JXCMediaPart>& first = ps.front();
  Ref<JXCServer> s = server();
  JXCLOG("Resolving indirect part with key %@ on server %@", first->key(), s);
  // The first part's key is the address to ask, along with that part's post URL and headers.
  auto list = makeRef<JXCContainer>(s, first->key().value_or(""), nullptr, first->postURL(), first->postHeaders());
  list->load();
  // The server's error reply is tested before the loaded flag, so that it can be kept for the
  // caller. A failed step leaves parts and the indirect flag as they were.
  if (Ref<JXCErrorResponse> error = list->error()) {
    JXCLOG("Error resolving %@: %@", description(), error);
    setResolveError(std::move(error));
    return false;
  }
  if (!list->loaded()) {
    JXCLOG("Load unsuccessful while resolving %@ (status: %d)", description(), list->status());
    return false;
  }
  JXCContainer::Children children = list->children();
  // Only the first child of the answer counts. If it is no media object, the list of versions
  // stays empty and the step fails below.
  Ref<JXCMediaObject> media = children.empty() ? nullptr : std::dynamic_pointer_cast<JXCMediaObject>(children.front());
  std::vector<Ref<JXCMediaItem>> versions = media ? media->items() : std::vector<Ref<JXCMediaItem>>{};
  if (versions.empty()) {
    JXCLOG("Unable to resolve %@ - the answer holds no media item", description());
    return false;
  }
  const Ref<JXCMediaItem>& version = versions.front();
  Parts resolved = version->parts();
  Ref<JXCMediaItem> self = std::static_pointer_cast<JXCMediaItem>(weak_from_this().lock());
  platform::Array logged;
  for (const Ref<JXCMediaPart>& part : resolved) {
    // The parts came with the fetched version as their parent and are moved to this item, which
    // keeps them from now on.
    part->setParent(self);
    logged.emplace_back(part);
  }
  setParts(resolved);
  JXCLOG("Successfully resolved %@: %@", description(), platform::Value(std::move(logged)));
  // The parts are replaced before the flag, so the flag does not turn direct while the old parts
  // are still held.
  setIndirect(version->indirect());
  // The answer may itself be indirect, so the next step starts from its first part with the depth
  // raised by one.
  return resolve(depth + 1);
}

Ref<JXCMediaObject> JXCMediaItem::parent() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Gives null once the media object is gone. The weak link avoids a cycle, since the media object
  // holds its items.
  return parent_.lock();
}

void JXCMediaItem::setParent(const Ref<JXCMediaObject>& parent) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parent_ = parent;
}

JXCMediaItem::Parts JXCMediaItem::parts() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return parts_;
}

void JXCMediaItem::setParts(Parts parts) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parts_.swap(parts);
}

Ref<JXCErrorResponse> JXCMediaItem::resolveError() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return resolveError_;
}

void JXCMediaItem::setResolveError(Ref<JXCErrorResponse> error) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  resolveError_.swap(error);
}
