// A channel of one namespace on a cast device manager's application
// connection (platform/cast/CastDeviceManager.h).
//
// Contract:
// - Main thread only, like its manager.
// - sendTextMessage() sends one text payload to the application; false when
//   the channel is not attached to a manager that is connected to the
//   application (nothing is sent then). Subclasses override it as the hook
//   every outgoing text passes through, and call the base to send.
// - didReceiveTextMessage() gets every text payload the application sends
//   on the namespace; the base does nothing.
// - Requests with an id: beginRequest() gives a fresh id, tracked by the
//   manager with its time-out on the platform clock; completeRequest() ends
//   tracking (true when it was still pending). A request not completed in
//   time reaches requestDidFail() with error 2, one pending when the device
//   goes away with error 92.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Error.h"
#include "platform/Object.h"
#include "platform/Ref.h"

namespace platform::cast {

class CastDeviceManager;

class CastChannel : public Object {
 public:
  explicit CastChannel(std::string nameSpace);
  ~CastChannel() override;

  const std::string& nameSpace() const { return nameSpace_; }
  bool isConnected() const;
  Ref<CastDeviceManager> deviceManager() const { return manager_.lock(); }

  virtual bool sendTextMessage(const std::string& text);
  virtual void didReceiveTextMessage(const std::string& text);
  virtual void didConnect() {}
  virtual void didDisconnect() {}

 protected:
  // 0 when not connected.
  std::int64_t beginRequest();
  bool completeRequest(std::int64_t requestId);
  virtual void requestDidFail(std::int64_t requestId, const Error& error);

 private:
  friend class CastDeviceManager;
  std::string nameSpace_;
  WeakRef<CastDeviceManager> manager_;
};

// A channel for an application's own namespace: text in, text out.
class CastGenericChannel : public CastChannel {
 public:
  using CastChannel::CastChannel;
  ~CastGenericChannel() override;
};

}  // namespace platform::cast
