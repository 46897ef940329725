/*
 * Turns the XML of a library item into an object and back, and derives display strings, paths,
 * URLs and capability answers from it. Parsing runs the model class first, then adds date, type
 * and tag lists; two writing routes put the same values out again. Many getters try the item's own
 * value and then ask the container, which is held weakly, so an item without a living list has
 * only its own values to offer. URLs build on paths and the server; capability tests combine
 * server, path, identifier and type. attributeMutex() guards the shared fields and must be
 * released before container() is called.
 */
#include "model/JXCBaseObject.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <mutex>

#include "core/JXCXMLDocument.h"
#include "core/JXCContainer.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCOnlineServers.h"
#include "model/JXCProviderObject.h"
#include "model/JXCRootObject.h"
#include "platform/Format.h"
#include "platform/KeyValue.h"
#include "platform/Text.h"
#include "servers/JXCServer.h"

JXC_DEFINE_CLASS(JXCBaseObjectModel)
JXC_DEFINE_CLASS(JXCBaseObject)

namespace {

// The class lock of the two date formatters ("yyyy-MM-dd" and the medium
// display style); both work in the device's time zone.
std::mutex& formatterLock() {
  // Allocated once and never deleted, so the mutex stays usable by code that still runs while
  // static objects are being destroyed at exit.
  static auto* lock = new std::mutex;
  return *lock;
}

// The length limits reject empty text and keep the later stoll and stoul calls from throwing on
// overflow. The unsigned char parameter matters because std::isdigit is undefined for negative
// values.
bool isDigits(std::string_view s, size_t minLength, size_t maxLength) {
  return s.size() >= minLength && s.size() <= maxLength &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the very end of a year.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 first; this keeps yoe,
  // the year within its 400-year era, in 0 to 399.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March-based year, from 0. For 15 July, m - 3 is 4, (153 * 4 + 2) / 5 is 122,
  // the days of March to June, and adding 14 gives 136.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the distance from 0000-03-01 to 1970-01-01. For
  // 1970-01-01 itself: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 is 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Needs m in 1 to 12, since it indexes the table without a check. 2000 is a leap year by the 400
// rule, 1900 is not.
unsigned daysInMonth(long long y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// "yyyy-MM-dd" as midnight of that day in the local time zone; nullopt for
// any other form or a day that does not exist. (Not mktime: it rereads the
// zone files on every call.)
MFDate dateFromAttributeText(std::string_view text) {
  auto first = text.find('-');
  auto second = first == std::string_view::npos ? first : text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  std::string_view y = text.substr(0, first), m = text.substr(first + 1, second - first - 1),
                   d = text.substr(second + 1);
  // One-digit months and days pass, so "2011-7-5" is read like "2011-07-05". Text after the day,
  // such as a time, fails the digit test and gives nullopt.
  if (!isDigits(y, 1, 4) || !isDigits(m, 1, 2) || !isDigits(d, 1, 2)) return std::nullopt;
  long long year = std::stoll(std::string(y));
  unsigned month = static_cast<unsigned>(std::stoul(std::string(m)));
  unsigned day = static_cast<unsigned>(std::stoul(std::string(d)));
  // The month range is tested first, so daysInMonth is never asked about a month outside its
  // table.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  const long long midnightUTC = daysFromCivil(year, month, day) * 86400;
  // The local midnight: the UTC one less the zone's offset at that moment
  // (twice, for a day on which the offset changes).
  long long local = midnightUTC;
  // Take a zone that goes from +10 h to +11 h at 02:00 that day. UTC midnight already has +11,
  // which gives 13:00 UTC of the day before; the second pass finds +10 in force there and settles
  // on 14:00, the true local midnight.
  for (int i = 0; i < 2; ++i) {
    std::time_t t = static_cast<std::time_t>(local);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return std::nullopt;
    local = midnightUTC - tm.tm_gmtoff;
  }
  return platform::Date(static_cast<double>(local));
}

std::tm localTime(const platform::Date& date) {
  std::time_t t = static_cast<std::time_t>(date.timeIntervalSince1970());
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// Reads the date in local time, as dateFromAttributeText does, so a parsed day is written back as
// the same day while the time zone stays the same. Using UTC here would shift the day in zones
// east of Greenwich.
std::string attributeTextFromDate(const platform::Date& date) {
  std::tm tm = localTime(date);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buffer;
}

// The medium date style without time ("Jul 15, 2011").
std::string displayTextFromDate(const platform::Date& date) {
  // The month names are fixed English text, independent of the locale.
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm = localTime(date);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s %d, %d", kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_year + 1900);
  return buffer;
}

// The components of a path in the manner of the platform's path utilities:
// a leading "/" is a component of its own, empty components are dropped, a
// trailing "/" gives a last "/".
std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path[0] == '/') parts.emplace_back("/");
  size_t i = 0;
  while (i < path.size()) {
    size_t next = path.find('/', i);
    if (next == std::string_view::npos) next = path.size();
    // A run of slashes yields no empty parts: "/sync//12/" gives "/", "sync", "12" and, from the
    // check after the loop, a last "/".
    if (next > i) parts.emplace_back(path.substr(i, next - i));
    i = next + 1;
  }
  if (path.size() > 1 && path.back() == '/') parts.emplace_back("/");
  return parts;
}

// `base` with `component` appended as a path component.
std::string appendingPathComponent(std::string base, std::string_view component) {
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  while (!component.empty() && component.front() == '/') component.remove_prefix(1);
  if (component.empty()) return base;
  if (base.empty()) return std::string(component);
  // Only the root "/" can still end in a slash here, so "/" with "all" gives "/all" and "/library"
  // with "all" gives "/library/all".
  if (base.back() != '/') base += '/';
  base += component;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return base;
}

std::string lowercased(std::string_view s) { return platform::text::lower(s); }


}  // namespace

JXCBaseObject::JXCBaseObject() = default;
JXCBaseObject::~JXCBaseObject() = default;

// Makes these computed values readable by name through valueForKey. Each entry calls the public
// getter, so a key gives the same answer as the method, including any override in a subclass. The
// cast relies on the table being used with JXCBaseObject instances only.
void JXCBaseObject::registerKeys(platform::KeyTable& table) {
  table.add("type", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCBaseObject&>(o).type());
  });
  table.add("viewState", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCBaseObject&>(o).viewState());
  });
  table.add("yearString", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCBaseObject&>(o).yearString());
  });
  table.add("durationString", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCBaseObject&>(o).durationString());
  });
  table.add("originallyAvailableAtString", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCBaseObject&>(o).originallyAvailableAtString());
  });
}

// --- Reading and writing -------------------------------------------------------

void JXCBaseObject::parseXMLElement(xmlNode* element) {
  // The model class has to run first: the lists read below are meant to override its values, and
  // the reverse order would let attributes win.
  JXCBaseObjectModel::parseXMLElement(element);
  // Only lists the element carries replace what the attributes gave (an
  // album names its one genre in an attribute).
  if (auto genres = arrayOfTags("Genre", element); !genres.empty()) setGenres(std::move(genres));
  if (auto writers = arrayOfTags("Writer", element); !writers.empty()) setWriters(std::move(writers));
  if (auto directors = arrayOfTags("Director", element); !directors.empty()) setDirectors(std::move(directors));
}

// Works on what is in the attribute set after the model class has had its turn, and takes out the
// names handled here at the end. The type is settled in steps, each tried only while it is still
// unknown: the type attribute, then the media type and the element's tag.
void JXCBaseObject::parseAttributes(MFAttributes& attributes) {
  JXCBaseObjectModel::parseAttributes(attributes);
  // A subtitle only stands in for a missing tagline; it does not replace one that was given.
  if (!JXCBaseObjectModel::tagline()) {
    if (auto subtitle = attributes.find("subtitle")) setTagline(std::string(*subtitle));
  }
  if (auto text = attributes.find("originallyAvailableAt")) {
    std::lock_guard<std::mutex> lock(formatterLock());
    // The setter takes attributeMutex() while the formatter lock is held. Code holding
    // attributeMutex() must therefore not ask for the formatter lock, or two threads could block
    // each other. Text that is no valid date stores an empty date.
    setOriginallyAvailableAt(dateFromAttributeText(*text));
  }
  if (type() == JXCObjectType::unknown) setType(JXCStringAdditions::objectTypeValue(attributes.find("type")));
  if (type() == JXCObjectType::unknown) {
    // A "Video" tag is not mapped here, as it does not tell a movie from an episode or a clip; the
    // type stays unknown and mediaType() looks at the tag instead.
    MFString tag = assignedTag();
    if (attributes.find("mediaType") == std::optional<std::string_view>("Image") || tag == "Photo")
      setType(JXCObjectType::photo);
    else if (tag == "Track")
      setType(JXCObjectType::track);
    else if (tag == "Artist")
      setType(JXCObjectType::artist);
    else if (tag == "Album")
      setType(JXCObjectType::album);
    else if (tag == "Playlist")
      setType(JXCObjectType::playlist);
  }
  // Removed whether or not they were used, so a subtitle passed over for an existing tagline goes
  // as well.
  for (const char* name : {"subtitle", "originallyAvailableAt", "type", "mediaType"}) attributes.remove(name);
}

// Builds the element as a node tree, while writeXMLAttributes and writeXMLChildren stream the same
// values to a writer. An attribute or list added to one route has to be added to the other, or the
// two outputs will differ.
JXCXMLNodePtr JXCBaseObject::serialize() const {
  JXCXMLNodePtr element = JXCBaseObjectModel::serialize();
  // The getter returns a copy and has released attributeMutex() before the formatter lock is
  // taken, which keeps to the lock order of parseAttributes.
  if (MFDate date = originallyAvailableAt()) {
    std::lock_guard<std::mutex> lock(formatterLock());
    JXCXMLAdditions::addAttributeWithName(element.get(), "originallyAvailableAt", attributeTextFromDate(*date));
  }
  if (type() != JXCObjectType::unknown) {
    // A type without a text form is left out rather than written as an empty attribute.
    if (auto text = JXCStringAdditions::stringWithObjectType(type()))
      JXCXMLAdditions::addAttributeWithName(element.get(), "type", *text);
  }
  addChildrenToElement(element.get(), genres(), "Genre");
  addChildrenToElement(element.get(), writers(), "Writer");
  addChildrenToElement(element.get(), directors(), "Director");
  return element;
}

void JXCBaseObject::writeXMLAttributes(JXCXMLWriter& writer) const {
  JXCBaseObjectModel::writeXMLAttributes(writer);
  if (MFDate date = originallyAvailableAt()) {
    std::lock_guard<std::mutex> lock(formatterLock());
    writer.attribute("originallyAvailableAt", attributeTextFromDate(*date));
  }
  if (type() != JXCObjectType::unknown) {
    if (auto text = JXCStringAdditions::stringWithObjectType(type())) writer.attribute("type", *text);
  }
}

void JXCBaseObject::writeXMLChildren(JXCXMLWriter& writer) const {
  JXCBaseObjectModel::writeXMLChildren(writer);
  writeTagChildren(writer, genres(), "Genre");
  writeTagChildren(writer, writers(), "Writer");
  writeTagChildren(writer, directors(), "Director");
}

std::string JXCBaseObject::description() const {
  Ref<JXCServer> s = server();
  return platform::format("%@{ server=%@  path=%@  playQueueItemID=%li  playlistItemID=%li  title=%@ }",
                          JXCBaseObjectModel::description(), s, path(), playQueueItemID(), playlistItemID(),
                          title());
}

MFDate JXCBaseObject::originallyAvailableAt() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Returns a copy made under the lock, so the caller can go on using it while another thread sets
  // a new list.
  return originallyAvailableAt_;
}

void JXCBaseObject::setOriginallyAvailableAt(MFDate date) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  originallyAvailableAt_ = date;
}

std::vector<std::string> JXCBaseObject::genres() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return genres_;
}

void JXCBaseObject::setGenres(std::vector<std::string> genres) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The old list moves into the parameter, which outlives the lock guard, so its strings are freed
  // after the mutex is released. The other swapping setters work the same way.
  genres_.swap(genres);
}

std::vector<std::string> JXCBaseObject::writers() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return writers_;
}

void JXCBaseObject::setWriters(std::vector<std::string> writers) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  writers_.swap(writers);
}

std::vector<std::string> JXCBaseObject::directors() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return directors_;
}

void JXCBaseObject::setDirectors(std::vector<std::string> directors) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  directors_.swap(directors);
}

// --- Kinds ---------------------------------------------------------------------

bool JXCBaseObject::isDirectory() const { return false; }
bool JXCBaseObject::isMedia() const { return false; }

Ref<JXCDirectoryObject> JXCBaseObject::asDirectory() {
  return std::dynamic_pointer_cast<JXCDirectoryObject>(selfRef<JXCBaseObject>());
}

// The test is the virtual isMedia(), not the C++ type, so a subclass becomes media by overriding
// that one method.
Ref<JXCBaseObject> JXCBaseObject::asMedia() { return isMedia() ? selfRef<JXCBaseObject>() : nullptr; }

// Decides by type first and by the element's tag when the type names no medium. An item of unknown
// type with the tag "Video" thus still counts as video; a playlist, whose type is not listed,
// depends on its tag too.
JXCPlayQueueMediaType JXCBaseObject::mediaType() const {
  switch (type()) {
    case JXCObjectType::movie:
    case JXCObjectType::show:
    case JXCObjectType::season:
    case JXCObjectType::episode:
    case JXCObjectType::clip:
      return JXCPlayQueueMediaType::video;
    case JXCObjectType::artist:
    case JXCObjectType::album:
    case JXCObjectType::track:
      return JXCPlayQueueMediaType::audio;
    case JXCObjectType::photo:
    case JXCObjectType::photoAlbum:
    case JXCObjectType::image:
      return JXCPlayQueueMediaType::photo;
    default:
      break;
  }
  MFString tag = assignedTag();
  if (tag == "Video") return JXCPlayQueueMediaType::video;
  if (tag == "Track") return JXCPlayQueueMediaType::audio;
  if (tag == "Photo") return JXCPlayQueueMediaType::photo;
  return JXCPlayQueueMediaType::none;
}

JXCViewState JXCBaseObject::viewState() const { return JXCViewState::watched; }

// --- Values with fallback --------------------------------------------------------

Ref<JXCContainer> JXCBaseObject::container() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Gives null once the list has been destroyed. The weak reference keeps items from holding their
  // list alive; callers keep the returned reference in a local while they use it.
  return container_.lock();
}

void JXCBaseObject::setContainer(const Ref<JXCContainer>& container) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  container_ = container;
}

// The pattern of the getters that follow: the item's own value, then the container's, then
// nothing. The model's getter is named in full because a plain server() would call this method
// again.
Ref<JXCServer> JXCBaseObject::server() const {
  if (Ref<JXCServer> own = JXCBaseObjectModel::server()) return own;
  Ref<JXCContainer> c = container();
  return c ? c->server() : nullptr;
}

MFString JXCBaseObject::identifier() const {
  if (MFString own = JXCBaseObjectModel::identifier()) return own;
  Ref<JXCContainer> c = container();
  return c ? c->identifier() : std::nullopt;
}

MFString JXCBaseObject::parentTitle() const {
  if (MFString own = JXCBaseObjectModel::parentTitle()) return own;
  Ref<JXCContainer> c = container();
  return c ? c->parentTitle() : std::nullopt;
}

MFString JXCBaseObject::grandparentTitle() const {
  if (MFString own = JXCBaseObjectModel::grandparentTitle()) return own;
  Ref<JXCContainer> c = container();
  return c ? c->grandparentTitle() : std::nullopt;
}

std::int32_t JXCBaseObject::parentIndex() const {
  std::int32_t own = JXCBaseObjectModel::parentIndex();
  // Zero is a real index and is kept; only a negative value counts as not set. An own value of -1
  // in a container with index 3 gives 3, and without a container 0.
  if (own >= 0) return own;
  Ref<JXCContainer> c = container();
  return c ? c->parentIndex() : 0;
}

MFString JXCBaseObject::librarySectionUUID() const {
  if (MFString own = JXCBaseObjectModel::librarySectionUUID()) return own;
  Ref<JXCContainer> c = container();
  return c ? c->librarySectionUUID() : std::nullopt;
}

// Goes from the most specific picture to the least: the item's own, for an image the image itself,
// then the container's, the parent's and the grandparent's. Use hasObjectThumb() to learn whether
// the item has one of its own.
MFString JXCBaseObject::thumb() const {
  if (MFString own = JXCBaseObjectModel::thumb()) return own;
  if (type() == JXCObjectType::image) return key();
  Ref<JXCContainer> c = container();
  if (c) {
    if (MFString listThumb = c->thumb()) return listThumb;
  }
  if (MFString parent = parentThumb()) return parent;
  return grandparentThumb();
}

bool JXCBaseObject::hasObjectThumb() const { return JXCBaseObjectModel::thumb().has_value(); }

MFString JXCBaseObject::titleSort() const {
  if (MFString own = JXCBaseObjectModel::titleSort()) return own;
  return title();
}

void JXCBaseObject::setTitle(MFString title) {
  JXCBaseObjectModel::setTitle(std::move(title));
  // The list's sort letters depend on its items' titles, and titleSort() falls back to the title,
  // so a change of either title must drop them. It comes after the new title is stored, so letters
  // worked out afterwards see it.
  if (Ref<JXCContainer> list = container()) list->forgetSortLetters();
}

void JXCBaseObject::setSortTitle(MFString title) {
  JXCBaseObjectModel::setSortTitle(std::move(title));
  if (Ref<JXCContainer> list = container()) list->forgetSortLetters();
}

Ref<JXCRootObject> JXCBaseObject::root() const {
  {
    // The inner scope ends the lock before container() takes the same mutex. That mutex is not
    // recursive, so calling container() inside the scope would deadlock. containerPath(),
    // mediaFlagPrefix() and provider() are built the same way.
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (root_) return root_;
  }
  Ref<JXCContainer> c = container();
  return c ? c->root() : nullptr;
}

void JXCBaseObject::setRoot(Ref<JXCRootObject> root) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // If this was the last reference to the old root, its destructor runs when the parameter goes,
  // after the unlock, and so cannot meet a held attributeMutex().
  root_.swap(root);
}

MFString JXCBaseObject::containerPath() const {
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    // Tests for presence, not for content: an empty path that was set explicitly still wins over
    // the container's.
    if (containerPath_) return containerPath_;
  }
  Ref<JXCContainer> c = container();
  return c ? c->path() : std::nullopt;
}

void JXCBaseObject::setContainerPath(MFString path) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  containerPath_.swap(path);
}

MFString JXCBaseObject::mediaFlagPrefix() const {
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (mediaFlagPrefix_) return mediaFlagPrefix_;
  }
  Ref<JXCContainer> c = container();
  return c ? c->mediaTagPrefix() : std::nullopt;
}

void JXCBaseObject::setMediaFlagPrefix(MFString prefix) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  mediaFlagPrefix_.swap(prefix);
}

std::int32_t JXCBaseObject::mediaFlagVersion() const {
  std::int32_t own = mediaFlagVersion_.load(std::memory_order_acquire);
  // Zero and negative versions count as not set and lead to the container's version.
  if (own > 0) return own;
  Ref<JXCContainer> c = container();
  return c ? c->mediaTagVersion() : 0;
}

void JXCBaseObject::setMediaFlagVersion(std::int32_t version) {
  mediaFlagVersion_.store(version, std::memory_order_release);
}

Ref<JXCProviderObject> JXCBaseObject::provider() {
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (provider_) return provider_;
  }
  Ref<JXCContainer> c = container();
  Ref<JXCDirectoryObject> source = c ? c->source() : nullptr;
  // An item can be the source of its own container; without this test the provider() call below
  // would recurse without end.
  if (!source || source.get() == this) return nullptr;
  Ref<JXCProviderObject> found = std::dynamic_pointer_cast<JXCProviderObject>(source);
  // The source may be an ordinary directory, so the question is passed up through its own
  // container until a provider turns up or the chain ends.
  if (!found) found = source->provider();
  // Only a found provider is kept. A miss is looked up again on the next call, so an item that
  // gets its container later can still find one.
  if (found) {
    std::lock_guard<std::mutex> lock(attributeMutex());
    provider_ = found;
  }
  return found;
}

// --- Display strings --------------------------------------------------------------

std::string JXCBaseObject::yearString() const {
  std::int32_t y = year();
  // Years below 1 mean no year and give empty text.
  return y >= 1 ? std::to_string(y) : std::string();
}

MFString JXCBaseObject::durationString() const { return JXCStringAdditions::stringWithDuration(duration()); }

MFString JXCBaseObject::originallyAvailableAtString() const {
  MFDate date = originallyAvailableAt();
  if (!date) return std::nullopt;
  // Taken only after the date has been copied out, so the two locks are not held together here.
  std::lock_guard<std::mutex> lock(formatterLock());
  return displayTextFromDate(*date);
}

// --- Paths and URLs ----------------------------------------------------------------

std::string JXCBaseObject::relativeKey() const {
  std::string k = key().value_or("");
  if (!k.starts_with("/sync")) return k;
  std::vector<std::string> parts = pathComponents(k);
  // The parts count the leading "/" as one, so four parts are "/", "sync" and the two components
  // after it. A shorter key has nothing to strip and is returned whole.
  if (parts.size() < 4) return k;
  std::string joined;
  // Drops the sync prefix with its two components: "/sync/12/3/library/metadata/7" becomes
  // "/library/metadata/7". With exactly four parts the result is "/".
  for (size_t i = 4; i < parts.size(); ++i) {
    if (i > 4) joined += '/';
    joined += parts[i];
  }
  return "/" + joined;
}

MFString JXCBaseObject::path() const {
  if (MFString own = JXCBaseObjectModel::path()) return own;
  // Without a path of its own, the item's key is placed relative to the container's path.
  return pathForRelativePath(key());
}

MFString JXCBaseObject::pathForRelativePath(const MFString& relativePath) const {
  // The cases below are tried in order, and the order matters: the synced-copy form comes before
  // the test for a full URL, which would otherwise keep its scheme and host.
  if (!relativePath) return std::nullopt;
  const std::string& p = *relativePath;
  MFString base = containerPath();
  // The trailing slash makes the last component of the base count as a folder. By the usual rules
  // of URL resolution, "b" against ".../a" replaces "a", while against ".../a/" it gives
  // ".../a/b".
  if (base && (base->empty() || base->back() != '/')) *base += '/';
  std::optional<JXCURLReference> baseURL = base ? JXCURLReference::parse(*base) : std::nullopt;
  std::string r;
  if (baseURL && baseURL->scheme && lowercased(*baseURL->scheme) == "zelk" &&
      (baseURL->host() == "localhost" || baseURL->host() == "127.0.0.1")) {
    // A synced copy's list: the item path follows "zelk://localhost" (or the
    // numeric form, of the same length). Shorter texts stay as they are.
    r = p.size() >= 16 ? p.substr(16) : p;
  } else if (auto encoded = JXCURLReference::parse(JXCStringAdditions::liteURLEncodedString(p));
             encoded && encoded->scheme) {
    // The path is a full URL already, so the container has no say. The scheme test uses the
    // encoded text, but the plain text is carried on and encoded once at the end.
    r = p;
  } else if (baseURL && baseURL->scheme) {
    auto reference = JXCURLReference::parse(p);
    if (!reference) return std::nullopt;
    // Handles rooted and relative paths alike: against a base of scheme, host and "/a/", "/x"
    // replaces the whole path and "x" becomes "/a/x".
    r = JXCURLReference::resolve(*baseURL, *reference).string();
  } else if (p.starts_with("/")) {
    // The base has no scheme here, and a rooted path does not need one: it is complete as it
    // stands.
    r = p;
  } else if (!base) {
    return "/" + p;
  } else {
    // Plain path joining: "/library/sections/" with "all" gives "/library/sections/all".
    r = appendingPathComponent(*base, p);
  }
  return JXCStringAdditions::liteURLEncodedString(r);
}

std::optional<std::string> JXCBaseObject::URLForRelativePath(const MFString& relativePath) const {
  if (!relativePath || relativePath->empty()) return std::nullopt;
  MFString q = pathForRelativePath(relativePath);
  if (!q) return std::nullopt;
  // Schemes are compared in lower case, but the text returned keeps its own spelling. Any other
  // scheme, like a plain path, is handed to the server, and without a server there is no URL.
  std::string lower = lowercased(*q);
  for (std::string_view scheme : {"http://", "https://", "rtmp://", "rtmpe://"})
    if (lower.starts_with(scheme)) return q;
  Ref<JXCServer> s = server();
  if (!s) return std::nullopt;
  return s->URLForPath(*q);
}

std::optional<std::string> JXCBaseObject::URL() const { return URLForRelativePath(key()); }
std::optional<std::string> JXCBaseObject::thumbURL() const { return URLForRelativePath(thumb()); }
std::optional<std::string> JXCBaseObject::artURL() const { return URLForRelativePath(art()); }
std::optional<std::string> JXCBaseObject::sourceIconURL() const { return URLForRelativePath(sourceIcon()); }
std::optional<std::string> JXCBaseObject::URLForFlag(std::string_view flag, const platform::Object& object) const {
  Ref<JXCServer> s = server();
  std::optional<std::string> base;
  if (JXCOnlineServers::isAccountService(s)) {
    // The account service is not used as the base; a lookup node takes its place. If there is none
    // at the moment, base stays empty and the method returns nullopt.
    if (Ref<JXCServer> node = JXCOnlineServers::currentLookupNode()) base = node->urlString();
  } else if (s && s->roaming()) {
    base = std::string("http://127.0.0.1:32400");
  } else if (s) {
    base = s->urlString();
  }
  // The flag name does double duty: it is the key read from the object and a segment of the URL.
  // It must therefore be a key that the object answers to.
  const platform::KVResult value = object.valueForKey(flag);
  const std::optional<std::string> text = value.ok() ? value.value.toString() : std::nullopt;
  const MFString prefix = mediaFlagPrefix();
  if (!text || !prefix || !base) return std::nullopt;
  // For flag "contentRating" with value "PG" and version 7 this gives base, prefix and then
  // "contentRating/PG?t=7". The version in the query makes the URL change with it, so a cached
  // picture of an older version is not reused.
  return platform::format("%@%@%@/%@?t=%ld", *base, *prefix, flag, JXCStringAdditions::URLEncodedString(*text),
                          static_cast<long>(mediaFlagVersion()));
}

std::optional<std::string> JXCBaseObject::studioFlagURL() const { return URLForFlag("studio", *this); }
std::optional<std::string> JXCBaseObject::contentRatingFlagURL() const { return URLForFlag("contentRating", *this); }

// --- Capabilities -------------------------------------------------------------------

namespace {

// identifier() falls back to the container, so an item that names no identifier itself counts as a
// library item when its list does.
bool isLibraryItem(const JXCBaseObject& item) { return item.identifier() == JXCLibraryPluginIdentifier; }

// Someone else's server, reached from outside and without user accounts:
// its library is not the user's to rate or mark.
bool isForeignRoamingSingleUser(const Ref<JXCServer>& s) {
  // All four conditions are needed. A missing server gives false, so it does not block rating by
  // this test.
  return s && !s->owned() && s->roaming() && !s->supportsMultiUser();
}

}  // namespace

bool JXCBaseObject::isCloudSyncObject() const {
  return JXCOnlineServers::isAccountService(server()) && path().value_or("").starts_with("/sync/");
}

bool JXCBaseObject::supportsSharing() const {
  if (isCloudSyncObject()) return false;
  Ref<JXCServer> s = server();
  // Either is enough: a server that supports sharing, or a URL of the item's own, which works
  // without any server.
  if (s && s->supportsSharing()) return true;
  return url().has_value();
}

bool JXCBaseObject::supportsRating() const {
  if (isCloudSyncObject() || type() == JXCObjectType::season) return false;
  if (isForeignRoamingSingleUser(server())) return false;
  // Reached only after the exclusions above: synced cloud items, seasons and foreign single-user
  // servers.
  return isLibraryItem(*this);
}

bool JXCBaseObject::supportsViewState() const {
  if (isCloudSyncObject()) return false;
  Ref<JXCServer> s = server();
  // The foreign-server test limits only the library route; a server that supports sharing allows
  // view state for items outside the library too. Artists and albums are refused on both routes.
  const bool library = isLibraryItem(*this) && !isForeignRoamingSingleUser(s);
  const bool sharing = s && s->supportsSharing();
  return (library || sharing) && type() != JXCObjectType::artist && type() != JXCObjectType::album;
}

bool JXCBaseObject::supportsDeletion() const {
  // The item's own conditions come first, and the server has the last word; without a server
  // nothing can be deleted.
  if (isCloudSyncObject() || !isMedia() || !isLibraryItem(*this)) return false;
  Ref<JXCServer> s = server();
  return s && s->supportsDeletion();
}

JXCSyncSupportResult JXCBaseObject::supportsSync() const {
  Ref<JXCContainer> c = container();
  // An item outside a container starts from unknownError, which leaves the decision to allowSync()
  // further down.
  const JXCSyncSupportResult answer = c ? c->supportsSync() : JXCSyncSupportResult::unknownError;
  // Overrides whatever the container answered, even a yes: sync needs a root object or a library
  // section to refer to.
  if (!root() && !librarySectionUUID()) return JXCSyncSupportResult::noRootObject;
  // allowSync() lifts only the two general refusals. Any more specific reason from the container
  // is passed on unchanged.
  if ((answer == JXCSyncSupportResult::unknownError || answer == JXCSyncSupportResult::notAllowed) && allowSync())
    return JXCSyncSupportResult::supported;
  return answer;
}


// --- Identity -----------------------------------------------------------------------

bool JXCBaseObject::isEqual(const platform::Object* other) const {
  if (other == this) return true;
  // The cast gives null for a null pointer as well as for an object of another class, so both
  // compare as not equal.
  auto* item = dynamic_cast<const JXCBaseObject*>(other);
  if (!item) return false;
  MFString myKey = key(), theirKey = item->key();
  // One match is enough, and a value missing on either side never matches: two items without keys
  // are not equal for that reason and go on to the URL test.
  if (myKey && theirKey && *myKey == *theirKey) return true;
  MFString myURL = url(), theirURL = item->url();
  if (myURL && theirURL && *myURL == *theirURL) return true;
  Ref<JXCServer> myServer = server(), theirServer = item->server();
  MFString myRating = ratingKey(), theirRating = item->ratingKey();
  // Rating keys are compared only when both items have the same server object, since the same
  // number on two servers may name different items.
  return myServer && myServer == theirServer && myRating && theirRating && *myRating == *theirRating;
}

MFString JXCBaseObject::uniqueKey() const {
  Ref<JXCServer> s = server();
  if (!s) return std::nullopt;
  MFString id = s->identifier();
  if (!id) return std::nullopt;
  // Putting the server's identifier in front keeps equal paths on different servers apart. Without
  // a path the result is the server's identifier alone, which all such items of that server share.
  return *id + path().value_or("");
}
