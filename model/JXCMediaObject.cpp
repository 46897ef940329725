/*
 * Turns media elements into objects holding versions and extras, writes them back, and works out
 * watched state and equality. Reading fills the base attributes first, then a sorted list of
 * versions whose front entry serves firstPart and the duration fallback, and then the extras. An
 * item sent as deferred keeps an empty version list until resolution hands over a loaded object,
 * whose versions are then re-parented to this one. The lists and the synced copy are guarded by
 * the attribute mutex and pass in and out as whole values, so callers loop over their own copy.
 */
#include "model/JXCMediaObject.h"

#include <libxml/tree.h>

#include <algorithm>

#include "core/JXCXMLDocument.h"
#include "core/JXCContainer.h"
#include "core/JXCURLReference.h"
#include "model/JXCExtraObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaPart.h"
#include "model/JXCModelServices.h"
#include "platform/Format.h"
#include "platform/NotificationCenter.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCMediaObjectModel)
JXC_DEFINE_CLASS(JXCMediaObject)

namespace {

constexpr std::int32_t kOneMinute = 60000;

// A key that names its item by itself (it has a scheme), whatever server holds it.
bool isAbsoluteKey(const std::string& key) {
  // A key that cannot be parsed counts as relative. "/library/metadata/7" has no scheme, so
  // isEqual must also compare the servers.
  auto reference = JXCURLReference::parse(key);
  return reference && reference->scheme;
}

// The same server: the same record, or records of one identifier; no server
// on both sides counts as the same.
bool sameServer(const Ref<JXCServer>& a, const Ref<JXCServer>& b) {
  // Also covers two null servers; past the next test both are non-null. Two records without
  // identifiers are not the same server.
  if (a == b) return true;
  if (!a || !b) return false;
  auto mine = a->identifier(), theirs = b->identifier();
  return mine && theirs && *mine == *theirs;
}

// The fallback for none sits after the switch, so a value outside the enumerators also ends up as
// "Metadata".
const char* tagForMediaType(JXCPlayQueueMediaType type) {
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return "Track";
    case JXCPlayQueueMediaType::video:
      return "Video";
    case JXCPlayQueueMediaType::photo:
      return "Photo";
    case JXCPlayQueueMediaType::none:
      break;
  }
  return "Metadata";
}

}  // namespace

JXCMediaObject::JXCMediaObject() = default;
JXCMediaObject::~JXCMediaObject() = default;

std::span<const std::string_view> JXCMediaObject::validTags() {
  // Static storage is required: the returned span only points at the array.
  static constexpr std::string_view kTags[] = {"Track", "Video", "Photo"};
  return kTags;
}

void JXCMediaObject::registerKeys(platform::KeyTable& table) {
  // The cast is unchecked, so this entry may only be applied to objects of this class.
  table.add("viewOffsetString", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCMediaObject&>(o).viewOffsetString());
  });
}

// --- Reading and writing ---------------------------------------------------------

void JXCMediaObject::parseXMLElement(xmlNode* element) {
  // Offsets set while reading post nothing: the switch is still off.
  JXCMediaObjectModel::parseXMLElement(element);
  // Null when no shared pointer owns the object; the versions would then have no parent to reach
  // their server and URL through.
  Ref<JXCMediaObject> self = std::static_pointer_cast<JXCMediaObject>(weak_from_this().lock());

  Items items;
  if (deferred()) {
    // Sent without its versions: resolution fetches them.
    setExtendedDetails(true);
  } else {
    for (xmlNode* child = JXCXMLAdditions::firstElementForName(element, "Media"); child;
         child = JXCXMLAdditions::nextElementForName(child, "Media")) {
      if (Ref<JXCMediaItem> item = readChild<JXCMediaItem>(child)) {
        item->setParent(self);
        items.push_back(std::move(item));
      }
    }
    if (!items.empty()) {
      // The details can be fetched only through the item's own key, so an item without one is not
      // marked, even with versions at hand.
      setExtendedDetails(key().has_value());
    } else {
      // One version with one part that plays the item's own key.
      auto placeholder = makeRef<JXCMediaItem>();
      placeholder->setParent(self);
      auto part = makeRef<JXCMediaPart>();
      // With this key and the parent links, the part's URL() works as it does for a part that was
      // read.
      part->setKey(key());
      part->setParent(placeholder);
      placeholder->setParts({part});
      items.push_back(std::move(placeholder));
      setExtendedDetails(false);
    }
  }
  // Versions that compare equal keep their document order. The order matters, because firstPart
  // takes the front version.
  std::stable_sort(items.begin(), items.end(),
                   [](const Ref<JXCMediaItem>& a, const Ref<JXCMediaItem>& b) { return a->compare(*b) < 0; });
  setItems(std::move(items));

  std::optional<Extras> extras;
  xmlNode* extrasElement = JXCXMLAdditions::firstElementForName(element, "Extras");
  // A childless "Extras" stays nullopt, while one with children that yield no extra gives an
  // engaged, empty list.
  if (extrasElement && extrasElement->children) {
    extras.emplace();
    Ref<JXCContainer> list = container();
    Ref<JXCServer> s = server();
    for (xmlNode* child = extrasElement->children; child; child = child->next) {
      if (!JXCXMLAdditions::isElement(child)) continue;
      if (Ref<JXCExtraObject> extra = readChild<JXCExtraObject>(child)) {
        extra->setContainer(list);
        extra->setServer(s);
        extras->push_back(std::move(extra));
      }
    }
  }
  setExtras(std::move(extras));

  setNotifyForViewOffsetChange(true);
}

void JXCMediaObject::parseAttributes(MFAttributes& attributes) {
  JXCMediaObjectModel::parseAttributes(attributes);
  // For other types the older names stay among the attributes, untouched.
  if (type() != JXCObjectType::track) return;
  auto text = [&](std::string_view name) -> MFString {
    auto value = attributes.find(name);
    if (!value) return std::nullopt;
    return std::string(*value);
  };
  // The qualified call reads the stored value, where -1 means absent. This class's own duration()
  // falls back to the first part and then to 0, so it would never show -1.
  if (JXCBaseObjectModel::duration() == -1) {
    if (auto total = attributes.find("totalTime"))
      setDuration(static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*total)));
  }
  if (!title()) setTitle(text("track"));
  if (!JXCBaseObjectModel::parentTitle()) setParentTitle(text("album"));
  if (!JXCBaseObjectModel::grandparentTitle()) setGrandparentTitle(text("artist"));
  // Removed whether used or not, and only now, after the last lookup above. A modern attribute
  // that is present wins over its older twin.
  for (const char* name : {"totalTime", "track", "album", "artist"}) attributes.remove(name);
}

JXCXMLNodePtr JXCMediaObject::serialize() const {
  JXCXMLNodePtr element = JXCMediaObjectModel::serialize();
  if (!assignedTag()) xmlNodeSetName(element.get(), BAD_CAST tagForMediaType(mediaType()));
  for (const Ref<JXCMediaItem>& item : items()) JXCXMLAdditions::addChild(element.get(), item->serialize());
  return element;
}

std::string JXCMediaObject::writtenTag() const {
  // Must follow the same rule as serialize, so that both ways of writing give an element the same
  // name.
  if (!assignedTag()) return tagForMediaType(mediaType());
  return JXCMediaObjectModel::writtenTag();
}

void JXCMediaObject::writeXMLChildren(JXCXMLWriter& writer) const {
  JXCMediaObjectModel::writeXMLChildren(writer);
  for (const Ref<JXCMediaItem>& item : items()) writeChildXML(writer, item.get());
}

// --- State ---------------------------------------------------------------------

bool JXCMediaObject::isMedia() const { return true; }

std::int32_t JXCMediaObject::viewOffset() const { return std::max(JXCMediaObjectModel::viewOffset(), 0); }

std::int32_t JXCMediaObject::viewCount() const { return std::max(JXCMediaObjectModel::viewCount(), 0); }

void JXCMediaObject::setViewOffset(std::int32_t offset) { setViewOffset(offset, true); }

void JXCMediaObject::setViewOffset(std::int32_t offset, bool notifyObservers) {
  // Stored before posting, because observers run inside post and may read the offset back.
  JXCMediaObjectModel::setViewOffset(offset);
  if (!notifyObservers || !notifyForViewOffsetChange()) return;
  // Without an owning shared pointer there is no object to post, and the change stays silent.
  if (Ref<platform::Object> self = weak_from_this().lock())
    platform::NotificationCenter::defaultCenter().post(JXCMediaObjectViewOffsetDidChange, self);
}

JXCViewState JXCMediaObject::viewState() const {
  std::int32_t offset = viewOffset();
  // For a two-hour item of 7200000 ms the end zone starts at 6840000 ms.
  bool nearEnd = static_cast<double>(offset) >= 0.95 * static_cast<double>(duration());
  // The first minute, its last millisecond included, counts as not started, so the view count
  // decides there. With 7200000 ms, an offset of 45000 is unwatched at count 0 and watched at
  // count 1, 600000 is in progress, and 7000000 is watched whatever the count.
  if (offset <= kOneMinute || nearEnd)
    return viewCount() > 0 || nearEnd ? JXCViewState::watched : JXCViewState::unwatched;
  return JXCViewState::inProgress;
}

MFString JXCMediaObject::viewOffsetString() const {
  long offset = viewOffset();
  if (offset == 0) return std::nullopt;
  // These are running totals, not clock fields, hence the % 60 below. 125000 ms gives s = 125 and
  // m = 2, so "2m 05s"; 500 ms is not 0 and gives "0s".
  long s = offset / 1000, m = s / 60, h = s / 3600;
  if (s < 60) return platform::format("%lds", s);
  if (m < 60) return platform::format("%ldm %02lds", m, s % 60);
  return platform::format("%ldh %02ldm", h, m % 60);
}

std::int32_t JXCMediaObject::duration() const {
  std::int32_t own = JXCMediaObjectModel::duration();
  if (own > 0) return own;
  Ref<JXCMediaPart> part = firstPart();
  // A part without a duration attribute holds -1: no duration either.
  return part ? std::max(part->duration(), 0) : 0;
}

Ref<JXCMediaPart> JXCMediaObject::firstPart() const {
  // Works on copies taken under the lock, so another thread may replace the versions meanwhile
  // without invalidating the references used here.
  Items all = items();
  if (all.empty()) return nullptr;
  JXCMediaItem::Parts parts = all.front()->parts();
  return parts.empty() ? nullptr : parts.front();
}

void JXCMediaObject::setContainer(const Ref<JXCContainer>& container) {
  JXCMediaObjectModel::setContainer(container);
  // The list is a copy, but its entries are the stored extras themselves, so they do change.
  if (std::optional<Extras> all = extras())
    for (const Ref<JXCExtraObject>& extra : *all) extra->setContainer(container);
}

// Only this test refuses 0; extrasWithType(0) returns the extras whose type is 0.
bool JXCMediaObject::hasExtrasOfType(std::int32_t type) const { return type != 0 && !extrasWithType(type).empty(); }

JXCMediaObject::Extras JXCMediaObject::extrasWithType(std::int32_t type) const {
  Extras out;
  if (std::optional<Extras> all = extras())
    for (const Ref<JXCExtraObject>& extra : *all)
      if (extra->extraType() == type) out.push_back(extra);
  return out;
}

bool JXCMediaObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  auto* item = dynamic_cast<const JXCBaseObject*>(other);
  if (!item) return false;
  // Any one of three matches is enough: key, URL or rating key. An absent value never matches, not
  // even another absent one.
  Ref<JXCServer> myServer = server(), theirServer = item->server();
  MFString myKey = key(), theirKey = item->key();
  if (myKey && theirKey && *myKey == *theirKey && (isAbsoluteKey(*myKey) || sameServer(myServer, theirServer)))
    return true;
  MFString myURL = url(), theirURL = item->url();
  if (myURL && theirURL && *myURL == *theirURL) return true;
  MFString myRating = ratingKey(), theirRating = item->ratingKey();
  // Stricter than the key test: a rating key carries no server, so both items need the same
  // non-null server record, and equal identifiers are not enough.
  return myServer && myServer == theirServer && myRating && theirRating && *myRating == *theirRating;
}

// --- Resolution ---------------------------------------------------------------------

void JXCMediaObject::resolutionSucceededWithObject(const Ref<JXCBaseObject>& object) {
  auto loaded = std::dynamic_pointer_cast<JXCMediaObject>(object);
  // An answer of another kind has no versions to take; its metadata still is.
  if (!loaded) {
    JXCMediaObjectModel::resolutionSucceededWithObject(object);
    return;
  }
  Ref<JXCMediaObject> self = std::static_pointer_cast<JXCMediaObject>(weak_from_this().lock());
  // On a server other than this device's, the parts keep working once they
  // belong to this object: their keys become the absolute URLs they have
  // while they still belong to the loaded copy.
  bool remote = loaded->server() != JXCModelServices::current()->deviceServer();
  // The vector is a copy but the versions are shared with the loaded object, so new keys and
  // parents show there too.
  Items theirs = loaded->items();
  for (const Ref<JXCMediaItem>& item : theirs) {
    if (remote) {
      for (const Ref<JXCMediaPart>& part : item->parts())
        if (std::optional<std::string> absolute = part->URL()) part->setKey(std::move(absolute));
    }
    // Must come after the URLs are taken, since part->URL() climbs from the version to its media
    // object.
    item->setParent(self);
  }
  setItems(std::move(theirs));
  std::optional<Extras> extras = loaded->extras();
  if (extras) {
    Ref<JXCContainer> list = container();
    Ref<JXCServer> s = server();
    for (const Ref<JXCExtraObject>& extra : *extras) {
      extra->setContainer(list);
      extra->setServer(s);
    }
  }
  // Replaces the old extras even with nullopt, so none from the first reading survive.
  setExtras(std::move(extras));
  // Called last, so whatever the base does next already finds the new versions and extras in
  // place.
  JXCMediaObjectModel::resolutionSucceededWithObject(object);
}

void JXCMediaObject::resolutionFailed() {
  // From here firstPart() is null, and duration() is the item's own value or 0.
  setItems({});
  JXCMediaObjectModel::resolutionFailed();
}

// --- Accessors ----------------------------------------------------------------------

JXCMediaObject::Items JXCMediaObject::items() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return items_;
}

void JXCMediaObject::setItems(Items items) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The swap leaves the old list in the parameter, which outlives the lock guard. The old versions
  // are thus released after the mutex is unlocked, and their destructors cannot run under it.
  // setExtras and setSyncedObject rely on the same order.
  items_.swap(items);
}

std::optional<JXCMediaObject::Extras> JXCMediaObject::extras() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return extras_;
}

void JXCMediaObject::setExtras(std::optional<Extras> extras) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  extras_.swap(extras);
}

Ref<JXCMediaObject> JXCMediaObject::syncedObject() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return syncedObject_;
}

void JXCMediaObject::setSyncedObject(Ref<JXCMediaObject> object) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  syncedObject_.swap(object);
}
