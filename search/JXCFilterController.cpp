/*
 * Holds what a library section shows (a static view, filter values, a sort and a type) and turns
 * it into a key with a query string, a readable name and entries in the user defaults. The
 * constructor restores the remembered key and type without any request; load() then fetches
 * filters, sorts and static views, in that order, and save() writes the selection back. Until
 * load() has finished, the remembered key stands in for the computed one. The fields are guarded
 * by mutex_ and the stored dictionaries by a lock shared by all controllers; where both are held,
 * the dictionaries' lock is taken first.
 */
#include "search/JXCFilterController.h"

#include <cassert>

#include "content/JXContentManager.h"
#include "core/JXCContainer.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/UIDevice.h"
#include "model/JXCDirectoryObject.h"
#include "model/JXCFilterObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "platform/FileManager.h"
#include "platform/Format.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"
#include "search/JXCFilterTypeObject.h"
#include "servers/JXCServer.h"
#include "sync/JXCSyncManager.h"

namespace {

// The view of the whole section: the only one that filters, sort and type apply to, and the
// fallback wherever no view is known.
constexpr std::string_view kAllKey = "all";
// Ascending order by this key counts as the default and is left out of the query and the name.
constexpr std::string_view kTitleSortKey = "titleSort";
// The key of the entry loadStatics() adds itself for synced content; it does not come from the
// server's listing.
constexpr std::string_view kSyncedKey = "synced";

// The five dictionaries, in the order they are written.
constexpr std::string_view kDefaultsKeys[] = {JXCSavedFilterValuesKey, JXCCachedDirectoryKeyAndQueryStrings,
                                              JXCSelectedFilterStatics, JXCSelectedSorts, JXCSelectedTypes};

// The class-wide lock of the five dictionaries.
std::recursive_mutex& defaultsMutex() {
  // Allocated once and never freed, so it stays usable while static objects are being destroyed at
  // exit.
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

// Gives each missing dictionary an empty value, once per process; dictionaries already stored keep
// their entries.
void prepareDefaults() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(defaultsMutex());
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    for (std::string_view key : kDefaultsKeys)
      if (!defaults.hasKey(key)) defaults.setObject(key, platform::Dictionary());
  });
}

// A missing dictionary reads as an empty one, so callers need no separate case for it.
platform::Dictionary defaultsDictionary(std::string_view key) {
  return platform::UserDefaults::standard().dictionaryForKey(key).value_or(platform::Dictionary());
}

// The section's entry of one dictionary; null when none. Call under the lock.
platform::Value rememberedEntry(std::string_view key, const std::optional<std::string>& section) {
  // A source without a unique key looks just like a section with nothing remembered, and the
  // callers fall back to their defaults.
  if (!section) return {};
  platform::Dictionary dictionary = defaultsDictionary(key);
  auto it = dictionary.find(*section);
  return it == dictionary.end() ? platform::Value() : it->second;
}

// A null value removes the section's entry instead of storing a null. Only the caller's copy
// changes; save() has to write it back.
void storeEntry(platform::Dictionary& dictionary, const std::string& section, platform::Value value) {
  if (value.isNull())
    dictionary.erase(section);
  else
    dictionary[section] = std::move(value);
}

// The filter's query value as it is meant (chosen keys joined by ","), so
// that the query text encodes it once.
std::optional<std::string> decodedQueryValue(const JXCFilterObject& filter) {
  // queryText() encodes every string value itself. Without the decoding here, a "%20" in the
  // filter's value would go out as "%2520".
  std::optional<std::string> value = filter.queryStringParameterValue();
  if (!value) return std::nullopt;
  // Text that cannot be decoded is used as it came.
  return JXCStringAdditions::percentDecodedString(*value).value_or(*value);
}

// An absent text equals nothing, not even an empty one.
bool sameText(const std::optional<std::string>& a, std::string_view b) { return a && *a == b; }

}  // namespace

JXCFilterControllerDelegate::~JXCFilterControllerDelegate() = default;

// Needs no server. Only library sections of artists or shows get a list of types to choose from;
// its first entry is the default type, which the section's query leaves unnamed.
JXCFilterController::JXCFilterController(Ref<JXCDirectoryObject> source) : source_(std::move(source)) {
  prepareDefaults();
  const JXCObjectType sourceType = source_ ? source_->type() : JXCObjectType::unknown;
  if (std::dynamic_pointer_cast<JXCLibrarySectionObject>(source_)) {
    auto type = [](std::string_view title, JXCObjectType value) {
      return JXCFilterTypeObject::filterTypeObjectWithTitle(platform::localizedString(title),
                                                             static_cast<std::int32_t>(value));
    };
    if (sourceType == JXCObjectType::artist)
      types_ = {type("Artists", JXCObjectType::artist), type("Albums", JXCObjectType::album)};
    else if (sourceType == JXCObjectType::show)
      types_ = {type("Shows", JXCObjectType::show), type("Episodes", JXCObjectType::episode)};
  }
  const std::optional<std::string> section = uniqueKey();
  std::lock_guard lock(defaultsMutex());
  platform::Value cached = rememberedEntry(JXCCachedDirectoryKeyAndQueryStrings, section);
  // With nothing remembered the key is "all", so a controller that was never loaded answers as
  // unfiltered.
  cachedKeyAndQueryString_ = cached.isString() ? cached.toString() : std::string(kAllKey);
  if (!types_.empty()) {
    // The type is remembered by its number, which is matched against the types offered now. A
    // number that matches none leaves the first type selected.
    platform::Value remembered = rememberedEntry(JXCSelectedTypes, section);
    if (remembered.isNumber())
      for (const auto& type : types_)
        if (type->value() == remembered.toInt()) {
          selectedType_ = type;
          break;
        }
    if (!selectedType_) selectedType_ = types_.front();
  } else if (sourceType == JXCObjectType::movie) {
    // Movies get a selected type while types_ stays empty: valuesForFilter() sends the type and
    // filterName() shows it, but typeArgument() and queryParameters() leave it out.
    selectedType_ = JXCFilterTypeObject::filterTypeObjectWithTitle(platform::localizedString("Movies"),
                                                                   static_cast<std::int32_t>(JXCObjectType::movie));
  }
}

JXCFilterController::~JXCFilterController() = default;

// Keys of listed views that loadStatics() leaves out while enhanced filtering is supported.
const std::vector<std::string>& JXCFilterController::secondaryStaticKeys() {
  static const auto* keys = new std::vector<std::string>{"decade", "firstCharacter", "albums", "unwatched"};
  return *keys;
}

// Objects that are not a JXCBaseObject have no key.
std::optional<std::string> JXCFilterController::keyOf(const platform::Object& object) {
  auto* item = dynamic_cast<const JXCBaseObject*>(&object);
  return item ? item->key() : std::nullopt;
}

// Names this section's entry in all five dictionaries. Without a source there is none, so nothing
// is remembered or stored.
std::optional<std::string> JXCFilterController::uniqueKey() const {
  return source_ ? source_->uniqueKey() : std::nullopt;
}

// The delegate is held weakly: the answer is null once nobody else holds it.
Ref<JXCFilterControllerDelegate> JXCFilterController::delegate() const {
  std::lock_guard lock(mutex_);
  return delegate_.lock();
}

void JXCFilterController::setDelegate(const Ref<JXCFilterControllerDelegate>& delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = delegate;
}

// ---- Loading the selection

bool JXCFilterController::load() {
  // Held for the whole load, so a second caller waits, then finds the work done and sends no
  // requests. mutex_ is taken only briefly inside, which keeps the getters usable while requests
  // run.
  std::lock_guard once(loadMutex_);
  if (loaded()) return true;
  // Filters come before the statics because loadStatics() compares the listing with them. A failed
  // request for filters or sorts leaves that list empty and loading goes on.
  if (supportsEnhancedFiltering()) {
    loadFilters();
    loadSorts();
  } else {
    // With types_ empty no type gets into the query, even though selectedType_ keeps its value.
    std::lock_guard lock(mutex_);
    filters_.clear();
    sorts_.clear();
    types_.clear();
  }
  loadStatics();
  std::lock_guard lock(mutex_);
  // Set last: from here on keyAndQueryString() computes the key from the selection instead of
  // answering the remembered one.
  loaded_ = true;
  return true;
}

bool JXCFilterController::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

// Fetches filters and sorts again, for instance after another type was selected; the static views
// stay. Filter values and the sort are restored from the user defaults, so choices not yet saved
// are replaced.
void JXCFilterController::reloadData() {
  loadFilters();
  loadSorts();
}

std::string JXCFilterController::sectionPathWithComponent(const std::string& component) const {
  std::string path = source_ ? source_->path().value_or("") : std::string();
  return platform::FileManager::appendingPathComponent(path, component);
}

// `ok` tells a failed load from a list that is really empty, since both return no children. It is
// false without a source or server, too.
JXCFilterController::Children JXCFilterController::loadChildren(const std::string& path, bool* ok) const {
  *ok = false;
  Ref<JXCServer> server = source_ ? source_->server() : nullptr;
  if (!server) return {};
  auto container = makeRef<JXCContainer>(server, path);
  container->load();
  if (!container->loaded()) return {};
  *ok = true;
  return container->children();
}

void JXCFilterController::loadFilters() {
  std::string component = "filters";
  // Only a type other than the first is named, as in "filters?type=N"; the plain path stands for
  // the section's default type.
  if (std::optional<std::string> argument = typeArgument()) component += "?" + *argument;
  bool ok = false;
  Filters filters;
  for (const auto& child : loadChildren(sectionPathWithComponent(component), &ok))
    if (auto filter = std::dynamic_pointer_cast<JXCFilterObject>(child)) filters.push_back(filter);
  platform::Value remembered;
  {
    // The lock covers only the lookup and is released before mutex_ is taken below.
    std::lock_guard lock(defaultsMutex());
    remembered = rememberedEntry(JXCSavedFilterValuesKey, uniqueKey());
  }
  // With no saved entry the filters keep the values they arrived with. With one, a filter it does
  // not name is cleared.
  if (const platform::Dictionary* values = remembered.dictionary()) {
    for (const auto& filter : filters) {
      std::optional<std::string> name = filter->filter();
      auto it = name ? values->find(*name) : values->end();
      // A copy of the value: the filter's choice is its own from here on.
      filter->setInternalValue(it == values->end() ? platform::Value() : it->second);
    }
  }
  // The list is built completely before it is swapped in, so readers see either the old filters or
  // the new ones with their values restored.
  std::lock_guard lock(mutex_);
  filters_ = std::move(filters);
}

void JXCFilterController::loadSorts() {
  bool ok = false;
  Directories sorts;
  for (const auto& child : loadChildren(sectionPathWithComponent("sorts"), &ok))
    if (auto sort = std::dynamic_pointer_cast<JXCDirectoryObject>(child)) sorts.push_back(sort);
  // After a failed request no sort is selected, so the query carries none. The direction is left
  // as it was.
  if (!ok) {
    std::lock_guard lock(mutex_);
    sorts_.clear();
    selectedSort_ = nullptr;
    return;
  }
  platform::Value remembered;
  {
    std::lock_guard lock(defaultsMutex());
    remembered = rememberedEntry(JXCSelectedSorts, uniqueKey());
  }
  const platform::Array* entry = remembered.array();
  // save() writes the entry as the sort's key followed by the ascending flag. Anything shorter is
  // ignored, which keeps the reads of both elements below in range.
  if (entry && entry->size() < 2) entry = nullptr;
  std::optional<std::size_t> index;
  if (entry)
    if (std::optional<std::string> key = (*entry)[0].toString()) index = indexOfObjectWithKey(*key, sorts);
  // The choice falls from the remembered sort to the one the server marks as default, then to the
  // first in the list.
  if (!index) {
    for (std::size_t i = 0; i < sorts.size() && !index; ++i)
      if (sorts[i]->attrDefault()) index = i;
    // Index 0 may not exist when the list is empty; the size check below then selects no sort.
    if (!index) index = 0;
  }
  std::lock_guard lock(mutex_);
  // Must come before the list is moved into sorts_, because it still reads from `sorts`.
  selectedSort_ = *index < sorts.size() ? sorts[*index] : nullptr;
  sortAscending_ = entry ? (*entry)[1].toBool(true) : true;
  sorts_ = std::move(sorts);
}

// Builds the list of views from the section's own listing, leaving out those the filters already
// cover, and restores the remembered view.
void JXCFilterController::loadStatics() {
  Ref<JXCServer> server = source_ ? source_->server() : nullptr;
  const std::string path = source_ ? source_->path().value_or("") : std::string();
  Ref<JXCContainer> listing = JXContentManager::sharedManager()->containerForServer(server, path, nullptr);
  if (listing) listing->load();
  std::string remembered(kAllKey);
  {
    std::lock_guard lock(defaultsMutex());
    platform::Value entry = rememberedEntry(JXCSelectedFilterStatics, uniqueKey());
    if (entry.isString()) remembered = *entry.toString();
  }
  const bool enhanced = supportsEnhancedFiltering();
  const Filters filters = this->filters();
  const bool artistSection = std::dynamic_pointer_cast<JXCLibrarySectionObject>(source_) &&
                             source_->type() == JXCObjectType::artist;
  const auto& secondary = secondaryStaticKeys();
  Directories offered;
  for (const auto& child : listing ? listing->children() : Children()) {
    auto directory = std::dynamic_pointer_cast<JXCDirectoryObject>(child);
    if (!directory) continue;
    std::optional<std::string> key = directory->key();
    std::optional<std::string> childPath = directory->path();
    bool isFilter = false;
    // A listed entry is the same thing as a filter when its path equals the filter's key.
    if (childPath)
      for (const auto& filter : filters)
        if (sameText(filter->key(), *childPath)) isFilter = true;
    const bool isSecondary = key && std::find(secondary.begin(), secondary.end(), *key) != secondary.end();
    if (artistSection && sameText(key, kAllKey)) directory->setTitle(platform::localizedString("All Music"));
    // Filter entries and secondary keys are offered only without enhanced filtering. For example,
    // "decade" is dropped when it is supported and kept when it is not, while an "all" that
    // matches no filter is kept either way.
    if (isFilter ? !enhanced : !(isSecondary && enhanced)) offered.push_back(directory);
  }
  // Offered only when the sync manager has a container for this very path. A device model "iPad"
  // gives the title "On My iPad".
  if (enhanced && server && JXCSyncManager::sharedManager()->hasContainerForServer(server, path)) {
    std::string title = platform::format(platform::localizedString("On My %@"),
                                         platform::localizedString(UIDevice::currentDevice()->model()));
    offered.push_back(JXCDirectoryObject::directoryWithKey(std::string(kSyncedKey), std::move(title)));
  }
  Ref<JXCDirectoryObject> selected;
  for (const auto& entry : offered)
    if (sameText(entry->key(), remembered)) selected = entry;
  // A remembered view the server no longer offers opens the section whole.
  if (!selected)
    for (const auto& entry : offered)
      if (sameText(entry->key(), kAllKey)) {
        selected = entry;
        break;
      }
  Directories searches;
  if (listing)
    for (const auto& search : listing->searchObjects()) searches.push_back(search);
  std::lock_guard lock(mutex_);
  // When neither the remembered view nor "all" is offered, as with an empty listing, the earlier
  // selection stays.
  if (selected) selectedStatic_ = selected;
  statics_ = std::move(offered);
  searches_ = std::move(searches);
}

// ---- The selection

JXCFilterController::Types JXCFilterController::types() const {
  std::lock_guard lock(mutex_);
  return types_;
}

JXCFilterController::Filters JXCFilterController::filters() const {
  std::lock_guard lock(mutex_);
  return filters_;
}

JXCFilterController::Directories JXCFilterController::sorts() const {
  std::lock_guard lock(mutex_);
  return sorts_;
}

JXCFilterController::Directories JXCFilterController::statics() const {
  std::lock_guard lock(mutex_);
  return statics_;
}

JXCFilterController::Directories JXCFilterController::searches() const {
  std::lock_guard lock(mutex_);
  return searches_;
}

Ref<JXCDirectoryObject> JXCFilterController::selectedStatic() const {
  std::lock_guard lock(mutex_);
  return selectedStatic_;
}

// Like the other setters, this changes the selection in memory only; nothing is stored until
// save().
void JXCFilterController::setSelectedStatic(Ref<JXCDirectoryObject> selected) {
  std::lock_guard lock(mutex_);
  selectedStatic_ = std::move(selected);
}

Ref<JXCDirectoryObject> JXCFilterController::selectedSort() const {
  std::lock_guard lock(mutex_);
  return selectedSort_;
}

void JXCFilterController::setSelectedSort(Ref<JXCDirectoryObject> selected) {
  std::lock_guard lock(mutex_);
  selectedSort_ = std::move(selected);
}

Ref<JXCFilterTypeObject> JXCFilterController::selectedType() const {
  std::lock_guard lock(mutex_);
  return selectedType_;
}

// The filters already loaded stay as they are; reloadData() fetches those of the new type.
void JXCFilterController::setSelectedType(Ref<JXCFilterTypeObject> selected) {
  std::lock_guard lock(mutex_);
  selectedType_ = std::move(selected);
}

bool JXCFilterController::sortAscending() const {
  std::lock_guard lock(mutex_);
  return sortAscending_;
}

void JXCFilterController::setSortAscending(bool ascending) {
  std::lock_guard lock(mutex_);
  sortAscending_ = ascending;
}

// The key last restored or saved, which modified() compares the current one with.
std::optional<std::string> JXCFilterController::cachedKeyAndQueryString() const {
  std::lock_guard lock(mutex_);
  return cachedKeyAndQueryString_;
}

void JXCFilterController::clearValuesForFilter(const Ref<JXCFilterObject>& filter) {
  // Used by the assertion alone, hence the attribute for builds that compile assertions out.
  [[maybe_unused]] const Filters filters = this->filters();
  assert(std::find(filters.begin(), filters.end(), filter) != filters.end() &&
         "Filter must belong to this controller.");
  if (filter) filter->setInternalValue(platform::Value());
}

// Clears the filters and returns to ascending title order. The static view and the type stay, and
// so does the sort if the server lists no "titleSort".
void JXCFilterController::reset() {
  std::lock_guard lock(mutex_);
  for (const auto& filter : filters_) filter->setInternalValue(platform::Value());
  if (auto index = indexOfObjectWithKey(kTitleSortKey, sorts_)) {
    selectedSort_ = sorts_[*index];
    sortAscending_ = true;
  }
}

// Asks the server for the values one filter can take under the current choices of the others.
// nullopt means the filter is not one of this controller's or the request failed; an empty list
// means there are no values.
std::optional<JXCFilterController::Children> JXCFilterController::valuesForFilter(
    const Ref<JXCFilterObject>& filter) {
  const Filters filters = this->filters();
  if (!filter || std::find(filters.begin(), filters.end(), filter) == filters.end()) return std::nullopt;
  platform::Dictionary parameters;
  for (const auto& other : filters) {
    // The filter's own choice must not narrow its list, or the alternatives to the chosen value
    // would be missing.
    if (other == filter) continue;
    std::optional<std::string> name = other->filter();
    if (!name) continue;
    if (std::optional<std::string> value = decodedQueryValue(*other)) parameters[*name] = *value;
  }
  const Ref<JXCFilterTypeObject> type = selectedType();
  // Unlike in queryParameters(), the first type is named here as well.
  if (type) parameters["type"] = static_cast<std::int64_t>(type->value());
  std::string path = filter->path().value_or("");
  const std::optional<std::string> query = queryText(parameters);
  if (query) path += "?" + *query;
  // For episodes and albums only the first kCutValueListSize values are requested.
  if (type && (type->value() == static_cast<std::int32_t>(JXCObjectType::episode) ||
               type->value() == static_cast<std::int32_t>(JXCObjectType::album)))
    path += platform::format("%@X-Zelk-Container-Start=0&X-Zelk-Container-Size=%lu", query ? "&" : "?",
                             static_cast<unsigned long>(kCutValueListSize));
  Ref<JXCServer> server = filter->server();
  if (!server) return std::nullopt;
  auto container = makeRef<JXCContainer>(server, path);
  container->load();
  if (!container->loaded()) return std::nullopt;
  return container->children();
}

// Stores the selection under the section's key and makes the current key the new point of
// comparison, so modified() answers false until something changes.
void JXCFilterController::save() {
  const std::optional<std::string> section = uniqueKey();
  const bool enhanced = supportsEnhancedFiltering();
  const std::optional<std::string> keyAndQuery = keyAndQueryString();
  {
    std::lock_guard lock(mutex_);
    cachedKeyAndQueryString_ = keyAndQuery;
  }
  // Without a unique key no entry could find its section again.
  if (!section) return;
  // Held from reading the dictionaries to writing them back. Each is stored whole, so another
  // controller saving in between would lose its section's entry.
  std::lock_guard lock(defaultsMutex());
  platform::Dictionary saved = defaultsDictionary(JXCSavedFilterValuesKey);
  platform::Dictionary cached = defaultsDictionary(JXCCachedDirectoryKeyAndQueryStrings);
  platform::Dictionary statics = defaultsDictionary(JXCSelectedFilterStatics);
  platform::Dictionary sorts = defaultsDictionary(JXCSelectedSorts);
  platform::Dictionary types = defaultsDictionary(JXCSelectedTypes);
  const Ref<JXCDirectoryObject> sort = selectedSort();
  const Ref<JXCFilterTypeObject> type = selectedType();
  const Ref<JXCDirectoryObject> selected = selectedStatic();
  // Without enhanced filtering, which also ends when the server is unreachable, the stored
  // filters, sort and type are left alone and can be restored later.
  if (enhanced) {
    platform::Dictionary values;
    for (const auto& filter : filters()) {
      platform::Value value = filter->internalValue();
      std::optional<std::string> name = filter->filter();
      if (name && !value.isNull()) values[*name] = std::move(value);
    }
    // Without any chosen value the section's entry is removed.
    storeEntry(saved, *section, values.empty() ? platform::Value() : platform::Value(std::move(values)));
    storeEntry(sorts, *section,
               sort ? platform::Value(platform::Array{platform::Value(sort->key()), platform::Value(sortAscending())})
                    : platform::Value());
    storeEntry(types, *section, type ? platform::Value(static_cast<std::int64_t>(type->value())) : platform::Value());
  }
  storeEntry(statics, *section, selected ? platform::Value(selected->key()) : platform::Value());
  storeEntry(cached, *section, platform::Value(keyAndQuery));
  platform::UserDefaults& defaults = platform::UserDefaults::standard();
  defaults.setObject(JXCSavedFilterValuesKey, saved);
  defaults.setObject(JXCCachedDirectoryKeyAndQueryStrings, cached);
  defaults.setObject(JXCSelectedFilterStatics, statics);
  defaults.setObject(JXCSelectedSorts, sorts);
  defaults.setObject(JXCSelectedTypes, types);
}

// ---- Query and state

std::optional<std::string> JXCFilterController::typeArgument() const {
  // The first type is the section's default and needs no argument: in an artist section, selecting
  // Albums gives "type=N" and selecting Artists gives nothing.
  std::lock_guard lock(mutex_);
  if (types_.empty() || !selectedType_ || selectedType_ == types_.front()) return std::nullopt;
  return platform::format("type=%ld", static_cast<long>(selectedType_->value()));
}

// Filters, sort and type are read under one lock, so the query describes a single moment of the
// selection.
platform::Dictionary JXCFilterController::queryParameters() const {
  std::lock_guard lock(mutex_);
  platform::Dictionary parameters;
  for (const auto& filter : filters_) {
    std::optional<std::string> name = filter->filter();
    if (!name) continue;
    if (std::optional<std::string> value = decodedQueryValue(*filter)) parameters[*name] = *value;
  }
  if (selectedSort_) {
    std::optional<std::string> key = selectedSort_->key();
    // Ascending "titleSort" adds nothing, descending gives "titleSort:desc", and another key is
    // always written with its direction, such as "year:asc".
    if (key && !(*key == kTitleSortKey && sortAscending_))
      parameters["sort"] = platform::format("%@:%@", *key, sortAscending_ ? "asc" : "desc");
  }
  // The same rule as in typeArgument(), but kept as a number for queryText().
  if (!types_.empty() && selectedType_ && selectedType_ != types_.front())
    parameters["type"] = static_cast<std::int64_t>(selectedType_->value());
  return parameters;
}

// nullopt for no parameters lets callers append "?" only when something follows it.
std::optional<std::string> JXCFilterController::queryText(const platform::Dictionary& parameters) {
  if (parameters.empty()) return std::nullopt;
  std::string text;
  for (const auto& [name, value] : parameters) {
    if (!text.empty()) text += '&';
    text += JXCStringAdditions::URLEncodedString(name);
    text += '=';
    std::string written = value.toString().value_or("");
    // Only strings are encoded; a number such as the type goes in as its plain digits.
    text += value.isString() ? JXCStringAdditions::URLEncodedString(written) : written;
  }
  return text;
}

std::optional<std::string> JXCFilterController::selectedStaticKey() const {
  std::lock_guard lock(mutex_);
  return selectedStatic_ ? selectedStatic_->key() : std::nullopt;
}

std::string JXCFilterController::staticKey() const {
  return selectedStaticKey().value_or(std::string(kAllKey));
}

// The query is added only to "all". With "synced" selected the answer is just "synced", whatever
// filters and sort are set.
std::optional<std::string> JXCFilterController::keyAndQueryString() const {
  if (!loaded()) return cachedKeyAndQueryString();
  std::string key = staticKey();
  if (!enhancedFilteringEnabled()) return key;
  if (std::optional<std::string> query = queryText(queryParameters())) key += "?" + *query;
  return key;
}

// Depends on whether the server is reachable right now, so two calls may differ. save() and
// loadStatics() therefore ask once and keep the answer for their later steps.
bool JXCFilterController::supportsEnhancedFiltering() const {
  auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(source_);
  if (!section || !section->filters()) return false;
  Ref<JXCServer> server = section->server();
  return server && server->reachable();
}

bool JXCFilterController::enhancedFilteringEnabled() const {
  return supportsEnhancedFiltering() && staticKey() == kAllKey;
}

// Before loading, both sides are the remembered key and the answer is false.
bool JXCFilterController::modified() const {
  return keyAndQueryString() != cachedKeyAndQueryString();
}

// Everything but the plain "all" counts: another static view, a type other than the first or a
// different sort, not just filter values.
bool JXCFilterController::filtered() const { return !sameText(keyAndQueryString(), kAllKey); }

// Requires the whole section in ascending title order; chosen filters do not matter. Without a
// selected sort the answer is false.
bool JXCFilterController::shouldShowSectionIndexes() const {
  if (!enhancedFilteringEnabled()) return false;
  const Ref<JXCDirectoryObject> sort = selectedSort();
  return sort && sameText(sort->key(), kTitleSortKey) && sortAscending();
}

std::string JXCFilterController::filterName() const {
  const std::string title = source_ ? source_->title().value_or("") : std::string();
  const Ref<JXCDirectoryObject> selected = selectedStatic();
  const std::string staticTitle = selected ? selected->title().value_or("") : std::string();
  // Without filters in play the name is the section's title, or "title - view" for a view other
  // than "all".
  if (!enhancedFilteringEnabled())
    return staticKey() == kAllKey ? title : platform::format("%@ - %@", title, staticTitle);
  if (sameText(keyAndQueryString(), kAllKey)) return selected ? staticTitle : title;

  std::string text;
  if (const Ref<JXCFilterTypeObject> type = selectedType()) text = type->title();
  // The map orders the filters by title, whatever order the server listed them in.
  std::map<std::string, std::string> pairs;
  for (const auto& filter : filters()) {
    // Boolean filters are not named in the text, though they do take part in the query.
    if (filter->filterType() == JXCFilterType::boolean) continue;
    std::optional<std::string> value = filter->stringValue();
    if (value) pairs[filter->title().value_or("")] = *value;
  }
  if (!pairs.empty()) {
    text += platform::localizedString(text.empty() ? "Filtered by " : ", filtered by ");
    std::size_t i = 0;
    for (const auto& [name, value] : pairs) {
      // With three pairs, i = 0 gives ", ", i = 1 gives " and " and i = 2 gives nothing: "A (1), B
      // (2) and C (3)". A single pair gets no separator.
      const char* separator = i + 2 == pairs.size() ? " and " : i + 1 == pairs.size() ? "" : ", ";
      text += platform::format("%@ (%@)%@", name, value, separator);
      ++i;
    }
  }
  const Ref<JXCDirectoryObject> sort = selectedSort();
  const bool ascending = sortAscending();
  // The default order is left unmentioned, as it is in the query.
  if (sort && !(sameText(sort->key(), kTitleSortKey) && ascending)) {
    text += text.empty() ? "Sorted by " : ", sorted by ";
    text += platform::format(platform::localizedString("%@ (%@)"), sort->title().value_or(""),
                             platform::localizedString(ascending ? "Ascending" : "Descending"));
  }
  return text;
}
