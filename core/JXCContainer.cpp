/*
 * Fetches a list document from a server, turns its XML into child objects and keeps them with the
 * indexes derived from them. load() builds the request, runs a loader on the calling thread and
 * gives the body to loadXMLData, which reads children while parsing and ends in placeChildren.
 * That sets next-page and search entries apart and passes the rest to storeChildren, which swaps
 * list and indexes under one lock. attributeMutex() guards the content and loadMutex_ the state of
 * a load. A generation counter tells whether the sort letters and settings indexes still fit the
 * children.
 */
#include "core/JXCContainer.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/JXCContainerItems.h"
#include "core/JXCErrorResponse.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCXMLDocument.h"
#include "servers/JXCServer.h"
#include "platform/Allocator.h"
#include "platform/Guarded.h"
#include "platform/Text.h"

JXC_DEFINE_CLASS(JXCContainerModel)
JXC_DEFINE_CLASS(JXCContainer)

namespace {
constexpr std::string_view kLibrarySectionsPath = "/library/sections";
constexpr std::string_view kTotalSizeHeader = "X-Zelk-Container-Total-Size";

using platform::text::istartsWith;

// The callback fetch is steered by the server, so it may only reach a web
// address: an http or https URL with a host.
bool isWebURL(std::string_view url) {
  std::size_t start;
  if (istartsWith(url, "http://"))
    start = 7;
  else if (istartsWith(url, "https://"))
    start = 8;
  else
    return false;
  std::string_view rest = url.substr(start);
  // Without a path, query or fragment this is npos, and the authority is all of the rest.
  std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return !authority.empty() && authority.front() != ':';
}

// The URL without a "user:password@" part: the server names the callback
// URL, and a credential in it would be sent (and logged) on its say-so.
std::string withoutUserInfo(std::string_view url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t start = scheme + 3;
  const std::size_t end = url.find_first_of("/?#", start);
  const std::string_view authority = url.substr(start, end == std::string_view::npos ? end : end - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, start));
  out.append(url.substr(start + at + 1));
  return out;
}

// The integer value of a header text: leading blanks, a sign, digits; 0 when
// there are none.
std::int32_t intValue(std::string_view text) {
  // strtoll needs a terminated text, which a string_view does not promise.
  std::string copy(text);
  errno = 0;
  long long value = std::strtoll(copy.c_str(), nullptr, 10);
  // Clamped rather than cut to 32 bits: "99999999999" gives 2147483647.
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

JXCContainer::JXCContainer() = default;

JXCContainer::JXCContainer(Ref<JXCServer> server, MFString path, Ref<JXCContainer> parent, MFString postURL,
                           MFString postHeaders) {
  assert(path && "Path must not be nil");
  // Where assert is compiled out, a missing path becomes an empty one, which load() later refuses
  // as an unknown state.
  if (!path) path = std::string();
  if (server) {
    if (auto base = server->urlString(); base && path->starts_with(*base)) path->erase(0, base->size());
  }
  JXCObject::setServer(std::move(server));
  JXCObject::setPath(std::move(path));
  parent_ = std::move(parent);
  postURL_ = std::move(postURL);
  postHeaders_ = std::move(postHeaders);
}

namespace {
// A list this long leaves enough freed memory behind to be worth handing back.
constexpr std::size_t kListWorthGivingBack = 5000;
}  // namespace

JXCContainer::~JXCContainer() {
  if (children_.size() < kListWorthGivingBack) return;
  // The children go first, so that what they held is free when the
  // allocator is asked to give it back.
  Children().swap(children_);
  platform::giveBackFreedMemorySoon();
}

std::span<const std::string_view> JXCContainer::validTags() {
  // Static because the returned span only points at the array and must stay valid after the call.
  static constexpr std::string_view kTags[] = {"MediaContainer", "ASContainer", "CloudSyncFileContainer"};
  return kTags;
}

void JXCContainer::registerKeys(platform::KeyTable& table) {
  // The cast is unchecked, so these entries may only be asked for objects that are containers.
  table.add("type", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCContainer&>(o).type());
  });
  table.add("childCount", [](const platform::Object& o) {
    return platform::Value(static_cast<const JXCContainer&>(o).childCount());
  });
}

Ref<JXCContainer> JXCContainer::containerWithTitle(std::string title) {
  auto container = makeRef<JXCContainer>();
  container->setTitles({std::move(title)});
  return container;
}

Ref<JXCContainer> JXCContainer::containerWithIdentifier(std::string identifier) {
  auto container = makeRef<JXCContainer>();
  container->setIdentifier(std::move(identifier));
  return container;
}

namespace {
platform::Guarded<JXCContainer::PlayerStateDocumentMaker>& playerStateDocumentMaker() {
  // Never freed, so it can still be asked for while the process shuts down.
  static auto* maker = new platform::Guarded<JXCContainer::PlayerStateDocumentMaker>();
  return *maker;
}
}  // namespace

Ref<JXCContainer> JXCContainer::withPlayerState(const JXCPlayerState& state) {
  // A copy is taken out of the guard, so the maker runs without the lock. With none set, the
  // result is an empty container.
  const auto maker = playerStateDocumentMaker().get();
  return maker ? maker(state) : makeRef<JXCContainer>();
}

void JXCContainer::setPlayerStateDocumentMaker(PlayerStateDocumentMaker maker) {
  playerStateDocumentMaker().set(std::move(maker));
}

// Reads a list's children as the parser finishes each one, so that the
// document never stands as a whole tree next to the objects made from it.
class JXCContainer::ChildReader final : public JXCXMLChildReader {
 public:
  ChildReader(const JXCContainer& list, std::size_t documentBytes) : list_(list), documentBytes_(documentBytes) {}

  bool streamChildrenOf(xmlNode* root) override {
    // Refusing here leaves the children to the parser's tree; streamed() stays false and
    // loadXMLData goes on with loadXMLElement, which is how a "Response" root gets handled.
    if (!list_.modelClass().acceptsTag(JXCXMLAdditions::name(root))) return false;
    childClass_ = list_.childClassForPath();
    // The list's own count, bounded by what the bytes can hold, makes the
    // list one block (see readChildren).
    if (auto size = JXCXMLAdditions::attributeText(root, "size")) {
      long long n = JXCXMLAdditions::leadingInteger(*size);
      // The count comes from the document and is not believed blindly. The shortest element,
      // "<a/>", takes 4 bytes, so 400 bytes that claim a million children reserve 400 / 4 + 1 =
      // 101 places. The reserve is only a start; the vector still grows if need be.
      if (n > 0) made_.reserve(static_cast<std::size_t>(std::min<long long>(n, documentBytes_ / 4 + 1)));
    }
    streamed_ = true;
    return true;
  }

  void readChild(xmlNode* child) override {
    // A given class is used for every child; without one, the choice is left to
    // objectForXMLElement. An element that yields no object is dropped. This has to match
    // readChildren, which does the same from a finished tree.
    Ref<JXCObject> object =
        childClass_ ? JXCObject::objectForXMLElement(child, *childClass_) : JXCObject::objectForXMLElement(child);
    if (object) made_.push_back(std::move(object));
  }

  bool streamed() const { return streamed_; }
  Children take() { return std::move(made_); }

 private:
  const JXCContainer& list_;
  std::size_t documentBytes_;
  const JXCClass* childClass_ = nullptr;
  bool streamed_ = false;
  Children made_;
};

bool JXCContainer::loadXMLData(std::string_view bytes) {
  // The children gather in the reader, not in the container, so a document that fails to parse
  // leaves the container's present children in place.
  ChildReader reader(*this, bytes.size());
  auto document = JXCXMLDocument::withData(bytes, reader);
  if (!document) return false;
  xmlNode* root = document->rootElement();
  if (!reader.streamed()) return loadXMLElement(root);
  // As loadXMLElement and parseXMLElement for a list, its children already read.
  setHasThumbs(false);
  setThumbsChecked(false);
  setTag(std::string(JXCXMLAdditions::name(root)));
  JXCContainerModel::parseXMLElement(root);
  // Placed only after the attributes have been parsed, the same order as in parseXMLElement.
  placeChildren(reader.take());
  return true;
}

bool JXCContainer::loadXMLData(const platform::Bytes& bytes) {
  return loadXMLData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Returns true for an error document as well: a "Response" root sets error() and leaves the
// children alone. False means that nothing was taken from the element.
bool JXCContainer::loadXMLElement(xmlNode* root) {
  if (!JXCXMLAdditions::isElement(root)) return false;
  std::string_view name = JXCXMLAdditions::name(root);
  if (modelClass().acceptsTag(name)) {
    // The thumbnail test belongs to the document it ran on.
    setHasThumbs(false);
    setThumbsChecked(false);
    setTag(std::string(name));
    parseXMLElement(root);
    return true;
  }
  if (name == "Response") {
    setError(JXCErrorResponse::withXMLElement(root));
    return true;
  }
  return false;
}

void JXCContainer::parseAttributes(MFAttributes& attributes) {
  JXCContainerModel::parseAttributes(attributes);
  std::vector<std::string> titles;
  // A title in use is taken out of the attributes, while an empty one is skipped and stays there.
  // A document without titles clears the earlier ones, since setTitles runs regardless.
  for (const char* name : {"title1", "title2"}) {
    auto text = attributes.find(name);
    if (text && !text->empty()) titles.push_back(*attributes.take(name));
  }
  setTitles(std::move(titles));
  // Has to be read before the attribute is removed on the next line.
  setType(JXCStringAdditions::containerTypeValue(attributes.find("viewGroup")));
  attributes.remove("viewGroup");
}

void JXCContainer::parseXMLElement(xmlNode* element) {
  JXCContainerModel::parseXMLElement(element);
  placeChildren(readChildren(element));
}

const JXCClass* JXCContainer::childClassForPath() const {
  // Null means that no class is prescribed and each element decides for itself. The path must
  // match exactly, so a longer one below the sections does not count.
  return path() == kLibrarySectionsPath ? JXCContainerItems::current()->librarySectionClass() : nullptr;
}

JXCContainer::Children JXCContainer::readChildren(xmlNode* element) {
  const JXCClass* childClass = childClassForPath();
  Children made;
  // One block for the list, however long: growing it would free blocks of
  // tens of KiB, each of which makes the allocator merge all its free lists.
  std::size_t elements = 0;
  // Blank text between the tags is a node too, so only elements are counted.
  for (xmlNode* child = element ? element->children : nullptr; child; child = child->next)
    if (JXCXMLAdditions::isElement(child)) ++elements;
  made.reserve(elements);
  for (xmlNode* child = element ? element->children : nullptr; child; child = child->next) {
    if (!JXCXMLAdditions::isElement(child)) continue;
    Ref<JXCObject> object =
        childClass ? JXCObject::objectForXMLElement(child, *childClass) : JXCObject::objectForXMLElement(child);
    if (object) made.push_back(std::move(object));
  }
  return made;
}

// Gives each child its server, lets the items helper sort it, and builds the key index, sort
// letters and settings indexes in the same pass. Next-page and search entries are kept apart from
// the children.
void JXCContainer::placeChildren(Children made) {
  // Null when no shared pointer owns the container.
  Ref<JXCContainer> self = std::static_pointer_cast<JXCContainer>(weak_from_this().lock());
  // Read once for all children; server() may have to go through the source or the parents to find
  // it.
  Ref<JXCServer> listServer = server();
  const MFString listPath = path();
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  std::map<std::string, std::int32_t, std::less<>> keys;
  std::vector<Ref<JXCDirectoryObject>> search;
  Ref<JXCNextPageObject> nextPage;
  // Read now, while each child is in the cache and no other thread has it.
  std::vector<const std::string*> letters;
  letters.reserve(made.size());
  std::vector<std::size_t> settings;
  // The children stay in the block they were read into, the entries taken
  // out closing up behind them.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < made.size(); ++i) {
    Ref<JXCObject> object = std::move(made[i]);
    // Set before placeChild, so the placement already sees a child with its server.
    object->setServer(listServer);
    JXCContainerItems::Placement placed = items->placeChild(object, self, listPath);
    if (placed.nextPage) {
      // If there are several next-page entries, the last one wins.
      nextPage = std::move(placed.nextPage);
      continue;
    }
    if (placed.search) {
      search.push_back(std::move(placed.search));
      continue;
    }
    // Positions count the kept children, not the elements read: in [A, next page, B], B has i = 2
    // but is stored at kept = 1, so its key maps to 1. When two children share a key, the later
    // one owns it.
    if (placed.key) keys.insert_or_assign(std::move(*placed.key), static_cast<std::int32_t>(kept));
    // Exactly one letter per kept child, as storeChildren compares the two sizes. The pointers are
    // borrowed, so the strings must outlive their use here.
    letters.push_back(items->sortLetterOf(*object));
    if (items->isSettingsEntry(*object)) settings.push_back(kept);
    made[kept++] = std::move(object);
  }
  // Cuts off the tail, which holds only moved-from, null references.
  made.resize(kept);
  {
    // The block ends before storeChildren, which locks the same non-recursive mutex itself.
    std::lock_guard<std::mutex> lock(attributeMutex());
    searchObjects_ = std::move(search);
    // Without a next-page entry the earlier one stays, whereas the search objects are replaced
    // every time.
    if (nextPage) nextPageObject_ = std::move(nextPage);
  }
  storeChildren(std::move(made), std::move(keys), std::move(settings), std::move(letters));
}

JXCXMLNodePtr JXCContainer::serialize() const {
  JXCXMLNodePtr element = JXCContainerModel::serialize();
  xmlNode* e = element.get();
  if (type() != JXCContainerType::none) {
    if (auto text = JXCStringAdditions::stringWithContainerType(type())) {
      JXCXMLAdditions::addAttributeWithName(e, "type", *text);
      JXCXMLAdditions::addAttributeWithName(e, "viewGroup", *text);
    }
  }
  std::vector<std::string> t = titles();
  // Only the last two titles are written: ["a", "b", "c"] gives title1 "b" and title2 "c".
  // writeXML follows the same rule, and the two must agree.
  if (t.size() == 1) {
    JXCXMLAdditions::addAttributeWithName(e, "title1", t[0]);
  } else if (t.size() >= 2) {
    JXCXMLAdditions::addAttributeWithName(e, "title1", t[t.size() - 2]);
    JXCXMLAdditions::addAttributeWithName(e, "title2", t[t.size() - 1]);
  }
  Children list = children();
  for (const auto& child : list) JXCXMLAdditions::addChild(e, child->serialize());
  JXCXMLAdditions::addAttributeWithName(e, "size", std::to_string(list.size()));
  return element;
}

void JXCContainer::writeXML(JXCXMLWriter& writer) const {
  // As serialize(): one snapshot of the children gives them and "size".
  writer.startElement(writtenTag());
  writeXMLAttributes(writer);
  if (type() != JXCContainerType::none) {
    if (auto text = JXCStringAdditions::stringWithContainerType(type())) {
      writer.attribute("type", *text);
      writer.attribute("viewGroup", *text);
    }
  }
  std::vector<std::string> t = titles();
  if (t.size() == 1) {
    writer.attribute("title1", t[0]);
  } else if (t.size() >= 2) {
    writer.attribute("title1", t[t.size() - 2]);
    writer.attribute("title2", t[t.size() - 1]);
  }
  Children list = children();
  // Written before any child, unlike in serialize(), because a streaming writer cannot go back to
  // the start tag once content has followed.
  writer.attribute("size", std::to_string(list.size()));
  writeXMLChildren(writer);
  for (const auto& child : list) writeChildXML(writer, child.get());
  writer.endElement();
}

// The container's own server wins, then that of its source, then the parent's answer, which climbs
// the chain the same way. source() and parent() return copies, so no lock of this container is
// held during those calls.
Ref<JXCServer> JXCContainer::server() const {
  if (Ref<JXCServer> own = JXCContainerModel::server()) return own;
  if (Ref<JXCDirectoryObject> s = source()) {
    if (Ref<JXCServer> fromSource = JXCContainerItems::current()->serverOf(s)) return fromSource;
  }
  Ref<JXCContainer> p = parent();
  return p ? p->server() : nullptr;
}

Ref<JXCDirectoryObject> JXCContainer::source() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return source_;
}

void JXCContainer::setSource(Ref<JXCDirectoryObject> source) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Swapping leaves the old value in the parameter, which is destroyed after the lock is released.
  // The other setters that swap rely on this too: a destructor running under the lock could call
  // back into the container.
  source_.swap(source);
}

Ref<JXCContainer> JXCContainer::parent() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return parent_;
}

void JXCContainer::setParent(Ref<JXCContainer> parent) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  parent_.swap(parent);
}

Ref<JXCRootObject> JXCContainer::root() const {
  Ref<JXCDirectoryObject> s;
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    if (root_) return root_;
    // Copied so that rootOf is asked with the lock already released.
    s = source_;
  }
  if (!s) return nullptr;
  return JXCContainerItems::current()->rootOf(s);
}

void JXCContainer::setRoot(Ref<JXCRootObject> root) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  root_.swap(root);
}

std::vector<std::string> JXCContainer::titles() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return titles_;
}

void JXCContainer::setTitles(std::vector<std::string> titles) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  titles_.swap(titles);
}

JXCContainer::Children JXCContainer::children() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // A snapshot: callers can walk it without the lock, and later changes to the list do not show in
  // it.
  return children_;
}

std::size_t JXCContainer::childCount() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return children_.size();
}

Ref<JXCObject> JXCContainer::childAt(std::size_t index) const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return index < children_.size() ? children_[index] : nullptr;
}

long JXCContainer::indexOfChild(const Ref<JXCObject>& child) const {
  if (!child) return -1;
  // Asked before locking, so the helper does not run with the mutex held.
  const MFString key = JXCContainerItems::current()->keyOf(*child);
  std::lock_guard<std::mutex> lock(attributeMutex());
  if (key) {
    auto it = indexesOfKeys_.find(*key);
    // The index is only a hint. Its entry is used when that place holds this very object; with a
    // shared key it may point to another child, and the linear search below then finds the right
    // one. Objects are compared by identity.
    if (it != indexesOfKeys_.end() && it->second >= 0 && static_cast<std::size_t>(it->second) < children_.size() &&
        children_[static_cast<std::size_t>(it->second)] == child)
      return it->second;
  }
  const auto at = std::find(children_.begin(), children_.end(), child);
  return at == children_.end() ? -1 : static_cast<long>(at - children_.begin());
}

std::vector<std::size_t> JXCContainer::indexesOfChildrenWhere(
    const std::function<bool(const JXCObject&)>& test) const {
  std::vector<std::size_t> found;
  // The test runs with the lock held, so it must not call methods of this container that lock,
  // such as childAt, or the thread would deadlock.
  std::lock_guard<std::mutex> lock(attributeMutex());
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i] && test(*children_[i])) found.push_back(i);
  return found;
}

JXCContainer::Children JXCContainer::childrenInRange(std::size_t location, std::size_t length) const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  if (location >= children_.size()) return {};
  const auto first = children_.begin() + static_cast<std::ptrdiff_t>(location);
  // Cut to what is there: with 10 children, location 8 and length 5 give the last 2. Subtracting
  // instead of adding location and length avoids overflow for a huge length.
  return Children(first, first + static_cast<std::ptrdiff_t>(std::min(length, children_.size() - location)));
}

void JXCContainer::storeChildren(Children children, std::map<std::string, std::int32_t, std::less<>> keys,
                                 std::vector<std::size_t> settings, std::vector<const std::string*> letters) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Letters are usable only if there is one for each child. A caller that passes none for a filled
  // list gets the mark ~0 below, which does not match the current generation, so sortLetters()
  // reports that it has none.
  const bool lettered = letters.size() == children.size();
  children_.swap(children);
  indexesOfKeys_.swap(keys);
  // Every change of the list raises the generation, and derived data is valid only while its own
  // stamp equals it.
  const std::uint64_t generation = childrenGeneration_.fetch_add(1, std::memory_order_acq_rel) + 1;
  sortLetters_.swap(letters);
  sortLettersGeneration_ = lettered ? generation : ~std::uint64_t(0);
  settingsEntries_.swap(settings);
  settingsEntriesGeneration_ = generation;
  // The old lists are released when the arguments go, outside the lock.
}

bool JXCContainer::sortLetters(std::vector<const std::string*>& letters) const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // False tells the caller to work the letters out itself; its vector is then left untouched.
  if (sortLettersGeneration_ != childrenGeneration_.load(std::memory_order_acquire) ||
      sortLetters_.size() != children_.size())
    return false;
  letters = sortLetters_;
  return true;
}

std::vector<std::size_t> JXCContainer::indexesOfSettingsEntries() const {
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The stored positions serve only while they belong to this generation. After a replacement in
  // place they are stale, and the scan below answers instead without storing its result.
  if (settingsEntriesGeneration_ == childrenGeneration_.load(std::memory_order_acquire)) return settingsEntries_;
  std::vector<std::size_t> found;
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (children_[i] && items->isSettingsEntry(*children_[i])) found.push_back(i);
  return found;
}

void JXCContainer::forgetSettingsEntries() {
  // Declared before the lock, so the old memory is freed after the unlock. forgetSortLetters does
  // likewise.
  std::vector<std::size_t> gone;
  std::lock_guard<std::mutex> lock(attributeMutex());
  settingsEntries_.swap(gone);
  // A stamp other than the current generation is what sends indexesOfSettingsEntries() back to
  // scanning; clearing the list alone would read as "no settings entries".
  settingsEntriesGeneration_ = ~std::uint64_t(0);
}

void JXCContainer::forgetSortLetters() {
  std::vector<const std::string*> gone;
  std::lock_guard<std::mutex> lock(attributeMutex());
  sortLetters_.swap(gone);
  sortLettersGeneration_ = ~std::uint64_t(0);
}

void JXCContainer::setChildren(Children children) {
  std::map<std::string, std::int32_t, std::less<>> keys;
  std::vector<std::size_t> settings;
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  for (std::size_t i = 0; i < children.size(); ++i) {
    // Null entries keep their place in the list but get no key or settings entry.
    if (!children[i]) continue;
    // Assignment lets the last of several children with the same key win, as in placeChildren.
    if (MFString key = items->keyOf(*children[i])) keys[*key] = static_cast<std::int32_t>(i);
    if (items->isSettingsEntry(*children[i])) settings.push_back(i);
  }
  storeChildren(std::move(children), std::move(keys), std::move(settings));
}

// Swaps the range in place when the key index can only gain entries by it; otherwise it rebuilds
// the list through setChildren. Filling 2 keyless places at location 4 with 2 new children takes
// the quick way, putting 3 there does not.
void JXCContainer::replaceChildrenInRange(std::size_t location, std::size_t length, const Children& replacement) {
  const Ref<JXCContainerItems> items = JXCContainerItems::current();
  std::vector<MFString> newKeys;
  newKeys.reserve(replacement.size());
  for (const auto& child : replacement) newKeys.push_back(child ? items->keyOf(*child) : std::nullopt);
  Children replaced;  // released outside the lock
  {
    std::lock_guard<std::mutex> lock(attributeMutex());
    // location is tested first, so that the subtraction cannot wrap below zero.
    bool inPlace = replacement.size() == length && location <= children_.size() &&
                   length <= children_.size() - location;
    for (std::size_t i = 0; inPlace && i < length; ++i) {
      const Ref<JXCObject>& old = children_[location + i];
      // An old child with a key would leave its index entry behind, and a new key already in the
      // index would need its owner settled again. Both cases go to the full rebuild.
      if (old && items->keyOf(*old)) inPlace = false;
      if (newKeys[i] && indexesOfKeys_.count(*newKeys[i])) inPlace = false;
    }
    if (inPlace) {
      replaced.reserve(length);
      for (std::size_t i = 0; i < length; ++i) {
        // The old children move to a vector declared before the lock, so they are released only
        // after the unlock, on the early return as well.
        replaced.push_back(std::exchange(children_[location + i], replacement[i]));
        if (newKeys[i]) indexesOfKeys_[*newKeys[i]] = static_cast<std::int32_t>(location + i);
      }
      // The letters and settings stamps are deliberately not raised along with it, which makes
      // both stale, as they describe the old children.
      childrenGeneration_.fetch_add(1, std::memory_order_acq_rel);  // other children now
      return;
    }
  }
  Children list = children();
  // Clamped, so a location past the end appends: with 5 children, location 9 becomes 5 and the
  // length 0.
  location = std::min(location, list.size());
  length = std::min(length, list.size() - location);
  auto first = list.begin() + static_cast<std::ptrdiff_t>(location);
  first = list.erase(first, first + static_cast<std::ptrdiff_t>(length));
  list.insert(first, replacement.begin(), replacement.end());
  setChildren(std::move(list));
}

void JXCContainer::addObject(const Ref<JXCObject>& object) {
  if (!object) return;
  // Unlike setChildren, this also adopts the child and gives it the container's server. Each call
  // copies the list and rebuilds the indexes, so adding many children one by one costs quadratic
  // time.
  JXCContainerItems::current()->adoptChild(object, std::static_pointer_cast<JXCContainer>(weak_from_this().lock()));
  object->setServer(server());
  Children list = children();
  list.push_back(object);
  setChildren(std::move(list));
}

std::int32_t JXCContainer::indexOfObjectWithKey(std::string_view key) const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  auto it = indexesOfKeys_.find(key);
  return it == indexesOfKeys_.end() ? kNotFound : it->second;
}

Ref<JXCErrorResponse> JXCContainer::error() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return error_;
}

void JXCContainer::setError(Ref<JXCErrorResponse> error) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  error_.swap(error);
}

Ref<JXCNextPageObject> JXCContainer::nextPageObject() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return nextPageObject_;
}

void JXCContainer::setNextPageObject(Ref<JXCNextPageObject> nextPage) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  nextPageObject_.swap(nextPage);
}

std::vector<Ref<JXCDirectoryObject>> JXCContainer::searchObjects() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return searchObjects_;
}

// ---- Loading

std::shared_ptr<const platform::Bytes> JXCContainer::load() {
  {
    std::lock_guard lock(loadMutex_);
    // A loader stays in loader_ after its load has ended, so a container that got as far as the
    // request does not load again, whatever the status. Attempts that stop before a list loader
    // exists leave it free to try again.
    if (status() == 200 || loader_ || loadInProgress_) {
      JXCLOG("Load operation already in progress - aborting");
      return nullptr;
    }
    loadInProgress_ = true;
    loadCancelled_ = false;
    unreachable_ = false;
  }
  // Ends the load on every return path below. It takes loadMutex_ itself, so load() must not hold
  // that lock when it returns.
  struct EndOfLoad {
    JXCContainer& container;
    ~EndOfLoad() {
      std::lock_guard lock(container.loadMutex_);
      container.loadInProgress_ = false;
      container.callbackLoader_ = nullptr;
    }
  } endOfLoad{*this};

  const Ref<JXCServer> listServer = server();
  const std::string listPath = path().value_or(std::string());
  if (!listServer) {
    JXCLOG("Container has no server assigned - aborting (path is \"%@\")", listPath);
    setStatus(0);
    return nullptr;
  }
  if (!listServer->currentConnection()) {
    JXCLOG("Server has no current connection - aborting.");
    setStatus(0);
    return nullptr;
  }

  std::optional<platform::URLRequest> request;
  // Paths on the server start with "/"; "../" is accepted only from servers that allow it, and a
  // full web address goes through URLRequestForURL. Anything else, the empty path included, is
  // refused without touching the status.
  if (listPath.starts_with("/") || (listServer->takesPathsOutsideAPIFolder() && listPath.starts_with("../"))) {
    request = listServer->URLRequestForPath(listPath);
  } else if (listPath.starts_with("http://") || listPath.starts_with("https://")) {
    request = listServer->URLRequestForURL(listPath);
  } else {
    JXCLOG("Container is in an unknown state - aborting");
    return nullptr;
  }
  if (JXCDataLoader::extraLogging()) {
    JXCLOG("URL request: %@ (%@ - %@)", request ? request->description() : std::string("(null)"), listServer,
           listServer->friendlyName());
  }
  if (!request) {
    unreachable_ = true;
    JXCLOG("URL was unreachable - aborting");
    return nullptr;
  }
  // Has to run before the loader is made, since it may turn the request into a POST with a body
  // and another URL.
  if (MFString callbackURL = postURL()) addCallbackContent(*request, *callbackURL);

  Ref<JXCDataLoaderDelegate> self;
  // Without a shared owner self stays null, and the loader has no delegate to report to.
  if (auto me = weak_from_this().lock()) self = std::static_pointer_cast<JXCContainer>(me);
  auto listLoader = makeRef<JXCDataLoader>(*request, self);
  // Adopted before it starts, so that cancel() finds either the loader itself or, earlier, sets
  // the flag that adoptLoader checks.
  adoptLoader(listLoader, false);
  listLoader->load();

  const bool completed = listLoader->loaded();
  std::int32_t code = listLoader->statusCode();
  // A 200 whose body never arrived in full (cancelled, connection lost) is
  // no loaded list.
  if (code == 200 && !completed) code = 0;
  setStatus(code);
  std::shared_ptr<const platform::Bytes> body = completed ? listLoader->data() : nullptr;
  if (!body) return nullptr;

  bool read = false;
  if (code == 200) {
    platform::HeaderFields headers = listLoader->responseHeaders();
    auto total = headers.find(kTotalSizeHeader);
    // Without the header the total is 0, so a value from elsewhere is not carried over.
    setTotalSize(total == headers.end() ? 0 : intValue(total->second));
    read = loadXMLData(*body);
  } else if (code == 500) {
    // A 500 body may be an error text or a list; both are accepted here.
    read = loadXMLData(*body);
  } else if (code >= 400) {
    // The server's own error text ("Response") comes with other error
    // statuses too (404); a list in such a body is not taken.
    auto document = JXCXMLDocument::withData(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    xmlNode* root = document ? document->rootElement() : nullptr;
    if (JXCXMLAdditions::isElement(root) && JXCXMLAdditions::name(root) == "Response") read = loadXMLElement(root);
  }
  // A body returned does not mean a list was loaded: a 404 with a "Response" document returns its
  // body too, with error() set. Null covers the rest, including a 200 whose document could not be
  // read.
  return read ? body : nullptr;
}

// Fetches the callback URL first and sends its answer on as the body of the list request. When
// that fetch fails or the address is refused, the request is left exactly as it came and load()
// goes on with it.
void JXCContainer::addCallbackContent(platform::URLRequest& request, const std::string& callbackURL) {
  const std::string fetchURL = withoutUserInfo(callbackURL);
  JXCLOG("Adding callback data for URL '%@' to request '%@'", fetchURL, request.description());
  const std::string encoded = JXCStringAdditions::URLEncodedString(callbackURL);

  Ref<JXCDataLoader> callbackLoader;
  if (isWebURL(fetchURL)) {
    platform::URLRequest callback(fetchURL);
    // Only the fields the server named: none of this client's cookies go to
    // the callback host (and no token, no credential: the request is ours).
    callback.setHTTPShouldHandleCookies(false);
    if (MFString fields = postHeaders()) {
      std::string_view rest = *fields;
      // Splits "name=value" pairs at '&' and keeps only pieces with exactly one '='. From
      // "A=1&B=x=y&C=%20z", A becomes "1", B is skipped and C becomes " z". Only the value is
      // decoded; a piece that fails to decode is skipped.
      while (true) {
        std::size_t amp = rest.find('&');
        std::string_view piece = rest.substr(0, amp);
        std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && piece.find('=', eq + 1) == std::string_view::npos) {
          if (auto value = JXCStringAdditions::percentDecodedUTF8String(piece.substr(eq + 1))) callback.setValue(*value, piece.substr(0, eq));
        }
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
      }
    }
    // No delegate, so the container's observers see only the progress of the list request.
    callbackLoader = makeRef<JXCDataLoader>(std::move(callback), nullptr);
    adoptLoader(callbackLoader, true);
    callbackLoader->load();
  }

  std::shared_ptr<const platform::Bytes> data = callbackLoader ? callbackLoader->data() : nullptr;
  // A cancel during the callback fetch ends up here too; the flag it left then stops the list
  // loader when that is adopted.
  if (!callbackLoader || !callbackLoader->loaded()) {
    JXCLOG("Failed to fetch data from '%@' to POST", JXCStringAdditions::URLEncodedString(fetchURL));
    return;
  }
  std::string body;
  // The body has the shape of an HTTP message: one "name: value" line per header, a blank line,
  // then the content as received.
  for (const auto& [name, value] : callbackLoader->responseHeaders())
    body += platform::format("%@: %@\r\n", name, value);
  body += "\r\n";
  if (data) body.append(reinterpret_cast<const char*>(data->data()), data->size());
  request.setHTTPMethod("POST");
  request.setHTTPBody(platform::Bytes(body.begin(), body.end()));

  std::string url = request.url();
  const std::string item = "postURL=" + encoded;
  // The item goes first in an existing query: "/a?b=1" becomes "/a?postURL=...&b=1", and "/a"
  // becomes "/a?postURL=...".
  std::size_t question = url.find('?');
  if (question == std::string::npos)
    url += "?" + item;
  else
    url.insert(question + 1, item + "&");
  request.setURL(std::move(url));
}

void JXCContainer::adoptLoader(const Ref<JXCDataLoader>& loader, bool callback) {
  // Storing the loader and testing the flag under one lock leaves no gap in which a cancel could
  // miss it.
  std::lock_guard lock(loadMutex_);
  (callback ? callbackLoader_ : loader_) = loader;
  // A cancel that came before this loader existed still stops it.
  if (loadCancelled_) loader->cancel();
}

void JXCContainer::cancel() {
  Ref<JXCDataLoader> listLoader, callbackLoader;
  {
    std::lock_guard lock(loadMutex_);
    if (!loader_ && !loadInProgress_) return;
    // The flag reaches loaders that do not exist yet, such as the list loader while the callback
    // is still being fetched. load() clears it when it starts.
    loadCancelled_ = true;
    listLoader = loader_;
    callbackLoader = callbackLoader_;
  }
  // Called on copies with the lock released, so a loader that ends at once does not meet
  // loadMutex_ held by this thread.
  if (callbackLoader) callbackLoader->cancel();
  if (listLoader) listLoader->cancel();
}

bool JXCContainer::loading() const {
  Ref<JXCDataLoader> l = loader();
  return l && l->running();
}

std::int32_t JXCContainer::percentLoaded() const {
  // Tested first, so a loaded list reports 100 whatever its loader says; without any loader the
  // answer is 0.
  if (loaded()) return 100;
  Ref<JXCDataLoader> l = loader();
  return l ? l->percentLoaded() : 0;
}

Ref<JXCDataLoader> JXCContainer::loader() const {
  std::lock_guard lock(loadMutex_);
  return loader_;
}

MFString JXCContainer::postURL() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return postURL_;
}

void JXCContainer::setPostURL(MFString postURL) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  postURL_.swap(postURL);
}

MFString JXCContainer::postHeaders() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return postHeaders_;
}

void JXCContainer::setPostHeaders(MFString postHeaders) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  postHeaders_.swap(postHeaders);
}

Ref<JXCDataLoaderDelegate> JXCContainer::delegate() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // Held weakly, so the container does not keep its delegate alive; once the delegate is gone this
  // returns null.
  return delegate_.lock();
}

void JXCContainer::setDelegate(const Ref<JXCDataLoaderDelegate>& delegate) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  delegate_ = delegate;
}

void JXCContainer::dataLoaderStartedLoading(JXCDataLoader& loader) {
  // The strong reference keeps the delegate alive for the length of the call, which is made
  // without the lock. The two methods below work the same way.
  if (auto d = delegate()) d->dataLoaderStartedLoading(loader);
}

void JXCContainer::dataLoaderStoppedLoading(JXCDataLoader& loader) {
  if (auto d = delegate()) d->dataLoaderStoppedLoading(loader);
}

void JXCContainer::dataLoaderProgressChanged(JXCDataLoader& loader) {
  if (auto d = delegate()) d->dataLoaderProgressChanged(loader);
}
