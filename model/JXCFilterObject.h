// A filter of a library section: a directory element with type "filter"
// whose key lists the values to choose from and whose "filter" attribute
// names the query field that carries the choice. The object holds the
// user's current choice and turns it into the query value.
//
// The query value is percent-encoded strictly (every character but the
// unreserved ones of RFC 3986), so a chosen key cannot end the value, add a
// field or replace one; "," separates several keys.
#pragma once

#include "model/JXCDirectoryObject.h"
#include "platform/Value.h"

#define JXCFilterObjectModel_ATTRIBUTES(A, V) A(MFString, filter, setFilter, "filter")

class JXCFilterObjectModel : public JXCDirectoryObject {
  JXC_MODEL_CLASS(JXCFilterObjectModel, JXCDirectoryObject, JXCFilterObjectModel_ATTRIBUTES)
};

class JXCFilterObject : public JXCFilterObjectModel {
  JXC_CLASS(JXCFilterObject, JXCFilterObjectModel)
 public:
  ~JXCFilterObject() override;

  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;

  JXCFilterType filterType() const { return filterType_.load(std::memory_order_acquire); }
  void setFilterType(JXCFilterType type) { filterType_.store(type, std::memory_order_release); }
  // The choice: null (none), a boolean (boolean filters), or a dictionary of
  // value key -> value title (string and integer filters).
  platform::Value internalValue() const;
  void setInternalValue(platform::Value value);

  // For string and integer filters: choose, unchoose, test a value object
  // by its key (a key chosen twice keeps its first title).
  void addValueForObject(const JXCBaseObject& value);
  void removeValueForObject(const JXCBaseObject& value);
  bool containsValueForObject(const JXCBaseObject& value) const;

  // A boolean filter chosen true.
  bool boolValue() const;
  // The chosen titles sorted and joined with ", "; nullopt without a choice.
  MFString stringValue() const;
  // The value of the query field: "1" for a true boolean filter, the chosen
  // keys (escapes decoded, then strictly encoded) joined with ","; nullopt
  // when nothing is to be sent.
  MFString queryStringParameterValue() const;

 private:
  bool takesValues() const;
  std::atomic<JXCFilterType> filterType_{JXCFilterType::unknown};
  platform::Value internalValue_;
};
