/*
 * Turns a player's play state into the attributes of a timeline element and back, and fills a
 * fresh one from a media item. Attributes that need no conversion go through the slots listed in
 * declareProperties; those with units, words or lists are fields of the derived class, converted
 * by hand in parseAttributes and serialize. Both methods call the base first and then handle the
 * same seven names, so a change to one needs its match in the other. In memory times are seconds
 * and volume runs from 0 to 1, while the element holds milliseconds and 0 to 100.
 */
#include "model/JXCTimelineObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/JXCContainer.h"
#include "model/JXCMediaObject.h"
#include "platform/Format.h"
#include "servers/JXCServer.h"
#include "servers/ZelkConnection.h"

JXC_DEFINE_CLASS(JXCTimelineObjectModel)
JXC_DEFINE_CLASS(JXCTimelineObject)

namespace {

struct TypeWord {
  JXCTimelineType type;
  const char* word;
};
// Read in both directions, by typeForWord and wordForType, so one row serves parsing and writing.
// `none` has no row: it has no word, and a word found in no row becomes `none`.
constexpr TypeWord kTypeWords[] = {
    {JXCTimelineType::video, "video"},
    {JXCTimelineType::music, "music"},
    {JXCTimelineType::photo, "photo"},
};

struct StateWord {
  JXCTimelineState state;
  const char* word;
};
// Works like the type table. A state added to the enum needs a row here, or it is left out of the
// written element and its word is read as `none`.
constexpr StateWord kStateWords[] = {
    {JXCTimelineState::stopped, "stopped"},     {JXCTimelineState::playing, "playing"},
    {JXCTimelineState::paused, "paused"},       {JXCTimelineState::buffering, "buffering"},
    {JXCTimelineState::error, "error"},
};

// The match is exact and case-sensitive: "video" gives video, while "Video" and a missing
// attribute both give none.
JXCTimelineType typeForWord(std::optional<std::string_view> word) {
  if (word)
    for (const TypeWord& w : kTypeWords)
      if (*word == w.word) return w.type;
  return JXCTimelineType::none;
}

JXCTimelineState stateForWord(std::optional<std::string_view> word) {
  if (word)
    for (const StateWord& w : kStateWords)
      if (*word == w.word) return w.state;
  return JXCTimelineState::none;
}

// A null result means that there is no word to write; serialize tests for it and then omits the
// attribute.
const char* wordForType(JXCTimelineType type) {
  for (const TypeWord& w : kTypeWords)
    if (w.type == type) return w.word;
  return nullptr;
}

const char* wordForState(JXCTimelineState state) {
  for (const StateWord& w : kStateWords)
    if (w.state == state) return w.word;
  return nullptr;
}

// `value` x `scale`, truncated toward zero. The product of a value that was
// read as whole units and divided by the same scale can come out a hair
// below the whole number (1.001 s x 1000 = 1000.999...); the tolerance,
// far below one unit, keeps such a value whole, so a timeline read and
// written again says what it said.
long wholeUnits(double value, double scale, double tolerance) {
  double x = value * scale;
  // An infinity becomes the end of the range on its side, and NaN, for which both comparisons are
  // false, becomes 0. Without this test NaN would slip past the two limits below and reach the
  // cast, which is undefined for it.
  if (!std::isfinite(x)) return x > 0 ? std::numeric_limits<long>::max() : (x < 0 ? std::numeric_limits<long>::min() : 0);
  // The tolerance pushes away from zero before the fraction is cut. A volume of 29 is held as
  // about 0.28999999; times 100 that is 28.999999, and adding 0.0001 carries it past 29, so 29
  // results. A real 28.5 still gives 28.
  x = std::trunc(x + (x >= 0 ? tolerance : -tolerance));
  // Casting a double outside the range of long is undefined, so large values are clamped first.
  // The limit of 9.2e18 lies just inside that of a 64-bit long, about 9.223e18.
  if (x >= 9.2e18) return std::numeric_limits<long>::max();
  if (x <= -9.2e18) return std::numeric_limits<long>::min();
  return static_cast<long>(x);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  // Runs once more than there are separators, so empty parts are kept: "a,,b" gives three parts,
  // "a," gives two, and an empty text gives one empty part. The result therefore has at least one
  // element.
  while (true) {
    size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

}  // namespace

// Audio and music are the same kind under two names; the other kinds keep theirs. There is no
// default label, so a compiler can warn when an enumerator is added, and a value outside the enum
// still ends at none.
JXCTimelineType timelineTypeForMediaType(JXCPlayQueueMediaType type) {
  switch (type) {
    case JXCPlayQueueMediaType::audio:
      return JXCTimelineType::music;
    case JXCPlayQueueMediaType::photo:
      return JXCTimelineType::photo;
    case JXCPlayQueueMediaType::video:
      return JXCTimelineType::video;
    case JXCPlayQueueMediaType::none:
      break;
  }
  return JXCTimelineType::none;
}

// The inverse of timelineTypeForMediaType: a kind sent through both functions comes back
// unchanged, so the two switches must be changed together.
JXCPlayQueueMediaType mediaTypeForTimelineType(JXCTimelineType type) {
  switch (type) {
    case JXCTimelineType::video:
      return JXCPlayQueueMediaType::video;
    case JXCTimelineType::music:
      return JXCPlayQueueMediaType::audio;
    case JXCTimelineType::photo:
      return JXCPlayQueueMediaType::photo;
    case JXCTimelineType::none:
      break;
  }
  return JXCPlayQueueMediaType::none;
}

// The one place that holds the names; playerLocationWithName searches through this function
// instead of keeping a second table.
std::optional<std::string> playerLocationName(JXCPlayerLocation location) {
  switch (location) {
    case JXCPlayerLocation::navigation:
      return "navigation";
    case JXCPlayerLocation::fullScreenVideo:
      return "fullScreenVideo";
    case JXCPlayerLocation::fullScreenMusic:
      return "fullScreenMusic";
    case JXCPlayerLocation::fullScreenPhoto:
      return "fullScreenPhoto";
    case JXCPlayerLocation::none:
      break;
  }
  return std::nullopt;
}

JXCPlayerLocation playerLocationWithName(const std::optional<std::string>& name) {
  if (!name) return JXCPlayerLocation::none;
  // Tries each named location until its name matches. A new location must be added to this list as
  // well as to the switch above, or its name would be written but never recognised.
  for (JXCPlayerLocation location : {JXCPlayerLocation::navigation, JXCPlayerLocation::fullScreenVideo,
                                     JXCPlayerLocation::fullScreenMusic, JXCPlayerLocation::fullScreenPhoto})
    if (playerLocationName(location) == *name) return location;
  return JXCPlayerLocation::none;
}

// Each accessor reads or writes its slot whole (see JXCModelFoundation.h).
MFString JXCTimelineObjectModel::address() const { return addressSlot_.load(*this); }
// Text setters take their argument by value and move it on, so a caller that hands over a
// temporary pays for no extra copy.
void JXCTimelineObjectModel::setAddress(MFString value) { addressSlot_.store(*this, std::move(value)); }
std::int32_t JXCTimelineObjectModel::port() const { return portSlot_.load(*this); }
void JXCTimelineObjectModel::setPort(std::int32_t value) { portSlot_.store(*this, value); }
MFString JXCTimelineObjectModel::protocol() const { return protocolSlot_.load(*this); }
void JXCTimelineObjectModel::setProtocol(MFString value) { protocolSlot_.store(*this, std::move(value)); }
MFString JXCTimelineObjectModel::token() const { return tokenSlot_.load(*this); }
void JXCTimelineObjectModel::setToken(MFString value) { tokenSlot_.store(*this, std::move(value)); }
MFString JXCTimelineObjectModel::machineIdentifier() const { return machineIdentifierSlot_.load(*this); }
void JXCTimelineObjectModel::setMachineIdentifier(MFString value) {
  machineIdentifierSlot_.store(*this, std::move(value));
}
MFString JXCTimelineObjectModel::key() const { return keySlot_.load(*this); }
void JXCTimelineObjectModel::setKey(MFString value) { keySlot_.store(*this, std::move(value)); }
MFString JXCTimelineObjectModel::ratingKey() const { return ratingKeySlot_.load(*this); }
void JXCTimelineObjectModel::setRatingKey(MFString value) { ratingKeySlot_.store(*this, std::move(value)); }
MFString JXCTimelineObjectModel::containerKey() const { return containerKeySlot_.load(*this); }
void JXCTimelineObjectModel::setContainerKey(MFString value) { containerKeySlot_.store(*this, std::move(value)); }
std::int32_t JXCTimelineObjectModel::audioStreamID() const { return audioStreamIDSlot_.load(*this); }
void JXCTimelineObjectModel::setAudioStreamID(std::int32_t value) { audioStreamIDSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::videoStreamID() const { return videoStreamIDSlot_.load(*this); }
void JXCTimelineObjectModel::setVideoStreamID(std::int32_t value) { videoStreamIDSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::subtitleStreamID() const { return subtitleStreamIDSlot_.load(*this); }
void JXCTimelineObjectModel::setSubtitleStreamID(std::int32_t value) { subtitleStreamIDSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::mediaIndex() const { return mediaIndexSlot_.load(*this); }
void JXCTimelineObjectModel::setMediaIndex(std::int32_t value) { mediaIndexSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::partIndex() const { return partIndexSlot_.load(*this); }
void JXCTimelineObjectModel::setPartIndex(std::int32_t value) { partIndexSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::partCount() const { return partCountSlot_.load(*this); }
void JXCTimelineObjectModel::setPartCount(std::int32_t value) { partCountSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::repeat() const { return repeatSlot_.load(*this); }
void JXCTimelineObjectModel::setRepeatMode(std::int32_t value) { repeatSlot_.store(*this, value); }
bool JXCTimelineObjectModel::shuffle() const { return shuffleSlot_.load(*this); }
void JXCTimelineObjectModel::setShuffleEnabled(bool value) { shuffleSlot_.store(*this, value); }
bool JXCTimelineObjectModel::continuing() const { return continuingSlot_.load(*this); }
void JXCTimelineObjectModel::setContinuing(bool value) { continuingSlot_.store(*this, value); }
std::int32_t JXCTimelineObjectModel::code() const { return codeSlot_.load(*this); }
void JXCTimelineObjectModel::setCode(std::int32_t value) { codeSlot_.store(*this, value); }
MFString JXCTimelineObjectModel::status() const { return statusSlot_.load(*this); }
void JXCTimelineObjectModel::setStatus(MFString value) { statusSlot_.store(*this, std::move(value)); }

// Ties each slot to its getter and setter. The compiler checks the member pointers but not the
// strings beside them, so a renamed method needs its string changed by hand. Time, duration,
// volume, type, state, seek range and controls are absent because their text form differs from the
// field and is converted in JXCTimelineObject.
void JXCTimelineObjectModel::declareProperties(MFTableBuilder& builder) {
  using M = JXCTimelineObjectModel;
  builder.add<&M::addressSlot_, &M::address, &M::setAddress>("address", "setAddress", "address");
  builder.add<&M::portSlot_, &M::port, &M::setPort>("port", "setPort", "port");
  builder.add<&M::protocolSlot_, &M::protocol, &M::setProtocol>("protocol", "setProtocol", "protocol");
  builder.add<&M::tokenSlot_, &M::token, &M::setToken>("token", "setToken", "token");
  builder.add<&M::machineIdentifierSlot_, &M::machineIdentifier, &M::setMachineIdentifier>(
      "machineIdentifier", "setMachineIdentifier", "machineIdentifier");
  builder.add<&M::keySlot_, &M::key, &M::setKey>("key", "setKey", "key");
  builder.add<&M::ratingKeySlot_, &M::ratingKey, &M::setRatingKey>("ratingKey", "setRatingKey", "ratingKey");
  builder.add<&M::containerKeySlot_, &M::containerKey, &M::setContainerKey>("containerKey", "setContainerKey",
                                                                            "containerKey");
  builder.add<&M::audioStreamIDSlot_, &M::audioStreamID, &M::setAudioStreamID>("audioStreamID", "setAudioStreamID",
                                                                               "audioStreamID");
  builder.add<&M::videoStreamIDSlot_, &M::videoStreamID, &M::setVideoStreamID>("videoStreamID", "setVideoStreamID",
                                                                               "videoStreamID");
  builder.add<&M::subtitleStreamIDSlot_, &M::subtitleStreamID, &M::setSubtitleStreamID>(
      "subtitleStreamID", "setSubtitleStreamID", "subtitleStreamID");
  builder.add<&M::mediaIndexSlot_, &M::mediaIndex, &M::setMediaIndex>("mediaIndex", "setMediaIndex", "mediaIndex");
  builder.add<&M::partIndexSlot_, &M::partIndex, &M::setPartIndex>("partIndex", "setPartIndex", "partIndex");
  builder.add<&M::partCountSlot_, &M::partCount, &M::setPartCount>("partCount", "setPartCount", "partCount");
  builder.add<&M::repeatSlot_, &M::repeat, &M::setRepeatMode>("repeat", "setRepeatMode", "repeat");
  builder.add<&M::shuffleSlot_, &M::shuffle, &M::setShuffleEnabled>("shuffle", "setShuffleEnabled", "shuffle");
  builder.add<&M::continuingSlot_, &M::continuing, &M::setContinuing>("continuing", "setContinuing", "continuing");
  builder.add<&M::codeSlot_, &M::code, &M::setCode>("code", "setCode", "code");
  builder.add<&M::statusSlot_, &M::status, &M::setStatus>("status", "setStatus", "status");
}

JXCTimelineObject::JXCTimelineObject() = default;

// Starts as stopped rather than none, so serialize writes a state even before playback has
// reported one.
JXCTimelineObject::JXCTimelineObject(JXCTimelineType type) : type_(type), state_(JXCTimelineState::stopped) {}

JXCTimelineObject::~JXCTimelineObject() = default;

std::span<const std::string_view> JXCTimelineObject::validTags() {
  static constexpr std::string_view kTags[] = {"Timeline"};
  return kTags;
}

// Makes five of the converted fields readable by key, as they have no slot in declareProperties.
// The values are those in memory: time is in seconds, volume a fraction, type and state enum
// values. The static_cast checks nothing, so this table may be used only with objects of this
// class.
void JXCTimelineObject::registerKeys(platform::KeyTable& table) {
  table.add("type", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCTimelineObject&>(o).type());
  });
  table.add("state", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCTimelineObject&>(o).state());
  });
  table.add("time", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCTimelineObject&>(o).time());
  });
  table.add("duration", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCTimelineObject&>(o).duration());
  });
  table.add("volume", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCTimelineObject&>(o).volume());
  });
}

Ref<JXCTimelineObject> JXCTimelineObject::timelineWithObject(const Ref<JXCMediaObject>& media) {
  // No item gives no timeline, so callers must test the result.
  if (!media) return nullptr;
  auto timeline = makeRef<JXCTimelineObject>(timelineTypeForMediaType(media->mediaType()));
  Ref<JXCServer> server = media->server();
  if (server) {
    // The connection is fetched once, so host, port, scheme and token all describe the same one.
    // Without a connection these four keep their initial values, while the machine identifier
    // below is still set from the server.
    if (std::optional<platform::Dictionary> connection = server->currentConnection()) {
      timeline->setAddress(ZelkConnection::connectionHost(*connection));
      timeline->setPort(static_cast<std::int32_t>(ZelkConnection::connectionPort(*connection)));
      timeline->setProtocol(ZelkConnection::connectionScheme(*connection));
      timeline->setToken(ZelkConnection::connectionAccessToken(*connection));
    }
    timeline->setMachineIdentifier(server->identifier());
  }
  timeline->setContainerKey(media->containerPath());
  timeline->setKey(media->key());
  timeline->setRatingKey(media->ratingKey());
  // The item counts milliseconds and the timeline seconds: 61500 becomes 61.5. Dividing by 1000.0
  // keeps the fraction.
  timeline->setDuration(media->duration() / 1000.0);
  return timeline;
}

// The base fills the slots first; the converted attributes are then looked up with find and
// removed together at the end. Fields are set one by one, so a reader on another thread can meet a
// new duration with an old time.
void JXCTimelineObject::parseAttributes(MFAttributes& attributes) {
  JXCTimelineObjectModel::parseAttributes(attributes);
  if (auto text = attributes.find("controllable")) setControllable(split(*text, ','));
  if (auto text = attributes.find("duration")) setDuration(mf::leadingDouble(*text) / 1000);
  if (auto text = attributes.find("time")) setTime(mf::leadingDouble(*text) / 1000);
  if (auto text = attributes.find("seekRange")) {
    // Exactly two parts make a range: "0-120000" gives 0 and 120 seconds. A lone number, or a text
    // with a minus sign in front such as "-5-10", which splits into three, leaves both ends
    // unchanged.
    std::vector<std::string> ends = split(*text, '-');
    if (ends.size() == 2) {
      // The cast comes before the division so that 1500 gives 1.5 and not 1.
      setSeekRangeStart(static_cast<double>(JXCXMLAdditions::leadingInteger(ends[0])) / 1000);
      setSeekRangeEnd(static_cast<double>(JXCXMLAdditions::leadingInteger(ends[1])) / 1000);
    }
  }
  // "35" becomes 0.35. Nothing is limited here: "120" is held as 1.2, and serialize brings it down
  // to 100 when writing.
  if (auto text = attributes.find("volume")) setVolume(static_cast<float>(mf::leadingDouble(*text)) / 100);
  // Unlike the fields above, type and state are set on each parse: a missing or unknown word
  // resets them to none.
  setType(typeForWord(attributes.find("type")));
  setState(stateForWord(attributes.find("state")));
  // Written from the fields again, never from the text as read.
  for (const char* name : {"controllable", "duration", "time", "seekRange", "volume", "type", "state"})
    attributes.remove(name);
}

// Starts from the element the base has filled with the slots and adds the converted fields to it.
// Each field is read on its own, so the element may mix values from before and after a change made
// meanwhile by another thread.
JXCXMLNodePtr JXCTimelineObject::serialize() const {
  JXCXMLNodePtr element = JXCTimelineObjectModel::serialize();
  xmlNode* e = element.get();
  std::string controls;
  // Works on a copy, so the lock is not held while the names are joined. No list and an empty list
  // both give an empty text.
  if (Controls names = controllable()) {
    for (size_t i = 0; i < names->size(); ++i) {
      if (i) controls += ',';
      controls += (*names)[i];
    }
  }
  JXCXMLAdditions::addAttributeWithName(e, "controllable", controls);
  JXCXMLAdditions::addAttributeWithName(e, "duration", platform::format("%ld", wholeUnits(duration(), 1000, 1e-6)));
  JXCXMLAdditions::addAttributeWithName(e, "time", platform::format("%ld", wholeUnits(time(), 1000, 1e-6)));
  // A float holds a volume step only to about 1e-5.
  long level = std::clamp(wholeUnits(static_cast<double>(volume()), 100, 1e-4), 0L, 100L);
  // The level was clamped to 0-100, so a volume of 1.2 is written as 100 and a negative one as 0.
  JXCXMLAdditions::addAttributeWithName(e, "volume", platform::format("%ld", level));
  // Both ends are read once, so the test and the text use the same numbers even if another thread
  // moves the range. From 1.5 to 30 seconds is written as "1500-30000"; the initial 0 and 0 write
  // nothing.
  double start = seekRangeStart(), end = seekRangeEnd();
  // A range from the item's start (0) is a range too.
  if (start >= 0 && end > start)
    JXCXMLAdditions::addAttributeWithName(
        e, "seekRange", platform::format("%ld-%ld", wholeUnits(start, 1000, 1e-6), wholeUnits(end, 1000, 1e-6)));
  if (const char* word = wordForType(type())) JXCXMLAdditions::addAttributeWithName(e, "type", word);
  if (const char* word = wordForState(state())) JXCXMLAdditions::addAttributeWithName(e, "state", word);
  return element;
}

// Type and state appear as their enum numbers: a playing video ends in "{ type = 1, state = 2 }".
std::string JXCTimelineObject::description() const {
  return platform::format("%@{ type = %d, state = %d }", JXCTimelineObjectModel::description(),
                          static_cast<long>(type()), static_cast<long>(state()));
}

// Names each field by hand, so a new property must be added here and, if it counts for equality,
// in isEqualToTimelineObject. The copy is not atomic: a reader may see the new key with the old
// time. For the list and the error, the getter releases its lock before the setter locks, so
// passing the object itself does not deadlock.
void JXCTimelineObject::updateValuesWithTimelineObject(const JXCTimelineObject& other) {
  setAddress(other.address());
  setAudioStreamID(other.audioStreamID());
  setCode(other.code());
  setContainerKey(other.containerKey());
  setContinuing(other.continuing());
  setControllable(other.controllable());
  setDuration(other.duration());
  setError(other.error());
  setKey(other.key());
  setMediaIndex(other.mediaIndex());
  setMachineIdentifier(other.machineIdentifier());
  setPartCount(other.partCount());
  setPartIndex(other.partIndex());
  setPort(other.port());
  setProtocol(other.protocol());
  setRatingKey(other.ratingKey());
  setShuffleEnabled(other.shuffle());
  setSeekRangeEnd(other.seekRangeEnd());
  setSeekRangeStart(other.seekRangeStart());
  setRepeatMode(other.repeat());
  setState(other.state());
  setTime(other.time());
  setSubtitleStreamID(other.subtitleStreamID());
  setToken(other.token());
  setType(other.type());
  setVideoStreamID(other.videoStreamID());
  setVolume(other.volume());
}

// Times and volume are compared exactly, without a tolerance, so a progress of one millisecond
// already makes two timelines differ. An absent control list equals another absent one but not an
// empty list.
bool JXCTimelineObject::isEqualToTimelineObject(const JXCTimelineObject& other) const {
  return address() == other.address() && audioStreamID() == other.audioStreamID() && code() == other.code() &&
         containerKey() == other.containerKey() && continuing() == other.continuing() &&
         controllable() == other.controllable() && duration() == other.duration() && key() == other.key() &&
         mediaIndex() == other.mediaIndex() && machineIdentifier() == other.machineIdentifier() &&
         partCount() == other.partCount() && partIndex() == other.partIndex() && port() == other.port() &&
         protocol() == other.protocol() && ratingKey() == other.ratingKey() && repeat() == other.repeat() &&
         seekRangeEnd() == other.seekRangeEnd() && seekRangeStart() == other.seekRangeStart() &&
         shuffle() == other.shuffle() && state() == other.state() &&
         subtitleStreamID() == other.subtitleStreamID() && time() == other.time() && token() == other.token() &&
         type() == other.type() && videoStreamID() == other.videoStreamID() && volume() == other.volume();
}

// The cast gives null for a null pointer and for an object of another class; both cases are left
// to the base comparison.
bool JXCTimelineObject::isEqual(const platform::Object* other) const {
  if (auto* timeline = dynamic_cast<const JXCTimelineObject*>(other)) return isEqualToTimelineObject(*timeline);
  return JXCTimelineObjectModel::isEqual(other);
}

// Returns a copy made under the lock, so the caller can walk the list while another thread
// replaces it.
JXCTimelineObject::Controls JXCTimelineObject::controllable() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return controllable_;
}

void JXCTimelineObject::setControllable(Controls controls) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // After the swap the parameter owns the old list, which is destroyed once the lock guard is
  // gone; the lock covers only the exchange.
  controllable_.swap(controls);
}

// Shares the attribute lock with the control list and also returns a copy, which later calls of
// setError do not change.
std::optional<platform::Error> JXCTimelineObject::error() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return error_;
}

void JXCTimelineObject::setError(std::optional<platform::Error> error) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Passing nullopt clears the error; the previous one is destroyed with the parameter, outside
  // the lock.
  error_.swap(error);
}
