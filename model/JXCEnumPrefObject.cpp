/*
 * Turns the "values" text into a list of entries and joins it again for writing, while two indices
 * name the chosen and the default entry. Reading stores the indices without comparing them with
 * the list, so displayString does the range check. The list is copied and replaced under the
 * attribute mutex.
 */
#include "model/JXCEnumPrefObject.h"

JXC_DEFINE_CLASS(JXCEnumPrefObjectModel)
JXC_DEFINE_CLASS(JXCEnumPrefObject)

JXCEnumPrefObject::~JXCEnumPrefObject() = default;

void JXCEnumPrefObject::parseAttributes(MFAttributes& attributes) {
  JXCEnumPrefObjectModel::parseAttributes(attributes);
  if (auto list = attributes.take("values")) {
    std::vector<std::string> entries;
    size_t start = 0;
    // Empty entries are kept because the indices count positions: "a||b" gives "a", "" and "b", so
    // index 2 is still "b". Text without a bar gives one entry.
    while (true) {
      size_t bar = list->find('|', start);
      entries.push_back(list->substr(start, bar == std::string::npos ? std::string::npos : bar - start));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    setValues(std::move(entries));
  } else {
    setValues(std::nullopt);
  }
  // An absent attribute reads as 0, the first entry.
  auto number = [&](const char* name) {
    auto text = attributes.take(name);
    return text ? static_cast<std::int32_t>(JXCXMLAdditions::leadingInteger(*text)) : 0;
  };
  setDefaultIndex(number("default"));
  setIndex(number("value"));
}

JXCXMLNodePtr JXCEnumPrefObject::serialize() const {
  JXCXMLNodePtr element = JXCEnumPrefObjectModel::serialize();
  if (auto entries = values()) {
    std::string joined;
    for (size_t i = 0; i < entries->size(); ++i) {
      if (i) joined += '|';
      joined += (*entries)[i];
    }
    JXCXMLAdditions::addAttributeWithName(element.get(), "values", joined);
  }
  JXCXMLAdditions::addAttributeWithName(element.get(), "value", std::to_string(index()));
  JXCXMLAdditions::addAttributeWithName(element.get(), "default", std::to_string(defaultIndex()));
  return element;
}

std::string JXCEnumPrefObject::displayString() const {
  auto entries = values();
  std::int32_t i = index();
  if (!entries || i < 0 || static_cast<size_t>(i) >= entries->size()) return {};
  return (*entries)[static_cast<size_t>(i)];
}

std::string JXCEnumPrefObject::stringValue() const { return std::to_string(index()); }

std::optional<std::vector<std::string>> JXCEnumPrefObject::values() const {
  std::lock_guard<std::mutex> lock(attributeMutex());
  return values_;
}

void JXCEnumPrefObject::setValues(std::optional<std::vector<std::string>> values) {
  std::lock_guard<std::mutex> lock(attributeMutex());
  // After the swap the parameter holds the old list, which is freed once the lock is released.
  values_.swap(values);
}
