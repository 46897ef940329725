// The attribute-mapping base of every object read from or written to server
// XML. A model class declares its XML attributes once, as one list of typed
// properties; the base reads an element's attributes into them, writes them
// back, and holds every attribute no property takes (`extraData`) so that an
// element read and written again loses nothing.
//
// Declaring an element type (the "Model twin" pattern): the model class lists
// only attributes, its subclass of the same name without "Model" adds
// children and behaviour.
//
//   // JXCExampleObject.h
//   #define JXCExampleObjectModel_ATTRIBUTES(A, V)  (one entry per line, joined by
//     A(MFString, title, setTitle, "title")         backslash continuations)
//     A(std::int32_t, index, setIndex, "index")
//     A(MFString, titleSort, setSortTitle, "titleSort")  // property sortTitle
//   class JXCExampleObjectModel : public JXCObject {
//     JXC_MODEL_CLASS(JXCExampleObjectModel, JXCObject, JXCExampleObjectModel_ATTRIBUTES)
//   };
//   class JXCExampleObject : public JXCExampleObjectModel {
//     JXC_CLASS(JXCExampleObject, JXCExampleObjectModel)
//    public:
//     static std::span<const std::string_view> validTags();  // optional
//     void parseXMLElement(xmlNode* element) override;         // optional
//   };
//   // JXCExampleObject.cpp
//   JXC_DEFINE_CLASS(JXCExampleObjectModel)
//   JXC_DEFINE_CLASS(JXCExampleObject)
//
// Each A(Type, getter, setter, "attribute") gives a virtual getter and setter
// (overridable, e.g. for fallbacks or side effects), atomic storage, and an
// entry of the class's property table. The property's name is the setter's
// without "set" (setSortTitle -> sortTitle); the getter bears the attribute's
// name where the two differ. The kind follows from the declared type: bool 1,
// int32_t 2, float 3, uint64_t 4, MFString 5, MFDate 6, any other type 0
// (consumed on reading, never written). V(Type, rawGetter, setter,
// "attribute") maps an attribute onto a property that a superclass already
// stores (read through the setter, written from the non-virtual raw getter).
//
// Every property is also registered in the class's platform::KeyTable under
// its name (and its getter's name when that differs), tagged with its
// MFPropertyType, so screens bind to model attributes by key path like to
// any other key.
//
// Reading and writing never go through overridden getters: what is written is
// what was read or set, not a value a subclass derives from elsewhere.
//
// Writing back streams: XMLData() has each object write its element straight
// into one buffer (writeXML and its hooks) instead of building a tree. A
// class that overrides serialize() writes the same through the hooks
// (writtenTag, writeXMLAttributes, writeXMLChildren); a class that overrides
// serialize() but none of the hooks has its documents written through
// serialize() as before (JXCClass::streamsXML(), found at compile time).
//
// Storage: every text an object holds (text properties and extraData) is one
// block; the texts read from an element share one block per object, made
// with the object itself when the element factory makes it, so a list of
// thousands of objects is made of few heap blocks.
//
// Threads: objects are read and written on any thread. Each accessor is
// atomic (scalars are std::atomic, texts and dates sit behind a per-object
// lock); nothing covers a sequence of accesses. The class tables are built
// once per class, under one process-wide lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <forward_list>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/JXCXMLAdditions.h"
#include "platform/Date.h"
#include "platform/KeyValue.h"
#include "platform/Object.h"
#include "platform/Value.h"

// The kind of a mapped property.
enum class MFPropertyType : std::int32_t {
  unmapped = 0,
  boolean = 1,
  integer = 2,
  real = 3,
  unsigned64 = 4,
  string = 5,
  date = 6,
};

using MFString = std::optional<std::string>;
using MFDate = std::optional<platform::Date>;

template <class T>
inline constexpr MFPropertyType MFKindOf = MFPropertyType::unmapped;
template <>
inline constexpr MFPropertyType MFKindOf<bool> = MFPropertyType::boolean;
template <>
inline constexpr MFPropertyType MFKindOf<std::int32_t> = MFPropertyType::integer;
template <>
inline constexpr MFPropertyType MFKindOf<float> = MFPropertyType::real;
template <>
inline constexpr MFPropertyType MFKindOf<std::uint64_t> = MFPropertyType::unsigned64;
template <>
inline constexpr MFPropertyType MFKindOf<MFString> = MFPropertyType::string;
template <>
inline constexpr MFPropertyType MFKindOf<MFDate> = MFPropertyType::date;

// What a new object holds: -1 (unset) for int and float, else the empty value.
template <class T>
constexpr T MFUnsetValue() {
  if constexpr (std::is_same_v<T, std::int32_t> || std::is_same_v<T, float>)
    return T(-1);
  else
    return T{};
}

class JXCModelFoundation;
class JXCXMLWriter;
class MFTableBuilder;
struct MFClassPlan;

// The class object of a model class: name, superclass, whether the class
// itself declares the model protocol, its property declaration, how to make
// an instance, and its valid tags. One per class, made on first use, never
// destroyed.
class JXCClass {
 public:
  // `textBytes`: room for the texts the object will read, made in the
  // object's own block (0: none).
  using Allocator = Ref<JXCModelFoundation> (*)(std::size_t textBytes);
  using TagList = std::span<const std::string_view>;

  JXCClass(const char* name, const JXCClass* superclass, bool declaresModel,
           void (*declareProperties)(MFTableBuilder&), Allocator allocate, TagList (*validTags)(),
           bool streamsXML = true);
  JXCClass(const JXCClass&) = delete;
  JXCClass& operator=(const JXCClass&) = delete;

  const char* name() const { return name_; }
  const JXCClass* superclass() const { return superclass_; }
  // True for the class itself and its subclasses.
  bool isSubclassOf(const JXCClass& other) const;
  TagList validTags() const { return validTags_(); }
  // Whether writeXML() writes what serialize() would: false when the class
  // or a superclass overrides serialize() without the writing hooks.
  bool streamsXML() const { return streamsXML_; }
  bool acceptsTag(std::string_view tag) const;
  std::string_view defaultTag() const;
  // A new object made by the class's plain constructor; null for a class
  // that cannot be made that way (abstract, or a shared instance).
  Ref<JXCModelFoundation> allocate(std::size_t textBytes = 0) const {
    return allocate_ ? allocate_(textBytes) : nullptr;
  }

  // The element classes of the system by class name ("JXCUserObject"); null
  // when there is none. The list is explicit (core/JXCElementClasses.cpp).
  static const JXCClass* named(std::string_view name);

  template <class T>
  static Allocator allocatorFor();

 private:
  friend class JXCModelFoundation;
  const char* name_;
  const JXCClass* superclass_;
  bool declaresModel_;
  void (*declareProperties_)(MFTableBuilder&);
  Allocator allocate_;
  TagList (*validTags_)();
  bool streamsXML_;
  mutable std::atomic<const MFClassPlan*> plan_{nullptr};
};

// One mapped property of a model class.
struct MFProperty {
  std::string name;                      // property name
  std::optional<std::string> attribute;  // XML attribute when it differs from the name
  MFPropertyType type = MFPropertyType::unmapped;
  std::string getter;                    // accessor name

  const std::string& attributeName() const { return attribute ? *attribute : name; }

  // The stored value, bypassing overridden accessors. `read` returns false
  // when the text cannot be stored (an unsigned 64-bit text that is not a
  // number); `write` returns false when the value is not written.
  bool (*read)(JXCModelFoundation& object, std::string_view text) = nullptr;
  bool (*write)(const JXCModelFoundation& object, std::string* text) = nullptr;
  void (*setUnset)(JXCModelFoundation& object) = nullptr;
  // Through the accessors, for key-value coding; empty for V entries.
  platform::KeyTable::Getter getValue;
  platform::KeyTable::Setter setValue;
};

// The properties one model class declares itself, in declaration order.
class MFPropertyTable {
 public:
  const std::vector<MFProperty>& properties() const { return properties_; }
  const MFProperty* find(std::string_view propertyName) const;
  bool empty() const { return properties_.empty(); }

 private:
  friend class MFTableBuilder;
  std::vector<MFProperty> properties_;
};

// The mutable attribute set of one element during reading: name -> text.
// Overrides of parseAttributes take the entries they convert, so that they
// are not held again in extraData.
class MFAttributes {
 public:
  MFAttributes() = default;
  // Every attribute of the element; the texts stay valid while it does.
  explicit MFAttributes(const xmlNode* element);
  explicit MFAttributes(const JXCAttributeMap& map);
  MFAttributes(const MFAttributes&) = delete;
  MFAttributes& operator=(const MFAttributes&) = delete;

  bool contains(std::string_view name) const { return lookup(name) != nullptr; }
  // The text of a present entry.
  std::optional<std::string_view> find(std::string_view name) const;
  // The text, removing the entry.
  std::optional<std::string> take(std::string_view name);
  bool remove(std::string_view name);
  // The entries left, in element order.
  JXCAttributeMap remaining() const;
  template <class F>
  void forEach(F&& f) const {
    for (const auto& e : entries_)
      if (e.present) f(e.name, e.text);
  }

 private:
  friend class JXCModelFoundation;
  struct Entry {
    std::string_view name;
    std::string_view text;
    bool present;
    const MFProperty* property = nullptr;  // in plannedFor_'s plan
  };
  // The entries of an element with up to kInline attributes sit in the
  // set itself: one element after another is read without a heap block.
  class Entries {
   public:
    Entries() : data_(inline_) {}
    Entries(const Entries&) = delete;
    Entries& operator=(const Entries&) = delete;
    ~Entries() {}
    void reserve(std::size_t n) {
      if (n <= capacity_) return;
      auto bigger = std::make_unique<Entry[]>(n);
      for (std::size_t i = 0; i < size_; ++i) bigger[i] = data_[i];
      heap_ = std::move(bigger);
      data_ = heap_.get();
      capacity_ = n;
    }
    void push_back(const Entry& e) {
      if (size_ == capacity_) reserve(capacity_ * 2);
      new (data_ + size_) Entry(e);
      ++size_;
    }
    Entry* begin() { return data_; }
    Entry* end() { return data_ + size_; }
    const Entry* begin() const { return data_; }
    const Entry* end() const { return data_ + size_; }

   private:
    static constexpr std::size_t kInline = 32;
    union {
      Entry inline_[kInline];
    };
    Entry* data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
    std::unique_ptr<Entry[]> heap_;
  };
  static_assert(std::is_trivially_copyable_v<Entry> && std::is_trivially_destructible_v<Entry>);
  const Entry* lookup(std::string_view name) const;
  Entry* lookup(std::string_view name);
  Entries entries_;
  std::forward_list<std::string> owned_;  // texts assembled for this set
  const MFClassPlan* plannedFor_ = nullptr;
};

template <class T, class = void>
struct MFIsAtomic : std::false_type {};
template <class T>
struct MFIsAtomic<T, std::enable_if_t<std::is_trivially_copyable_v<T>>>
    : std::bool_constant<std::atomic<T>::is_always_lock_free> {};
template <class T, bool Atomic = MFIsAtomic<T>::value>
class MFSlot;

// A text in one block: [length][bytes][NUL], either a heap block of its own
// or a piece of its object's text arena (not freed on its own).
class MFText {
 public:
  MFText() = default;
  MFText(const MFText&) = delete;
  MFText& operator=(const MFText&) = delete;
  MFText(MFText&& other) noexcept : bits_(std::exchange(other.bits_, 0)) {}
  MFText& operator=(MFText&& other) noexcept {
    if (this != &other) {
      release();
      bits_ = std::exchange(other.bits_, 0);
    }
    return *this;
  }
  ~MFText() { release(); }

  // The bytes a text of `length` takes in an arena.
  static std::size_t arenaSize(std::size_t length) {
    return (sizeof(std::size_t) + length + 1 + alignof(std::size_t) - 1) & ~(alignof(std::size_t) - 1);
  }
  static MFText owned(std::string_view text);
  // `place` has arenaSize(text.size()) bytes, aligned for a size_t.
  static MFText placed(char* place, std::string_view text);

  explicit operator bool() const { return bits_ != 0; }
  std::string_view view() const {
    const char* p = reinterpret_cast<const char*>(bits_ & ~std::uintptr_t(1));
    std::size_t length;
    std::memcpy(&length, p, sizeof length);
    return std::string_view(p + sizeof(std::size_t), length);
  }

 private:
  void release();
  char* releasePlace();
  std::uintptr_t bits_ = 0;  // bit 0: placed in an arena
};

// Blocks the texts of one object are placed in; freed with the object.
class MFTextArena {
 public:
  MFTextArena() = default;
  MFTextArena(const MFTextArena&) = delete;
  MFTextArena& operator=(const MFTextArena&) = delete;
  ~MFTextArena();
  // Starts a block of `bytes` for the allocations that follow.
  void reserve(std::size_t bytes);
  // The bytes adopt() needs for `bytes` of texts.
  static std::size_t blockSize(std::size_t bytes);
  // Takes `place` (blockSize(bytes) bytes, aligned for a pointer, owned by
  // someone else) as the current block.
  void adopt(char* place, std::size_t bytes);
  // Null when the current block has no room.
  char* allocate(std::size_t bytes);

 private:
  struct Block;
  Block* head_ = nullptr;
};

class JXCModelFoundation : public platform::Object {
 public:
  JXCModelFoundation();
  ~JXCModelFoundation() override;

  // Class identity.
  static const JXCClass& staticClass();
  virtual const JXCClass& modelClass() const { return staticClass(); }
  static const platform::KeyTable* staticKeyTable();
  const platform::KeyTable* keyTable() const override { return staticKeyTable(); }
  std::string className() const override;

  // Hooks a class may redeclare (looked up statically by JXC_DEFINE_CLASS).
  // The element names this class accepts; the base accepts "Object".
  static std::span<const std::string_view> validTags();
  static void declareProperties(MFTableBuilder&) {}
  // Further keys for key-value coding (not XML attributes).
  static void registerKeys(platform::KeyTable&) {}

  // Whether the class itself declares the model protocol (cached by name).
  static bool isModel(const JXCClass& cls);
  // The properties the class itself declares (cached by name; built once).
  static const MFPropertyTable& infoForClass(const JXCClass& cls);

  // initWithXMLElement: an object of `cls` read from the element, or null
  // when the element's name is not one of the class's valid tags (logged) or
  // reading failed (*readFailed is then set).
  static Ref<JXCModelFoundation> withXMLElement(const JXCClass& cls, xmlNode* element,
                                                bool* readFailed = nullptr);

  // The first of the class's valid tags.
  std::string defaultTag() const;
  // The assigned tag, else the default tag.
  std::string tag() const;
  void setTag(MFString tag);
  MFString assignedTag() const;

  // Reads the element's attributes (overrides call the base first, then
  // read the children they know).
  virtual void parseXMLElement(xmlNode* element);
  // Takes from the set the attributes the properties map (overrides call
  // the base first, then take their own entries).
  virtual void parseAttributes(MFAttributes& attributes);
  // A new element for the object (overrides call the base first, then add
  // attributes and children to the element it returns).
  virtual JXCXMLNodePtr serialize() const;
  // The object serialised as a whole XML document (streamed when the class
  // allows, else through serialize(); the same bytes either way).
  platform::Bytes XMLData() const;
  // Writes the object's element and its children (start tag, the hooks,
  // end tag).
  virtual void writeXML(JXCXMLWriter& writer) const;

  // The attributes held for writing back.
  JXCAttributeMap extraData() const;
  void setExtraData(JXCAttributeMap extraData);

  // The three walks of the class chain, each from `cls` upwards. A new
  // object is already in the state initPropertiesForClass gives.
  void initPropertiesForClass(const JXCClass& cls);
  // False when an attribute could not be stored (the walk stops there).
  bool readPropertiesForClass(const JXCClass& cls, MFAttributes& attributes);
  void writePropertiesForClass(const JXCClass& cls, xmlNode* element) const;

  // Reading the last element failed: an unsigned 64-bit attribute that is
  // not a number, here or in a child read with readChild(). Such an object
  // is not used; the element factory drops it with its log line.
  bool readFailed() const { return readFailed_.load(std::memory_order_acquire); }

 protected:
  void markReadFailed() { readFailed_.store(true, std::memory_order_release); }
  // A child object of class T read from `element`; a failed read of the
  // child fails this object's read too.
  template <class T>
  Ref<T> readChild(xmlNode* element) {
    bool failed = false;
    Ref<T> child = T::withXMLElement(element, &failed);
    if (failed) markReadFailed();
    return child;
  }
  // The writing hooks; overrides call the base first, like serialize().
  // The element name (the base: tag()).
  virtual std::string writtenTag() const { return tag(); }
  // The attributes: the properties, then extraData.
  virtual void writeXMLAttributes(JXCXMLWriter& writer) const;
  virtual void writeXMLChildren(JXCXMLWriter&) const {}
  // A child's element; a child that cannot stream fails the writer.
  static void writeChildXML(JXCXMLWriter& writer, const JXCModelFoundation* child);

  // Builds a class's key table: its model properties (when it declares the
  // model protocol), then what `registerKeys` adds.
  static const platform::KeyTable* buildKeyTable(const JXCClass& cls, const platform::KeyTable* parent,
                                                 void (*registerKeys)(platform::KeyTable&));

 public:
  // The lock of this object's text and date properties (see MFSlot).
  std::mutex& attributeMutex() const { return attributeMutex_; }

 private:
  // With the model lock held.
  static bool isModelLocked(const JXCClass& cls);
  static const MFPropertyTable& infoForClassLocked(const JXCClass& cls);
  static const MFClassPlan& planFor(const JXCClass& cls);

  template <class, bool>
  friend class MFSlot;
  friend class JXCClass;
  // A new object's text block, made with it (see JXCClass::allocatorFor).
  void adoptTextBlock(char* place, std::size_t bytes) {
    std::lock_guard<std::mutex> lock(attributeMutex_);
    textArena_.adopt(place, bytes);
  }
  // The bytes parseXMLElement places in the arena for the element.
  static std::size_t textBytesFor(const MFClassPlan& plan, const xmlNode* element);
  // With the attribute lock held: `text` in this object's arena when there
  // is room, else in a block of its own.
  MFText makeText(std::string_view text);

  mutable std::mutex attributeMutex_;
  MFString assignedTag_;
  MFTextArena textArena_;
  struct ExtraEntry {
    MFText name;
    MFText text;
  };
  std::vector<ExtraEntry> extraData_;
  std::atomic<bool> readFailed_{false};
};

// Makes an object and the block for its texts as one heap block: the
// control block and the object, then the texts.
template <class U>
class MFTrailingAllocator {
 public:
  using value_type = U;
  MFTrailingAllocator(std::size_t extra, char** trailing) : extra_(extra), trailing_(trailing) {}
  template <class V>
  MFTrailingAllocator(const MFTrailingAllocator<V>& other) : extra_(other.extra_), trailing_(other.trailing_) {}
  U* allocate(std::size_t n) {
    std::size_t head = (n * sizeof(U) + kAlign - 1) & ~(kAlign - 1);
    char* block = static_cast<char*>(::operator new(head + extra_));
    // Only the first allocation (the one the object lives in) has texts.
    if (trailing_) *trailing_ = block + head;
    trailing_ = nullptr;
    return reinterpret_cast<U*>(block);
  }
  void deallocate(U* p, std::size_t) noexcept { ::operator delete(static_cast<void*>(p)); }
  template <class V>
  bool operator==(const MFTrailingAllocator<V>& other) const {
    return extra_ == other.extra_;
  }

 private:
  template <class>
  friend class MFTrailingAllocator;
  static constexpr std::size_t kAlign = alignof(std::max_align_t);
  static_assert(alignof(U) <= kAlign, "over-aligned model objects are not made with their texts");
  std::size_t extra_;
  char** trailing_;
};

template <class T>
JXCClass::Allocator JXCClass::allocatorFor() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return [](std::size_t textBytes) {
      if (textBytes == 0) return Ref<JXCModelFoundation>(makeRef<T>());
      char* trailing = nullptr;
      std::size_t extra = MFTextArena::blockSize(textBytes);
      Ref<T> object = std::allocate_shared<T>(MFTrailingAllocator<T>(extra, &trailing));
      object->adoptTextBlock(trailing, textBytes);
      return Ref<JXCModelFoundation>(std::move(object));
    };
  } else {
    return nullptr;
  }
}

// Storage of one property: std::atomic where T allows it lock-free, else
// behind the owning object's attribute lock.
template <class T, bool Atomic>
class MFSlot {
 public:
  T load(const JXCModelFoundation&) const { return value_.load(std::memory_order_acquire); }
  void store(const JXCModelFoundation&, T value) { value_.store(value, std::memory_order_release); }

 private:
  std::atomic<T> value_{MFUnsetValue<T>()};
};

template <class T>
class MFSlot<T, false> {
 public:
  T load(const JXCModelFoundation& owner) const {
    std::lock_guard<std::mutex> lock(owner.attributeMutex());
    return value_;
  }
  void store(const JXCModelFoundation& owner, T value) {
    {
      std::lock_guard<std::mutex> lock(owner.attributeMutex());
      std::swap(value_, value);
    }
    // The old value is destroyed outside the lock.
  }

 private:
  T value_ = MFUnsetValue<T>();
};

// Texts take one pointer in the object: most attributes of a class are
// absent from a given element, and objects come by the thousand.
template <>
class MFSlot<MFString, false> {
 public:
  MFString load(const JXCModelFoundation& owner) const {
    std::lock_guard<std::mutex> lock(owner.attributeMutex());
    if (!value_) return std::nullopt;
    return std::string(value_.view());
  }
  void store(const JXCModelFoundation& owner, MFString value) {
    MFText next = value ? MFText::owned(*value) : MFText();
    std::lock_guard<std::mutex> lock(owner.attributeMutex());
    std::swap(value_, next);
  }
  // A text read from an element: placed in the object's arena.
  void storeRead(JXCModelFoundation& owner, std::string_view text) {
    MFText next;
    {
      std::lock_guard<std::mutex> lock(owner.attributeMutex());
      next = owner.makeText(text);
      std::swap(value_, next);
    }
  }
  // False when unset; else the text in *out, without a copy of its own.
  bool copyTo(const JXCModelFoundation& owner, std::string* out) const {
    std::lock_guard<std::mutex> lock(owner.attributeMutex());
    if (!value_) return false;
    out->assign(value_.view());
    return true;
  }

 private:
  MFText value_;
};

// Text and value conversions of the property kinds.
namespace mf {
bool parseText(std::string_view text, bool* out);
bool parseText(std::string_view text, std::int32_t* out);
bool parseText(std::string_view text, float* out);
bool parseText(std::string_view text, std::uint64_t* out);
bool parseText(std::string_view text, MFString* out);
bool parseText(std::string_view text, MFDate* out);
bool formatText(bool value, std::string* out);
bool formatText(std::int32_t value, std::string* out);
bool formatText(float value, std::string* out);
bool formatText(std::uint64_t value, std::string* out);
bool formatText(const MFString& value, std::string* out);
bool formatText(const MFDate& value, std::string* out);
// The leading decimal number of a text (fractions and an exponent allowed);
// 0 when it has none.
double leadingDouble(std::string_view text);

template <class T>
platform::Value toValue(const T& value) {
  if constexpr (std::is_same_v<T, MFDate>)
    return value ? platform::Value(*value) : platform::Value();
  else
    return platform::Value(value);
}

template <class T>
platform::KVStatus fromValue(const platform::Value& in, T* out) {
  using platform::KVStatus;
  if constexpr (std::is_same_v<T, MFDate>) {
    if (in.isNull()) {
      *out = std::nullopt;
    } else if (in.date()) {
      *out = *in.date();
    } else if (in.isNumber()) {
      *out = platform::Date(in.toDouble());
    } else {
      return KVStatus::wrongType;
    }
    return KVStatus::ok;
  } else {
    return platform::detail::assignFromValue(in, out);
  }
}
}  // namespace mf

template <class M>
struct MFMemberTraits;
template <class C, class T, bool A>
struct MFMemberTraits<MFSlot<T, A> C::*> {
  using Class = C;
  using Type = T;
};
template <class C, class T>
struct MFMemberTraits<T (C::*)() const> {
  using Class = C;
  using Type = std::remove_cvref_t<T>;
};

// Collects the entries of one class's property table.
class MFTableBuilder {
 public:
  template <auto Slot, auto Getter, auto Setter>
  void add(const char* getter, const char* setter, const char* attribute) {
    using C = typename MFMemberTraits<decltype(Slot)>::Class;
    using T = typename MFMemberTraits<decltype(Slot)>::Type;
    MFProperty& p = start(getter, setter, attribute, MFKindOf<T>);
    if constexpr (MFKindOf<T> == MFPropertyType::unmapped) {
      p.read = [](JXCModelFoundation&, std::string_view) { return true; };
      p.write = [](const JXCModelFoundation&, std::string*) { return false; };
    } else if constexpr (MFKindOf<T> == MFPropertyType::string) {
      p.read = [](JXCModelFoundation& o, std::string_view text) {
        (static_cast<C&>(o).*Slot).storeRead(o, text);
        return true;
      };
      p.write = [](const JXCModelFoundation& o, std::string* text) {
        return (static_cast<const C&>(o).*Slot).copyTo(o, text);
      };
    } else {
      p.read = [](JXCModelFoundation& o, std::string_view text) {
        T value = MFUnsetValue<T>();
        if (!mf::parseText(text, &value)) return false;
        (static_cast<C&>(o).*Slot).store(o, std::move(value));
        return true;
      };
      p.write = [](const JXCModelFoundation& o, std::string* text) {
        return mf::formatText((static_cast<const C&>(o).*Slot).load(o), text);
      };
    }
    p.setUnset = [](JXCModelFoundation& o) { (static_cast<C&>(o).*Slot).store(o, MFUnsetValue<T>()); };
    p.getValue = [](const platform::Object& o) { return mf::toValue((static_cast<const C&>(o).*Getter)()); };
    p.setValue = [](platform::Object& o, const platform::Value& v) {
      T value = MFUnsetValue<T>();
      platform::KVStatus status = mf::fromValue(v, &value);
      if (status == platform::KVStatus::ok) (static_cast<C&>(o).*Setter)(std::move(value));
      return status;
    };
  }

  template <auto RawGetter, auto Setter>
  void addVia(const char* getter, const char* setter, const char* attribute) {
    using C = typename MFMemberTraits<decltype(RawGetter)>::Class;
    using T = typename MFMemberTraits<decltype(RawGetter)>::Type;
    static_assert(MFKindOf<T> != MFPropertyType::unmapped, "V entries map a property of a mapped kind");
    MFProperty& p = start(getter, setter, attribute, MFKindOf<T>);
    p.read = [](JXCModelFoundation& o, std::string_view text) {
      T value = MFUnsetValue<T>();
      if (!mf::parseText(text, &value)) return false;
      (static_cast<C&>(o).*Setter)(std::move(value));
      return true;
    };
    p.write = [](const JXCModelFoundation& o, std::string* text) {
      return mf::formatText((static_cast<const C&>(o).*RawGetter)(), text);
    };
    p.setUnset = [](JXCModelFoundation& o) { (static_cast<C&>(o).*Setter)(MFUnsetValue<T>()); };
  }

 private:
  friend class JXCModelFoundation;
  MFProperty& start(const char* getter, const char* setter, const char* attribute, MFPropertyType type);
  MFPropertyTable table_;
};

// --- Declaration macros -----------------------------------------------------

// In the class body of every class of the model chain.
#define JXC_CLASS(Self, Super)                                                                   \
 public:                                                                                         \
  using SuperClass = Super;                                                                      \
  using SelfClass = Self;                                                                        \
  static const JXCClass& staticClass();                                                          \
  const JXCClass& modelClass() const override { return staticClass(); }                          \
  static const platform::KeyTable* staticKeyTable();                                             \
  const platform::KeyTable* keyTable() const override { return staticKeyTable(); }               \
  static Ref<Self> withXMLElement(xmlNode* element, bool* readFailed = nullptr) {                \
    return std::static_pointer_cast<Self>(                                                       \
        ::JXCModelFoundation::withXMLElement(staticClass(), element, readFailed));               \
  }                                                                                              \
                                                                                                 \
 public:

// In the class body of a model class, with its attribute list.
#define JXC_MODEL_CLASS(Self, Super, LIST)                                                       \
  JXC_CLASS(Self, Super)                                                                         \
  LIST(JXC_MF_ACCESSORS_, JXC_MF_NOTHING_)                                                       \
  static void declareProperties(MFTableBuilder& builder) {                                       \
    (void)builder;                                                                               \
    LIST(JXC_MF_DECLARE_, JXC_MF_DECLARE_VIA_)                                                   \
  }                                                                                              \
                                                                                                 \
 private:                                                                                        \
  LIST(JXC_MF_SLOT_, JXC_MF_NOTHING_)                                                            \
                                                                                                 \
 public:

#define JXC_MF_NOTHING_(Type, getter, setter, attribute)
#define JXC_MF_ACCESSORS_(Type, getter, setter, attribute)                 \
  virtual Type getter() const { return getter##Slot_.load(*this); }        \
  virtual void setter(Type value) { getter##Slot_.store(*this, std::move(value)); }
#define JXC_MF_SLOT_(Type, getter, setter, attribute) MFSlot<Type> getter##Slot_;
#define JXC_MF_DECLARE_(Type, getter, setter, attribute) \
  builder.add<&SelfClass::getter##Slot_, &SelfClass::getter, &SelfClass::setter>(#getter, #setter, attribute);
#define JXC_MF_DECLARE_VIA_(Type, getter, setter, attribute) \
  builder.addVia<&SelfClass::getter, &SelfClass::setter>(#getter, #setter, attribute);

// Whether SelfClass itself declares the const member function (an inherited one
// has the base's class in its type).
#define JXC_MF_DECLARES_(member, Result, Params) \
  std::is_same_v<decltype(&SelfClass::member), Result(SelfClass::*) Params const>

// In the .cpp of every class that uses JXC_CLASS or JXC_MODEL_CLASS.
#define JXC_DEFINE_CLASS(Self)                                                                   \
  const JXCClass& Self::staticClass() {                                                          \
    static const JXCClass* cls =                                                                 \
        new JXCClass(#Self, &SuperClass::staticClass(),                                          \
                     &Self::declareProperties != &SuperClass::declareProperties,                 \
                     &Self::declareProperties, JXCClass::allocatorFor<Self>(), &Self::validTags, \
                     SuperClass::staticClass().streamsXML() &&                                   \
                         (!JXC_MF_DECLARES_(serialize, JXCXMLNodePtr, ()) ||                     \
                          JXC_MF_DECLARES_(writeXML, void, (JXCXMLWriter&)) ||                   \
                          JXC_MF_DECLARES_(writtenTag, std::string, ()) ||                       \
                          JXC_MF_DECLARES_(writeXMLAttributes, void, (JXCXMLWriter&)) ||         \
                          JXC_MF_DECLARES_(writeXMLChildren, void, (JXCXMLWriter&))));           \
    return *cls;                                                                                 \
  }                                                                                              \
  const platform::KeyTable* Self::staticKeyTable() {                                             \
    static const platform::KeyTable* table = ::JXCModelFoundation::buildKeyTable(                \
        staticClass(), SuperClass::staticKeyTable(),                                             \
        &Self::registerKeys != &SuperClass::registerKeys ? &Self::registerKeys : nullptr);       \
    return table;                                                                                \
  }
