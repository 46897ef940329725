// A setting chosen from a list: "values" split at "|", the chosen entry in
// "value" and the default in "default".
#pragma once

#include <optional>
#include <vector>

#include "model/JXCPrefObject.h"

#define JXCEnumPrefObjectModel_ATTRIBUTES(A, V)             \
  A(std::int32_t, index, setIndex, "index")                 \
  A(std::int32_t, defaultIndex, setDefaultIndex, "defaultIndex")

class JXCEnumPrefObjectModel : public JXCPrefObject {
  JXC_MODEL_CLASS(JXCEnumPrefObjectModel, JXCPrefObject, JXCEnumPrefObjectModel_ATTRIBUTES)
};

class JXCEnumPrefObject : public JXCEnumPrefObjectModel {
  JXC_CLASS(JXCEnumPrefObject, JXCEnumPrefObjectModel)
 public:
  ~JXCEnumPrefObject() override;

  void parseAttributes(MFAttributes& attributes) override;
  JXCXMLNodePtr serialize() const override;

  // The entry at `index`; empty when the index lies outside the entries.
  std::string displayString() const override;
  // The index as decimal text.
  std::string stringValue() const override;

  // nullopt when the element had no "values".
  std::optional<std::vector<std::string>> values() const;
  void setValues(std::optional<std::vector<std::string>> values);

 private:
  std::optional<std::vector<std::string>> values_;
};
