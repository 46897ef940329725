// JXCLog as an object of key-value coding: the class has no instances, so
// one stand-in object carries its class property.
#include "core/JXCLogClass.h"

#include "core/JXCLog.h"
#include "platform/KeyValue.h"

namespace {

class LogClassObject : public platform::Object {
 public:
  std::string className() const override { return "JXCLog"; }
  const platform::KeyTable* keyTable() const override {
    static const auto* table = new platform::KeyTable(
        platform::KeyTable::Builder<LogClassObject>()
            .custom(
                std::string(JXCLogPapertrailEnabledKey),
                [](const platform::Object&) { return platform::Value(JXCLog::papertrailEnabled()); },
                [](platform::Object&, const platform::Value& value) {
                  bool on = false;
                  const platform::KVStatus status = platform::detail::assignFromValue(value, &on);
                  // Only a value that converts to a boolean reaches the switch; otherwise the
                  // state stays as it was and the caller gets the failing status. No change notice
                  // is sent from here, because enablePapertrail() and disablePapertrail() send it
                  // themselves, which also covers switches made without this key.
                  if (status == platform::KVStatus::ok) JXCLog::setPapertrailEnabled(on);
                  return status;
                })
            .build());
    return table;
  }
};

}  // namespace

Ref<platform::Object> JXCLogClassObject() {
  // Observers must register on the same object that JXCLog notifies, so each call returns this one
  // instance.
  static auto* object = new Ref<platform::Object>(makeRef<LogClassObject>());
  return *object;
}
