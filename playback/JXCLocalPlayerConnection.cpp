#include "playback/JXCLocalPlayerConnection.h"

#include "core/UIDevice.h"
#include "platform/Format.h"
#include "platform/Localization.h"

std::string currentDeviceIdentifier() { return UIDevice::currentDevice()->identifier(); }

JXCLocalPlayerConnection::~JXCLocalPlayerConnection() = default;

bool JXCLocalPlayerConnection::isKindOfReceiverClass(const platform::Object* other) const {
  return dynamic_cast<const JXCLocalPlayerConnection*>(other) != nullptr;
}

std::optional<std::string> JXCLocalPlayerConnection::identifier() const { return currentDeviceIdentifier(); }

std::optional<std::string> JXCLocalPlayerConnection::friendlyName() const {
  return UIDevice::currentDevice()->name();
}

std::optional<std::string> JXCLocalPlayerConnection::clientName() const {
  return platform::format(platform::localizedString("This %@"),
                          platform::localizedString(UIDevice::currentDevice()->model()));
}
