/*
 * Keeps the user's choice in one value whose form follows the filter type, and derives the display
 * text and the query text from it. Adding, removing and testing a key work on the held dictionary
 * under the attribute mutex. The methods that build text take a copy through internalValue() and
 * work on that without the lock.
 */
#include "model/JXCFilterObject.h"

#include <algorithm>

#include "core/JXCStringAdditions.h"

JXC_DEFINE_CLASS(JXCFilterObjectModel)
JXC_DEFINE_CLASS(JXCFilterObject)

JXCFilterObject::~JXCFilterObject() = default;

void JXCFilterObject::parseAttributes(MFAttributes& attributes) {
  JXCFilterObjectModel::parseAttributes(attributes);
  setFilterType(JXCStringAdditions::filterTypeValue(attributes.find("filterType")));
  // The type now lives in filterType_ and serialize writes it from there, so the raw attribute
  // must not stay behind as a second source.
  attributes.remove("filterType");
}

JXCXMLNodePtr JXCFilterObject::serialize() const {
  JXCXMLNodePtr element = JXCFilterObjectModel::serialize();
  // A type without a text form leaves the attribute out.
  if (auto text = JXCStringAdditions::stringWithFilterType(filterType()))
    JXCXMLAdditions::addAttributeWithName(element.get(), "filterType", *text);
  return element;
}

platform::Value JXCFilterObject::internalValue() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return internalValue_;
}

void JXCFilterObject::setInternalValue(platform::Value value) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  std::swap(internalValue_, value);
}

bool JXCFilterObject::takesValues() const {
  JXCFilterType t = filterType();
  return t == JXCFilterType::string || t == JXCFilterType::integer;
}

void JXCFilterObject::addValueForObject(const JXCBaseObject& value) {
  if (!takesValues()) return;
  MFString key = value.key();
  if (!key) return;
  std::lock_guard<std::mutex> lock(attributeMutex());
  // The first chosen key turns the null choice into a dictionary. A value of another kind, such as
  // a boolean, is left alone by the check below.
  if (internalValue_.isNull()) internalValue_ = platform::Dictionary();
  platform::Dictionary* map = internalValue_.dictionary();
  if (!map || map->count(*key)) return;
  map->emplace(*key, platform::Value(value.title().value_or("")));
}

void JXCFilterObject::removeValueForObject(const JXCBaseObject& value) {
  if (!takesValues()) return;
  MFString key = value.key();
  if (!key) return;
  std::lock_guard<std::mutex> lock(attributeMutex());
  platform::Dictionary* map = internalValue_.dictionary();
  if (!map) return;
  map->erase(*key);
  // Unchoosing the last key goes back to null, the same state as before a first choice. The map
  // pointer must not be used after this assignment.
  if (map->empty()) internalValue_ = platform::Value();
}

bool JXCFilterObject::containsValueForObject(const JXCBaseObject& value) const {
  if (!takesValues()) return false;
  MFString key = value.key();
  if (!key) return false;
  std::lock_guard<std::mutex> lock(attributeMutex());
  const platform::Dictionary* map = internalValue_.dictionary();
  return map && map->count(*key) > 0;
}

bool JXCFilterObject::boolValue() const {
  if (filterType() != JXCFilterType::boolean) return false;
  platform::Value choice = internalValue();
  // The number test keeps a null or dictionary choice from being read as a boolean.
  return choice.isNumber() && choice.toBool();
}

MFString JXCFilterObject::stringValue() const {
  if (!takesValues()) return std::nullopt;
  platform::Value choice = internalValue();
  const platform::Dictionary* map = choice.dictionary();
  if (!map) return std::nullopt;
  std::vector<std::string> titles;
  for (const auto& [key, title] : *map) titles.push_back(title.toString().value_or(""));
  if (titles.empty()) return std::nullopt;
  // The map is keyed by value key, so the titles need their own sort: "War" and "Action" show as
  // "Action, War".
  std::sort(titles.begin(), titles.end());
  std::string joined;
  for (size_t i = 0; i < titles.size(); ++i) {
    if (i) joined += ", ";
    joined += titles[i];
  }
  return joined;
}

MFString JXCFilterObject::queryStringParameterValue() const {
  platform::Value choice = internalValue();
  if (filterType() == JXCFilterType::boolean) {
    if (choice.isNumber() && choice.toBool()) return std::string("1");
    return std::nullopt;
  }
  if (!takesValues()) return std::nullopt;
  const platform::Dictionary* map = choice.dictionary();
  if (!map || map->empty()) return std::nullopt;
  std::string joined;
  bool first = true;
  for (const auto& entry : *map) {
    // Keys come from the server's value list: decoded to their text, then
    // encoded strictly so that no key can change the query around it.
    std::string key = JXCStringAdditions::percentDecodedString(entry.first).value_or(entry.first);
    if (!first) joined += ',';
    first = false;
    // Key "a%2Fb" is decoded to "a/b" and sent as "a%2Fb"; without decoding it would become
    // "a%252Fb". A comma inside a key becomes "%2C", so it differs from the separator.
    joined += JXCStringAdditions::URLEncodedString(key);
  }
  return joined;
}
