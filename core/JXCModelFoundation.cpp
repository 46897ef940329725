/*
 * Moves data between the attributes of libxml2 elements and typed object properties, driven by one
 * property table per class. planFor() flattens a class chain's tables into a plan, which the
 * reading, writing and size-counting code shares. withXMLElement() checks the tag, counts the text
 * bytes, allocates object and text room together, then runs parseXMLElement(); whatever no
 * property or override takes ends up in extraData_. Writing goes out through a streaming writer or
 * a libxml2 tree. Two non-recursive mutexes matter: modelLock() guards the class caches,
 * attributeMutex_ an object's texts, and neither may be held when calling code that locks it
 * again.
 */
#include "core/JXCModelFoundation.h"

#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>

#include "core/JXCLog.h"
#include "core/JXCXMLDocument.h"
#include "platform/Text.h"

// The flattened walk of one class chain: the properties of every model class
// from the class upwards, and the first of them (in walk order) for each
// attribute name. Built once per class from the cached tables.
struct MFClassPlan {
  // Points into the cached tables, whose entries are never erased or changed afterwards. When two
  // classes of the chain map the same attribute, both properties stay in this list, the subclass's
  // first.
  std::vector<const MFProperty*> ordered;
  // The keys are views of the name strings inside those same MFProperty entries, so they live as
  // long as the tables do.
  std::unordered_map<std::string_view, const MFProperty*> byAttribute;
};

namespace {

const char* text(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

// The one lock of the model layer's class caches. Never destroyed: objects
// may still be read on pool threads while the process exits.
std::mutex& modelLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Both maps are keyed by class name and are touched only with modelLock() held. The tables sit
// behind unique_ptr because infoForClass() hands out references that outlive the lock; a rehash
// moves the pointer, not the table.
struct ClassCaches {
  std::unordered_map<std::string, bool> isModel;
  std::unordered_map<std::string, std::unique_ptr<MFPropertyTable>> tables;
};

ClassCaches& caches() {
  static auto* c = new ClassCaches;
  return *c;
}

using platform::text::isSpace;

// "setSortTitle" -> "sortTitle"; "setURL" -> "URL".
std::string propertyNameFromSetter(std::string_view setter, std::string_view getter) {
  // A setter that is shorter than four characters or lacks the "set" prefix has no name to derive,
  // so the getter's name serves.
  if (setter.size() < 4 || setter.substr(0, 3) != "set") return std::string(getter);
  std::string name(setter.substr(3));
  // A capital in second place marks an acronym, which keeps its case: "URL" stays, while "Title"
  // becomes "title". A single letter is no acronym, so "setX" gives "x".
  bool acronym = name.size() > 1 && std::isupper(static_cast<unsigned char>(name[1]));
  if (!acronym) name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  return name;
}

// Adds the attribute unless the element already has one of that name, so the first writer wins. A
// namespaced attribute is compared as "prefix:name", the form MFAttributes gives such names on
// reading.
void addAttribute(xmlNode* element, const std::string& name, const std::string& value) {
  for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
    if (attr->ns && attr->ns->prefix) {
      if (name == std::string(text(attr->ns->prefix)) + ":" + text(attr->name)) return;
    } else if (name == text(attr->name)) {
      return;
    }
  }
  // No namespace is attached here: a name such as "a:b" is stored whole, and the plain comparison
  // above finds it the next time.
  xmlNewProp(element, BAD_CAST name.c_str(), BAD_CAST value.c_str());
}

}  // namespace

// --- JXCClass ----------------------------------------------------------------

JXCClass::JXCClass(const char* name, const JXCClass* superclass, bool declaresModel,
                   void (*declareProperties)(MFTableBuilder&), Allocator allocate, TagList (*validTags)(),
                   bool streamsXML)
    : name_(name),
      superclass_(superclass),
      declaresModel_(declaresModel),
      declareProperties_(declareProperties),
      allocate_(allocate),
      validTags_(validTags),
      streamsXML_(streamsXML) {}

// Compares addresses, not names, which works because staticClass() returns the same object for a
// class on each call.
bool JXCClass::isSubclassOf(const JXCClass& other) const {
  for (const JXCClass* c = this; c; c = c->superclass_)
    if (c == &other) return true;
  return false;
}

bool JXCClass::acceptsTag(std::string_view tag) const {
  TagList tags = validTags();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

// The first valid tag, or an empty view when the class lists none.
std::string_view JXCClass::defaultTag() const {
  TagList tags = validTags();
  return tags.empty() ? std::string_view() : tags.front();
}

// --- MFPropertyTable / MFTableBuilder -----------------------------------------

const MFProperty* MFPropertyTable::find(std::string_view propertyName) const {
  for (const auto& p : properties_)
    if (p.name == propertyName) return &p;
  return nullptr;
}

// Appends an entry and returns it for the caller to fill in. The reference holds only until the
// next start(), since push_back may move the vector's elements.
MFProperty& MFTableBuilder::start(const char* getter, const char* setter, const char* attribute,
                                  MFPropertyType type) {
  MFProperty p;
  p.getter = getter;
  p.name = propertyNameFromSetter(setter, getter);
  // The attribute is stored only when it differs from the property name; attributeName() falls
  // back to the name otherwise. With setter setSortTitle and attribute "titleSort", the name is
  // "sortTitle" and the attribute is kept.
  if (attribute && p.name != attribute) p.attribute = std::string(attribute);
  p.type = type;
  table_.properties_.push_back(std::move(p));
  return table_.properties_.back();
}

// --- MFText / MFTextArena ---------------------------------------------------------

MFText MFText::owned(std::string_view text) {
  MFText t;
  char* block = static_cast<char*>(::operator new(arenaSize(text.size())));
  t.bits_ = reinterpret_cast<std::uintptr_t>(placed(block, text).releasePlace());
  return t;
}

// Writes length, bytes and a closing NUL into memory the caller supplies. The length goes through
// memcpy, and an empty text skips the second copy because its data pointer may be null.
MFText MFText::placed(char* place, std::string_view text) {
  std::size_t length = text.size();
  std::memcpy(place, &length, sizeof length);
  if (length) std::memcpy(place + sizeof length, text.data(), length);
  place[sizeof length + length] = '\0';
  MFText t;
  // Bit 0 is free to carry the arena mark because a place aligned for a size_t has an even
  // address.
  t.bits_ = reinterpret_cast<std::uintptr_t>(place) | 1;
  return t;
}

char* MFText::releasePlace() {
  char* p = reinterpret_cast<char*>(bits_ & ~std::uintptr_t(1));
  bits_ = 0;
  return p;
}

// Only a heap block of its own is freed. A text marked as placed just forgets its address, and its
// bytes stay used until the whole arena goes.
void MFText::release() {
  if (bits_ && !(bits_ & 1)) ::operator delete(reinterpret_cast<char*>(bits_));
  bits_ = 0;
}

// Header in front of the text bytes, which begin right after it. The blocks form a list with the
// current one at the head.
struct MFTextArena::Block {
  Block* next;
  std::size_t capacity;
  std::size_t used;
  bool owned;  // false: part of a block someone else frees
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

MFTextArena::~MFTextArena() {
  while (head_) {
    // The next pointer is read first because the header holding it is about to be freed. An
    // adopted block is skipped: it belongs to the heap block that also contains the object.
    Block* next = head_->next;
    if (head_->owned) ::operator delete(head_);
    head_ = next;
  }
}

std::size_t MFTextArena::blockSize(std::size_t bytes) { return sizeof(Block) + bytes; }

void MFTextArena::adopt(char* place, std::size_t bytes) {
  auto* block = reinterpret_cast<Block*>(place);
  block->next = head_;
  block->capacity = bytes;
  block->used = 0;
  block->owned = false;
  head_ = block;
}

// Keeps the current block if it has enough room left, which is how the block adopted at creation
// gets used by the first parse. Otherwise a new block becomes the head, and free room in older
// blocks is not used again, since allocate() looks only at the head.
void MFTextArena::reserve(std::size_t bytes) {
  if (bytes == 0) return;
  if (head_ && head_->capacity - head_->used >= bytes) return;
  auto* block = static_cast<Block*>(::operator new(sizeof(Block) + bytes));
  block->next = head_;
  block->capacity = bytes;
  block->used = 0;
  block->owned = true;
  head_ = block;
}

// Hands out the next bytes of the head block. Callers pass sizes from MFText::arenaSize(), which
// are multiples of the size_t alignment, so each following place stays aligned. With an 8-byte
// size_t, a text of 5 bytes needs 8 + 5 + 1 = 14 and takes 16.
char* MFTextArena::allocate(std::size_t bytes) {
  if (!head_ || head_->capacity - head_->used < bytes) return nullptr;
  char* p = head_->data() + head_->used;
  head_->used += bytes;
  return p;
}

// --- MFAttributes --------------------------------------------------------------

MFAttributes::MFAttributes(const xmlNode* element) {
  // Anything but an element leaves the set empty.
  if (!element || element->type != XML_ELEMENT_NODE) return;
  size_t count = 0;
  for (const xmlAttr* a = element->properties; a; a = a->next) ++count;
  entries_.reserve(count);
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    Entry e{text(a->name), {}, true};
    if (a->ns && a->ns->prefix) {
      // Assembled strings go into a forward_list because its nodes never move, so the views in the
      // entries stay valid as more strings are added, even for short strings stored inside the
      // string object.
      owned_.push_front(std::string(text(a->ns->prefix)) + ":" + text(a->name));
      e.name = owned_.front();
    }
    // Three shapes of value: no child is an empty text, a single text node is viewed in place
    // without a copy, and anything else, such as several nodes, is joined into a string this set
    // owns.
    const xmlNode* child = a->children;
    if (!child) {
      e.text = std::string_view();
    } else if (!child->next && child->type == XML_TEXT_NODE) {
      e.text = child->content ? std::string_view(text(child->content)) : std::string_view();
    } else {
      owned_.push_front(JXCXMLAdditions::attributeText(element, e.name).value_or(""));
      e.text = owned_.front();
    }
    // A parsed element never has a name twice (libxml2 rejects it); in a tree
    // built by hand the first one is mapped and a later one held.
    entries_.push_back(e);
  }
}

// Copies names and values into owned_, so the set does not depend on the map afterwards. These
// entries have no planned property, and readPropertiesForClass() looks each one up.
MFAttributes::MFAttributes(const JXCAttributeMap& map) {
  entries_.reserve(map.size());
  for (const auto& [name, value] : map) {
    owned_.push_front(name);
    std::string_view n = owned_.front();
    owned_.push_front(value);
    entries_.push_back(Entry{n, owned_.front(), true});
  }
}

// Linear search that passes over entries already taken. Removal only clears `present`, so the
// positions and the views of the other entries do not change.
const MFAttributes::Entry* MFAttributes::lookup(std::string_view name) const {
  for (const auto& e : entries_)
    if (e.present && e.name == name) return &e;
  return nullptr;
}

MFAttributes::Entry* MFAttributes::lookup(std::string_view name) {
  for (auto& e : entries_)
    if (e.present && e.name == name) return &e;
  return nullptr;
}

std::optional<std::string_view> MFAttributes::find(std::string_view name) const {
  const Entry* e = lookup(name);
  if (!e) return std::nullopt;
  return e->text;
}

// Returns a copy, unlike find(), so the result may outlive both the set and the element.
std::optional<std::string> MFAttributes::take(std::string_view name) {
  Entry* e = lookup(name);
  if (!e) return std::nullopt;
  e->present = false;
  return std::string(e->text);
}

bool MFAttributes::remove(std::string_view name) {
  Entry* e = lookup(name);
  if (!e) return false;
  e->present = false;
  return true;
}

JXCAttributeMap MFAttributes::remaining() const {
  JXCAttributeMap map;
  forEach([&](std::string_view name, std::string_view value) { map.set(std::string(name), std::string(value)); });
  return map;
}

// --- Conversions ---------------------------------------------------------------

namespace mf {

// Finds the end of the numeric prefix by hand, then lets from_chars convert just that range. For "
// -12.5e1kg" the range is "12.5e1", giving 125, and the sign is applied last to return -125.
double leadingDouble(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  // The sign is consumed here because from_chars does not accept a leading '+'.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  size_t start = i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Without a digit on either side of the point, as in "", "-" or ".", the result is 0.
  if (digits == 0) return 0;
  // The exponent counts only if a digit follows it. In "3em" the scan stays before the 'e' and the
  // value is 3.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && s[j] >= '0' && s[j] <= '9') {
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      i = j;
    }
  }
  double value = 0;
  auto result = std::from_chars(s.data() + start, s.data() + i, value);
  if (result.ec == std::errc::result_out_of_range) {
    // Underflow gives 0, overflow the largest magnitude.
    bool tiny = false;
    for (size_t k = start; k < i && s[k] != 'e' && s[k] != 'E'; ++k)
      if (s[k] >= '1' && s[k] <= '9') break;
      else if (k + 1 == i) tiny = true;
    value = tiny ? 0 : std::numeric_limits<double>::infinity();
    size_t e = s.find_first_of("eE", start);
    if (e != std::string_view::npos && e < i && e + 1 < i && s[e + 1] == '-') value = 0;
  } else if (result.ec != std::errc()) {
    value = 0;
  }
  return negative ? -value : value;
}

// Only the exact text "1" is true; "true", "01" and an empty text all store false. No text is
// refused.
bool parseText(std::string_view text, bool* out) {
  *out = text == "1";
  return true;
}

bool parseText(std::string_view text, std::int32_t* out) {
  *out = static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(text));
  return true;
}

bool parseText(std::string_view text, float* out) {
  *out = static_cast<float>(leadingDouble(text));
  return true;
}

// The one conversion here that can refuse a text, which makes the whole element's read fail.
// "12.7" stores 12 and "+5" stores 5, while "", "-1", "12x" and 18446744073709551616 (one above
// the maximum) are refused.
bool parseText(std::string_view text, std::uint64_t* out) {
  // The whole text must be a non-negative decimal number; a fraction is cut.
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  size_t end = i;
  if (end == start) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  }
  // Leftover characters mean the text is not a plain number.
  if (i != text.size()) return false;
  std::uint64_t value = 0;
  // Converts the integer digits only, from after the '+' to before the point. The error left to
  // catch is a value too large for 64 bits.
  auto result = std::from_chars(text.data() + start, text.data() + end, value);
  if (result.ec != std::errc()) return false;
  *out = value;
  return true;
}

bool parseText(std::string_view text, MFString* out) {
  *out = std::string(text);
  return true;
}

bool parseText(std::string_view text, MFDate* out) {
  *out = platform::Date(leadingDouble(text));
  return true;
}

// False is not written at all, so a read "0" does not come back as an attribute. The return value
// tells the caller whether there is anything to write.
bool formatText(bool value, std::string* out) {
  if (!value) return false;
  *out = "1";
  return true;
}

// -1 is the unset value, so it is left out, while 0 is written as "0".
bool formatText(std::int32_t value, std::string* out) {
  if (value == -1) return false;
  *out = std::to_string(value);
  return true;
}

bool formatText(float value, std::string* out) {
  if (value == -1.0f) return false;
  char buffer[64];
  // Fixed notation with six decimals, independent of the locale: 0.5 becomes "0.500000". The
  // largest float has 39 digits before the point, so 64 characters are enough.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::fixed, 6);
  if (result.ec != std::errc()) {
    *out = std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    return true;
  }
  out->assign(buffer, result.ptr);
  return true;
}

// Here 0 is the unset value, so a stored 0 is not written.
bool formatText(std::uint64_t value, std::string* out) {
  if (value == 0) return false;
  *out = std::to_string(value);
  return true;
}

// An unset text is left out, but an empty one is written as an empty attribute.
bool formatText(const MFString& value, std::string* out) {
  if (!value) return false;
  *out = *value;
  return true;
}

bool formatText(const MFDate& value, std::string* out) {
  if (!value) return false;
  // Whole seconds only, cut toward zero: 12.9 becomes 12 and -1.5 becomes -1.
  double seconds = std::trunc(value->timeIntervalSince1970());
  // Converting a double that does not fit into a long long is undefined. The negated test also
  // catches NaN, for which both comparisons are false, and writes 0 for it.
  if (!(seconds > -9.2e18 && seconds < 9.2e18)) seconds = 0;
  *out = std::to_string(static_cast<long long>(seconds));
  return true;
}

}  // namespace mf

// --- JXCModelFoundation ------------------------------------------------------------

MFText JXCModelFoundation::makeText(std::string_view text) {
  if (char* place = textArena_.allocate(MFText::arenaSize(text.size()))) return MFText::placed(place, text);
  return MFText::owned(text);
}

JXCModelFoundation::JXCModelFoundation() = default;
JXCModelFoundation::~JXCModelFoundation() = default;

// Root of the chain: the null superclass ends each upward walk, and as it declares no model,
// planFor() passes over it.
const JXCClass& JXCModelFoundation::staticClass() {
  static const JXCClass* cls =
      new JXCClass("JXCModelFoundation", nullptr, false, &JXCModelFoundation::declareProperties,
                   JXCClass::allocatorFor<JXCModelFoundation>(), &JXCModelFoundation::validTags);
  return *cls;
}

const platform::KeyTable* JXCModelFoundation::staticKeyTable() {
  static const platform::KeyTable* table = new platform::KeyTable(nullptr);
  return table;
}

std::string JXCModelFoundation::className() const { return modelClass().name(); }

std::span<const std::string_view> JXCModelFoundation::validTags() {
  static constexpr std::string_view kTags[] = {"Object"};
  return kTags;
}

// Expects modelLock() to be held. Locked callers such as planFor() must use this form, since
// isModel() would lock the same mutex again.
bool JXCModelFoundation::isModelLocked(const JXCClass& cls) {
  auto& map = caches().isModel;
  auto it = map.find(cls.name());
  if (it != map.end()) return it->second;
  map.emplace(cls.name(), cls.declaresModel_);
  return cls.declaresModel_;
}

bool JXCModelFoundation::isModel(const JXCClass& cls) {
  std::lock_guard<std::mutex> lock(modelLock());
  return isModelLocked(cls);
}

// Expects modelLock() to be held. The class's declareProperties runs under that lock on first use,
// so it must not call isModel(), infoForClass() or anything that needs a plan not yet built.
const MFPropertyTable& JXCModelFoundation::infoForClassLocked(const JXCClass& cls) {
  auto& tables = caches().tables;
  auto it = tables.find(cls.name());
  if (it != tables.end()) return *it->second;
  MFTableBuilder builder;
  // A class that does not declare the model protocol maps nothing of its own.
  if (cls.declaresModel_ && cls.declareProperties_) cls.declareProperties_(builder);
  auto table = std::make_unique<MFPropertyTable>(std::move(builder.table_));
  return *tables.emplace(cls.name(), std::move(table)).first->second;
}

const MFPropertyTable& JXCModelFoundation::infoForClass(const JXCClass& cls) {
  std::lock_guard<std::mutex> lock(modelLock());
  return infoForClassLocked(cls);
}

// Double-checked: once the plan is published, readers take no lock. The acquire load pairs with
// the release store below, so a thread that sees the pointer also sees the finished plan.
const MFClassPlan& JXCModelFoundation::planFor(const JXCClass& cls) {
  if (const MFClassPlan* plan = cls.plan_.load(std::memory_order_acquire)) return *plan;
  std::lock_guard<std::mutex> lock(modelLock());
  // Another thread may have built the plan while this one waited. Relaxed is enough here because
  // the mutex already orders the two.
  if (const MFClassPlan* plan = cls.plan_.load(std::memory_order_relaxed)) return *plan;
  auto* plan = new MFClassPlan;  // lives as long as its class
  // From the class up to the root of the chain; only model classes map.
  for (const JXCClass* c = &cls; c; c = c->superclass()) {
    if (!isModelLocked(*c)) continue;
    for (const MFProperty& p : infoForClassLocked(*c).properties()) {
      plan->ordered.push_back(&p);
      // emplace leaves an existing key alone, so a subclass's mapping of an attribute shadows its
      // superclass's.
      plan->byAttribute.emplace(p.attributeName(), &p);  // the first in walk order wins
    }
  }
  // Must come after the plan is complete, as other threads use it without the lock from here on.
  cls.plan_.store(plan, std::memory_order_release);
  return *plan;
}

// Adds only the class's own properties; those of superclasses are reached through the parent
// table. isModel() and infoForClass() each take the model lock, so it must not be held here.
const platform::KeyTable* JXCModelFoundation::buildKeyTable(const JXCClass& cls, const platform::KeyTable* parent,
                                                             void (*registerKeys)(platform::KeyTable&)) {
  auto* table = new platform::KeyTable(parent);  // lives as long as its class
  if (isModel(cls)) {
    for (const MFProperty& p : infoForClass(cls).properties()) {
      // V entries have no accessor functions, so they are not registered here.
      if (!p.getValue) continue;
      int tag = static_cast<int>(p.type);
      table->add(p.name, p.getValue, p.setValue, tag);
      // A second key for the same property: with getter titleSort and setter setSortTitle, both
      // "sortTitle" and "titleSort" reach it.
      if (p.getter != p.name) table->add(p.getter, p.getValue, p.setValue, tag);
    }
  }
  if (registerKeys) registerKeys(*table);
  return table;
}

// *readFailed is only ever set to true, so the caller starts it at false. A null result with the
// flag still false means the element was missing, its tag was not accepted or the class cannot be
// instantiated.
Ref<JXCModelFoundation> JXCModelFoundation::withXMLElement(const JXCClass& cls, xmlNode* element,
                                                            bool* readFailed) {
  if (!element || element->type != XML_ELEMENT_NODE) return nullptr;
  std::string_view name = JXCXMLAdditions::name(element);
  if (!cls.acceptsTag(name)) {
    platform::Array tags;
    for (std::string_view t : cls.validTags()) tags.emplace_back(t);
    JXCLOG("Tag %@ not in valid tag array %@ for class %@", name, platform::Value(std::move(tags)), cls.name());
    return nullptr;
  }
  // The text bytes are counted before the object exists so that both can share one heap block.
  Ref<JXCModelFoundation> object = cls.allocate(textBytesFor(planFor(cls), element));
  if (!object) return nullptr;
  // Set before parsing, so that parseXMLElement overrides can already ask for tag().
  object->setTag(std::string(name));
  object->parseXMLElement(element);
  if (object->readFailed()) {
    if (readFailed) *readFailed = true;
    return nullptr;
  }
  return object;
}

std::string JXCModelFoundation::defaultTag() const { return std::string(modelClass().defaultTag()); }

std::string JXCModelFoundation::tag() const {
  {
    // The inner scope releases the lock before defaultTag() runs; only the copy of assignedTag_
    // needs it.
    std::lock_guard<std::mutex> lock(attributeMutex_);
    if (assignedTag_) return *assignedTag_;
  }
  return defaultTag();
}

void JXCModelFoundation::setTag(MFString tag) {
  std::lock_guard<std::mutex> lock(attributeMutex_);
  assignedTag_ = std::move(tag);
}

MFString JXCModelFoundation::assignedTag() const {
  std::lock_guard<std::mutex> lock(attributeMutex_);
  return assignedTag_;
}

// Must count no less than parseXMLElement(), or the block made with the object is too small and a
// second one is allocated. With an 8-byte size_t, an unmapped key="42" needs 16 bytes for the name
// and 16 for the text, 32 in all; a mapped integer needs none.
std::size_t JXCModelFoundation::textBytesFor(const MFClassPlan& plan, const xmlNode* element) {
  // As parseXMLElement counts them, from the element itself.
  std::size_t bytes = 0;
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    std::string_view name = text(a->name);
    std::size_t nameLength = name.size();
    bool prefixed = a->ns && a->ns->prefix;
    if (prefixed) nameLength += std::strlen(text(a->ns->prefix)) + 1;
    const MFProperty* property = nullptr;
    // A prefixed attribute is counted as unmapped, name included. Should a property map its full
    // name, the count is merely larger than needed.
    if (!prefixed) {
      auto it = plan.byAttribute.find(name);
      if (it != plan.byAttribute.end()) property = it->second;
    }
    if (property && property->type != MFPropertyType::string) continue;
    std::size_t textLength = 0;
    const xmlNode* child = a->children;
    if (child && !child->next && child->type == XML_TEXT_NODE) {
      if (child->content) textLength = std::strlen(text(child->content));
    } else if (child) {
      // A total of 0 makes the allocator create the object without a text block, and
      // parseXMLElement() then reserves one itself.
      return 0;  // assembled texts: counted by parseXMLElement
    }
    bytes += MFText::arenaSize(textLength);
    if (!property) bytes += MFText::arenaSize(nameLength);
  }
  return bytes;
}

void JXCModelFoundation::parseXMLElement(xmlNode* element) {
  // Cleared first, so that an object read a second time does not carry over an earlier failure.
  readFailed_.store(false, std::memory_order_release);
  MFAttributes attributes(element);
  // One block for every text the element leaves here: the values of text
  // properties, and name and value of what no property maps (held, or
  // taken by a subclass).
  const MFClassPlan& plan = planFor(modelClass());
  // Records which plan the entries' property pointers belong to, letting readPropertiesForClass()
  // skip a second lookup.
  attributes.plannedFor_ = &plan;
  std::size_t bytes = 0;
  for (auto& entry : attributes.entries_) {
    auto it = plan.byAttribute.find(entry.name);
    if (it == plan.byAttribute.end()) {
      bytes += MFText::arenaSize(entry.name.size()) + MFText::arenaSize(entry.text.size());
    } else {
      entry.property = it->second;
      if (it->second->type == MFPropertyType::string) bytes += MFText::arenaSize(entry.text.size());
    }
  }
  {
    std::lock_guard<std::mutex> lock(attributeMutex_);
    // The lock is held only for the reservation. parseAttributes() must run without it, since text
    // and date slots and setters lock the same mutex.
    textArena_.reserve(bytes);
  }
  parseAttributes(attributes);
  // From here the lock is held to the end, which makeText() requires.
  std::lock_guard<std::mutex> lock(attributeMutex_);
  std::size_t left = 0;
  attributes.forEach([&](std::string_view, std::string_view) { ++left; });
  extraData_.reserve(extraData_.size() + left);
  // What nobody took is merged by name: reading another element into the object replaces the texts
  // of names already held and keeps the other entries.
  attributes.forEach([&](std::string_view name, std::string_view value) {
    for (auto& e : extraData_) {
      if (e.name.view() == name) {
        e.text = makeText(value);
        return;
      }
    }
    extraData_.push_back(ExtraEntry{makeText(name), makeText(value)});
  });
}

// Passing modelClass() covers the whole chain in one call, so an override that calls the base must
// not walk its superclasses again.
void JXCModelFoundation::parseAttributes(MFAttributes& attributes) {
  if (!readPropertiesForClass(modelClass(), attributes)) markReadFailed();
}

// Properties go in before the held attributes. As addAttribute() keeps the first of a name, a
// property's value wins over an extraData entry of the same name.
JXCXMLNodePtr JXCModelFoundation::serialize() const {
  JXCXMLNodePtr element = JXCXMLAdditions::elementWithName(tag());
  if (!element) return element;
  writePropertiesForClass(modelClass(), element.get());
  JXCAttributeMap extra = extraData();
  for (const auto& [name, value] : extra) addAttribute(element.get(), name, value);
  return element;
}

platform::Bytes JXCModelFoundation::XMLData() const {
  if (modelClass().streamsXML()) {
    JXCXMLWriter writer;
    writeXML(writer);
    // A writer fails when some child cannot stream. Its partial output is then dropped and the
    // whole document is built again through serialize().
    if (!writer.failed()) return writer.finish();
  }
  return JXCXMLDocument::dataWithRootElement(serialize());
}

void JXCModelFoundation::writeXML(JXCXMLWriter& writer) const {
  writer.startElement(writtenTag());
  writeXMLAttributes(writer);
  writeXMLChildren(writer);
  writer.endElement();
}

// One string is reused for all values, and it is only read after write() has returned true.
void JXCModelFoundation::writeXMLAttributes(JXCXMLWriter& writer) const {
  std::string value;
  for (const MFProperty* p : planFor(modelClass()).ordered)
    if (p->write(*this, &value)) writer.attribute(p->attributeName(), value);
  // Taken only after the property loop, because write() locks this same mutex for texts and dates.
  std::lock_guard<std::mutex> lock(attributeMutex_);
  for (const auto& e : extraData_) writer.attribute(e.name.view(), e.text.view());
}

// A null child writes nothing. A child that cannot stream fails the entire writer, which sends
// XMLData() to the tree instead.
void JXCModelFoundation::writeChildXML(JXCXMLWriter& writer, const JXCModelFoundation* child) {
  if (!child) return;
  if (child->modelClass().streamsXML())
    child->writeXML(writer);
  else
    writer.fail();
}

JXCAttributeMap JXCModelFoundation::extraData() const {
  JXCAttributeMap map;
  std::lock_guard<std::mutex> lock(attributeMutex_);
  for (const auto& e : extraData_) map.set(std::string(e.name.view()), std::string(e.text.view()));
  return map;
}

// The entries are built in heap blocks of their own, outside the arena, so no lock is needed while
// copying.
void JXCModelFoundation::setExtraData(JXCAttributeMap extraData) {
  std::vector<ExtraEntry> entries;
  entries.reserve(extraData.size());
  for (const auto& [name, value] : extraData) entries.push_back(ExtraEntry{MFText::owned(name), MFText::owned(value)});
  std::lock_guard<std::mutex> lock(attributeMutex_);
  // The previous entries end up in the local vector, which is destroyed after the lock because it
  // was declared before it.
  std::swap(extraData_, entries);
}

// Resets integers and floats to -1 and leaves properties of the other kinds as they are.
void JXCModelFoundation::initPropertiesForClass(const JXCClass& cls) {
  for (const MFProperty* p : planFor(cls).ordered)
    if (p->type == MFPropertyType::integer || p->type == MFPropertyType::real) p->setUnset(*this);
}

bool JXCModelFoundation::readPropertiesForClass(const JXCClass& cls, MFAttributes& attributes) {
  // Equivalent to walking each model class's table from `cls` upwards and
  // taking each property's attribute: the plan names, for each attribute,
  // the first property of that walk that maps it.
  const MFClassPlan& plan = planFor(cls);
  // The property pointers in the entries are valid only for the plan they were filled from. A set
  // made from a map, or a call with another class, looks each name up instead.
  bool planned = attributes.plannedFor_ == &plan;
  for (auto& entry : attributes.entries_) {
    if (!entry.present) continue;
    const MFProperty* property = entry.property;
    if (!planned) {
      auto it = plan.byAttribute.find(entry.name);
      property = it == plan.byAttribute.end() ? nullptr : it->second;
    }
    if (!property) continue;
    // Stops at the first refused text. Properties read before it keep their new values, and the
    // refused entry remains in the set.
    if (!property->read(*this, entry.text)) return false;
    entry.present = false;
  }
  return true;
}

// Adds the properties from the class upwards, so a subclass's value for an attribute is kept when
// a superclass maps the same name.
void JXCModelFoundation::writePropertiesForClass(const JXCClass& cls, xmlNode* element) const {
  if (!element) return;
  std::string value;
  for (const MFProperty* p : planFor(cls).ordered)
    if (p->write(*this, &value)) addAttribute(element, p->attributeName(), value);
}
