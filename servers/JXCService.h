// Services found by LAN discovery, and the kinds of service a finder looks for.
//
// A kind of service is a class with class-level hooks (ports, addresses,
// content type, parsing). C++ has no class methods on metaclasses, so each
// kind has one descriptor object, a JXCServiceClass, whose class hierarchy
// mirrors that of the records: JXCZelkServerService::serviceClass() is the
// descriptor of JXCZelkServerService records, and a subclass of the
// descriptor of JXCZelkService. Descriptors live for the whole process.
//
// Records (JXCService and subclasses) are safe to read and change from any
// thread: every field is guarded, getters return copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Date.h"
#include "platform/Object.h"
#include "platform/Ref.h"
#include "platform/Value.h"
#include "servers/JXCDiscoveryReply.h"

class JXCService;

class JXCServiceClass {
 public:
  virtual ~JXCServiceClass();

  virtual std::string name() const;
  // nullptr for the root, JXCService.
  virtual const JXCServiceClass* superclass() const;
  // This class or one derived from it.
  bool isSubclassOfClass(const JXCServiceClass& other) const;

  // The "Content-Type" a reply must carry; nullopt: none is accepted.
  virtual std::optional<std::string> contentType() const;
  // The UDP port services listen on and searches go to.
  virtual std::uint16_t advertizingPort() const;
  // The local port a finder binds.
  virtual std::uint16_t listeningPort() const;
  // Extra header lines of the search datagram, if any.
  virtual std::optional<platform::Dictionary> searchHeaders() const;
  // Destination address of searches.
  virtual std::string HTTPHost() const;
  // When true a finder joins HTTPHost() as a multicast group.
  virtual bool isMulticastService() const;

  // A new record when the headers describe a service of this kind, else null.
  virtual Ref<JXCService> serviceWithHost(const std::string& host,
                                          const JXCServiceHeaders& headers) const;
  // A record of exactly this class with lastSeenAt now.
  virtual Ref<JXCService> makeService(std::string identifier, std::string name,
                                      std::string version, std::string host, unsigned port,
                                      JXCServiceHeaders headers, platform::Date updatedAt) const;
};

class JXCZelkServiceClass : public JXCServiceClass {
 public:
  std::string name() const override;
  const JXCServiceClass* superclass() const override;
  // advertizingPort() + 1.
  std::uint16_t listeningPort() const override;
  Ref<JXCService> serviceWithHost(const std::string& host,
                                  const JXCServiceHeaders& headers) const override;
  Ref<JXCService> makeService(std::string identifier, std::string name, std::string version,
                              std::string host, unsigned port, JXCServiceHeaders headers,
                              platform::Date updatedAt) const override;
};

class JXCZelkServerServiceClass final : public JXCZelkServiceClass {
 public:
  std::string name() const override;
  const JXCServiceClass* superclass() const override;
  std::optional<std::string> contentType() const override;  // "zelk/media-server"
  std::uint16_t advertizingPort() const override;            // 32414 by default
  Ref<JXCService> makeService(std::string identifier, std::string name, std::string version,
                              std::string host, unsigned port, JXCServiceHeaders headers,
                              platform::Date updatedAt) const override;
};

class JXCZelkPlayerServiceClass final : public JXCZelkServiceClass {
 public:
  std::string name() const override;
  const JXCServiceClass* superclass() const override;
  std::optional<std::string> contentType() const override;  // "zelk/media-player"
  std::uint16_t advertizingPort() const override;            // 32412 by default
  Ref<JXCService> makeService(std::string identifier, std::string name, std::string version,
                              std::string host, unsigned port, JXCServiceHeaders headers,
                              platform::Date updatedAt) const override;
};

// One service that answered a search or announced itself.
class JXCService : public platform::Object {
 public:
  static const JXCServiceClass& serviceClass();
  // The descriptor of this record's own class.
  virtual const JXCServiceClass& recordClass() const;

  JXCService(std::string identifier, std::string name, std::string version, std::string host,
             unsigned port, JXCServiceHeaders headers, platform::Date updatedAt);
  ~JXCService() override;

  std::string identifier() const;
  std::string name() const;
  std::string version() const;
  std::string host() const;
  unsigned port() const;
  JXCServiceHeaders headers() const;
  platform::Date updatedAt() const;
  platform::Date lastSeenAt() const;
  void setLastSeenAt(platform::Date date);

  // Takes name, version, host, port, headers, updatedAt and lastSeenAt of
  // `other`; the identifier stays.
  void updateValuesFromService(const JXCService& other);

  // Equal when `other` is of this record's class (or derived from it) and
  // identifier and host are equal.
  bool isEqual(const platform::Object* other) const override;
  // From class name, identifier and host.
  std::size_t hash() const;
  std::string description() const override;
  std::string className() const override;

 private:
  mutable std::mutex mutex_;
  const std::string identifier_;
  std::string name_;
  std::string version_;
  std::string host_;
  unsigned port_;
  JXCServiceHeaders headers_;
  platform::Date updatedAt_;
  platform::Date lastSeenAt_;
};

class JXCZelkService : public JXCService {
 public:
  using JXCService::JXCService;
  static const JXCServiceClass& serviceClass();
  const JXCServiceClass& recordClass() const override;
};

class JXCZelkServerService final : public JXCZelkService {
 public:
  using JXCZelkService::JXCZelkService;
  static const JXCServiceClass& serviceClass();
  const JXCServiceClass& recordClass() const override;
};

class JXCZelkPlayerService final : public JXCZelkService {
 public:
  using JXCZelkService::JXCZelkService;
  static const JXCServiceClass& serviceClass();
  const JXCServiceClass& recordClass() const override;

  // The class's level for the logging framework; includes information.
  static int ddLogLevel();
  static void ddSetLogLevel(int level);
};
