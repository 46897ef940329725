/*
 * Holds what the client knows about one media server and turns it into URLs, requests and
 * permission answers. A stored dictionary fills the identity and the connection list, and a root
 * container later adds version, capabilities and account mapping. The current connection supplies
 * the base URL, tokenForConnection picks the token, and both meet in the request builders that
 * dataForPath ends in. Without a current connection urlString, URLRequestForPath and dataForPath
 * have nothing to work on, and reachable() also wants the checked flag. Texts and lists sit behind
 * fieldsMutex_, connections behind connectionsMutex_ and the cached URL text behind urlMutex_;
 * code that also needs updateLock_ takes it before connectionsMutex_.
 */
#include "servers/JXServerConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "core/JXCConnectivity.h"
#include "core/JXCDictionaryAdditions.h"
#include "core/JXCError.h"
#include "core/JXCLog.h"
#include "core/JXCRootContainer.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "core/JXCXMLAdditions.h"
#include "core/JXCXMLDocument.h"
#include "core/UIApplication.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCLibrarySectionObject.h"
#include "model/JXCMediaObject.h"
#include "platform/DeviceProfile.h"
#include "platform/Dispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "servers/JXAccountManager.h"
#include "servers/JXCService.h"
#include "servers/JXConnectionTrust.h"
#include "servers/JXNetUtils.h"
#include "servers/JXServerShell.h"

namespace {


bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Keeps empty pieces and returns at least one: "1..2" gives "1", "" and "2", and an empty text
// gives one empty piece. The pieces are views into the caller's text, so that text must outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return pieces;
}

// intValue: blanks, a sign, digits; clamped to 32 bits; 0 without digits.
std::int32_t intValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // One sign at most is consumed, so "+-5" stops at the second sign and reads as 0.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    value = value * 10 + (text[i] - '0');
    // Checked after every digit, so the long long cannot overflow however long the text is.
    // "2147483648" returns INT_MAX, and with a minus sign in front INT_MIN.
    if (value > INT_MAX) return negative ? INT_MIN : INT_MAX;
  }
  return static_cast<std::int32_t>(negative ? -value : value);
}

// The size test comes first because std::equal reads as many characters from b as a has. The casts
// to unsigned char are needed since tolower is undefined for negative char values. Letters are
// compared byte by byte, so multi-byte characters are not folded.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::vector<std::string_view>& legacyKeys() {
  static const std::vector<std::string_view> keys = {"customizedByUser", "autoDiscovered", "username", "password"};
  return keys;
}

// Keeps a stored null apart from a stored empty text: null becomes nullopt, while other values go
// through toString.
std::optional<std::string> textValue(const platform::Value& value) {
  if (value.isNull()) return std::nullopt;
  return value.toString();
}

}  // namespace

// ---- Construction and stored form

struct JXServerConfig::ObserverAnchor {
  // The mutex covers the pointer and the step from pointer to owning Ref. The destructor has to
  // take the same mutex to clear the pointer, so it cannot finish while lock() is still reading
  // the record.
  std::mutex mutex;
  JXServerConfig* record = nullptr;

  // The record while it lives; null once its destructor has begun.
  Ref<JXServerConfig> lock() {
    std::lock_guard guard(mutex);
    if (!record) return nullptr;
    // weak_from_this() yields null once the last Ref is gone, even before the destructor has
    // cleared the pointer. The mutex is released on return, so a handler runs without it; if the
    // handler drops the last Ref, the destructor can then take the mutex without deadlock.
    return std::static_pointer_cast<JXServerConfig>(record->weak_from_this().lock());
  }
};

JXServerConfig::JXServerConfig(CreateKey) : observerAnchor_(std::make_shared<ObserverAnchor>()) {}

void JXServerConfig::registerObservers() {
  {
    std::lock_guard guard(observerAnchor_->mutex);
    // Set before the observers are added, so a notification posted right after registration
    // already finds the record.
    observerAnchor_->record = this;
  }
  auto& center = platform::NotificationCenter::defaultCenter();
  using Handler = void (JXServerConfig::*)(const platform::Notification&);
  // The closure captures the anchor and not this: capturing a Ref would keep the record alive for
  // as long as it observes, and a bare pointer could outlive it. The Ref taken for the call keeps
  // the record alive until the handler returns.
  auto observe = [&center, anchor = observerAnchor_](std::string_view name, Handler handler) {
    return center.addObserver(name, [anchor, handler](const platform::Notification& note) {
      if (auto self = anchor->lock()) (self.get()->*handler)(note);
    });
  };
  connectivityObserver_ = observe(JXCConnectivityDidChange, &JXServerConfig::connectivityDidChange);
  viewOffsetObserver_ = observe(JXCMediaObjectViewOffsetDidChange, &JXServerConfig::mediaObjectViewStateDidChange);
  playerStateObserver_ =
      observe(JXCPlayerManagerActivePlayerStateDidChange, &JXServerConfig::activePlayerStateDidChange);
}

JXServerConfig::~JXServerConfig() {
  // Nothing but a test's own probes could still run here; end its wait.
  if (checkingReachability()) cancelReachabilityUpdate();
  {
    std::lock_guard guard(observerAnchor_->mutex);
    // Cleared before the tokens are reset, so a post that arrives in between finds null and does
    // nothing.
    observerAnchor_->record = nullptr;
  }
  connectivityObserver_.reset();
  viewOffsetObserver_.reset();
  playerStateObserver_.reset();
}

Ref<JXServerConfig> JXServerConfig::withDictionary(const platform::Dictionary& dictionary) {
  auto record = create();
  record->setValuesForKeysWithDictionary(dictionary);
  return record;
}

Ref<JXServerConfig> JXServerConfig::withServer(const JXServerConfig& server) {
  return withDictionary(server.dictionary());
}

// Applies the keys that are present and leaves the other fields as they were, so calling it on a
// filled record merges instead of resetting.
void JXServerConfig::setValuesForKeysWithDictionary(const platform::Dictionary& dictionary) {
  platform::Dictionary values = dictionary;
  // Dropped from a copy up front so that these keys do not reach the unknown-key branch and fill
  // the log.
  for (auto key : legacyKeys())
    if (auto it = values.find(key); it != values.end()) values.erase(it);
  for (const auto& [key, value] : values) {
    if (key == "identifier") {
      setIdentifier(textValue(value));
    } else if (key == "friendlyName") {
      setFriendlyName(textValue(value));
    } else if (key == "connections") {
      // Entries that are not dictionaries are skipped. A value that is not an array leaves the
      // list empty, and setConnections then clears the connections the record had.
      std::vector<platform::Dictionary> list;
      if (const platform::Array* array = value.array())
        for (const auto& entry : *array)
          if (const platform::Dictionary* connection = entry.dictionary()) list.push_back(*connection);
      setConnections(std::move(list));
    } else if (key == "owned") {
      setOwned(value.toBool());
    } else if (key == "myZelkAccount") {
      setMyZelkAccount(textValue(value));
    } else if (key == "sourceTitle") {
      setSourceTitle(textValue(value));
    } else {
      // A settings file is outside input: a key we do not know is skipped, not fatal.
      JXCLOG("Ignoring unknown key %@ in stored server %@", key, identifier());
    }
  }
}

platform::Dictionary JXServerConfig::dictionary() const {
  platform::Dictionary stored;
  // A missing identifier or name is written as an empty text so that the key is present in the
  // stored form; the two optional keys further down are left out instead.
  stored.emplace("identifier", identifier().value_or(""));
  stored.emplace("friendlyName", friendlyName().value_or(""));
  platform::Array list;
  // connections() returns copies, and the loop keeps that temporary vector alive, so moving out of
  // its elements does not touch the record's own entries.
  for (auto& connection : connections()) list.emplace_back(std::move(connection));
  stored.emplace("connections", std::move(list));
  // The flag as the server or the account service set it: the ownership
  // rule's answer depends on who is signed in right now and would make
  // every unmapped server owned for good when written while signed out.
  stored.emplace("owned", storedOwned());
  if (auto account = myZelkAccount()) stored.emplace("myZelkAccount", *account);
  if (auto title = sourceTitle()) stored.emplace("sourceTitle", *title);
  return stored;
}

void JXServerConfig::updatePropertiesWithRootContainer(const JXCRootContainer& root) {
  setVersion(root.version());
  setSupportsDeletion(root.allowMediaDeletion());
  setSupportsMultiUser(root.multiuser());
  setSupportsAudioTranscoding(root.transcoderAudio());
  setSupportsVideoTranscoding(root.supportsVideoTranscoding());
  setServerClass(root.serverClass());
  // Replaces the mapping with what the root reports. owned(), supportsDeletion() and
  // supportsSync() read it on each call, so their answers can change as soon as this line has run.
  setMyZelkAccount(root.myZelkUsername());
  auto state = root.myZelkMappingState();
  setMappingState(JXCStringAdditions::mappingStateValue(state ? std::optional<std::string_view>(*state)
                                                              : std::nullopt));
}

// ---- Version and capabilities

bool JXServerConfig::checksFilesOfLibraryItems() const {
  // An absent server class compares unequal to the text, so a server that reported no class passes
  // this half of the test.
  return hasMinimumVersionMajor(0, 9, 7, 3) && serverClass() != "secondary";
}

bool JXServerConfig::hasMinimumVersionMajor(std::uint32_t major, std::uint32_t minor, std::uint32_t release,
                                            std::uint32_t revision) const {
  auto text = version();
  if (!text) return false;
  std::string_view numbers = *text;
  numbers = numbers.substr(0, numbers.find('-'));
  auto pieces = split(numbers, '.');
  if (pieces.size() < 3) return false;
  const std::uint32_t have[4] = {static_cast<std::uint32_t>(intValue(pieces[0])),
                                 static_cast<std::uint32_t>(intValue(pieces[1])),
                                 static_cast<std::uint32_t>(intValue(pieces[2])),
                                 pieces.size() > 3 ? static_cast<std::uint32_t>(intValue(pieces[3])) : 0u};
  const std::uint32_t want[4] = {major, minor, release, revision};
  for (int i = 0; i < 3; ++i) {
    if (have[i] > want[i]) return true;
    if (have[i] != want[i]) return false;
  }
  return have[3] >= want[3];
}

bool JXServerConfig::supportsUniversalTranscoder() const { return hasMinimumVersionMajor(0, 9, 7, 17); }

// The first failing test names the reason, so the order matters: an unreachable server reports
// notReachable even when its version is also too old.
JXCSyncSupportResult JXServerConfig::supportsSync() const {
  if (!reachable()) return JXCSyncSupportResult::notReachable;
  if (!hasMinimumVersionMajor(0, 9, 6, 8)) return JXCSyncSupportResult::serverCannotSync;
  if (!myZelkAccount()) return JXCSyncSupportResult::notSignedIn;
  return JXCSyncSupportResult::supported;
}

// The server-wide answer comes first, then an owner passes without a look at the sections. For a
// server that is not owned, a higher version is needed and the loaded section with this UUID must
// allow sync. While the sections are not loaded the answer is noPermission, so it can change after
// they arrive.
JXCSyncSupportResult JXServerConfig::supportsSyncForLibrarySectionWithUUID(
    const std::optional<std::string>& uuid) const {
  if (!uuid || uuid->empty()) return JXCSyncSupportResult::noLibraryUUID;
  auto server = supportsSync();
  if (server != JXCSyncSupportResult::supported) return server;
  if (owned()) return JXCSyncSupportResult::supported;
  if (!hasMinimumVersionMajor(0, 9, 9, 4)) return JXCSyncSupportResult::serverCannotSync;
  if (auto sections = librarySections()) {
    for (const auto& object : *sections) {
      auto section = std::dynamic_pointer_cast<JXCLibrarySectionObject>(object);
      if (section && section->uuid() == *uuid && section->allowSync()) return JXCSyncSupportResult::supported;
    }
  }
  return JXCSyncSupportResult::noPermission;
}

// The stored flag settles it when set. Otherwise an unmapped server counts as owned while signed
// out and as not owned while signed in, and a mapped one needs a signed-in account whose e-mail or
// user name matches. An empty mapping text is treated like none. The result follows the account
// state, so it should not be cached across a sign-in or sign-out.
bool JXServerConfig::owned() const {
  if (storedOwned()) return true;
  auto accounts = JXAccountManager::sharedManager();
  auto mapping = myZelkAccount();
  bool mapped = mapping && !mapping->empty();
  if (!accounts->authToken()) return !mapped;
  if (!mapped) return false;
  if (auto email = accounts->email(); email && equalIgnoringCase(*mapping, *email)) return true;
  if (auto name = accounts->username(); name && equalIgnoringCase(*mapping, *name)) return true;
  return false;
}

bool JXServerConfig::supportsDeletion() const { return supportsDeletion_.load() && owned(); }

bool JXServerConfig::reachable() const {
  // A current connection alone is not enough: until the checked flag is set, one that was merely
  // assigned does not make the server reachable.
  if (!reachabilityChecked()) return false;
  std::lock_guard lock(connectionsMutex_);
  return currentConnection_ != nullptr;
}

bool JXServerConfig::shouldAlwaysStream(const Ref<JXCBaseObject>& item) {
  // With the preference off everything streams, and neither roaming nor the item is looked at.
  // With it on, a local server also answers true for a null item.
  if (!platform::UserDefaults::standard().boolForKey(JXPreferSyncedContent)) return true;
  if (roaming()) return false;
  if (item && item->mediaType() == JXCPlayQueueMediaType::video) return supportsVideoTranscoding();
  return true;
}

std::string JXServerConfig::description() const {
  auto base = urlString();
  if (base)
    return platform::format("%@{identifier=%@, friendlyName=%@, urlString=%@}", platform::Object::description(),
                            identifier(), friendlyName(), *base);
  return platform::format("%@{identifier=%@, friendlyName=%@}", platform::Object::description(), identifier(),
                          friendlyName());
}


// ---- Plain fields

#define JX_LOCKED_FIELD(Type, getter, setter, member) \
  Type JXServerConfig::getter() const {               \
    std::lock_guard lock(fieldsMutex_);               \
    return member;                                    \
  }                                                   \
  void JXServerConfig::setter(Type value) {           \
    std::lock_guard lock(fieldsMutex_);               \
    member = std::move(value);                        \
  }

// Each line below expands to a getter and a setter that hold fieldsMutex_ just for the copy or the
// move. A caller can walk its copy of a list while another thread replaces the field, though the
// objects in it are shared through their Refs. The mutex is not recursive, so no accessor of these
// fields may be called while it is held.
JX_LOCKED_FIELD(std::optional<std::string>, identifier, setIdentifier, identifier_)
JX_LOCKED_FIELD(std::optional<std::string>, friendlyName, setFriendlyName, friendlyName_)
JX_LOCKED_FIELD(std::optional<std::string>, version, setVersion, version_)
JX_LOCKED_FIELD(std::optional<std::string>, myZelkAccount, setMyZelkAccount, myZelkAccount_)
JX_LOCKED_FIELD(std::optional<std::string>, sourceTitle, setSourceTitle, sourceTitle_)
JX_LOCKED_FIELD(std::optional<std::string>, serverClass, setServerClass, serverClass_)
JX_LOCKED_FIELD(JXServerConfig::ObjectList, librarySections, setLibrarySections, librarySections_)
JX_LOCKED_FIELD(JXServerConfig::ObjectList, channels, setChannels, channels_)
JX_LOCKED_FIELD(JXServerConfig::ObjectList, recentlyAdded, setRecentlyAdded, recentlyAdded_)
JX_LOCKED_FIELD(JXServerConfig::ObjectList, onDeck, setOnDeck, onDeck_)
JX_LOCKED_FIELD(JXServerConfig::ObjectList, playlists, setPlaylists, playlists_)
JX_LOCKED_FIELD(std::optional<std::vector<Ref<JXCTranscodeJob>>>, transcodeJobs, setTranscodeJobs, transcodeJobs_)
JX_LOCKED_FIELD(std::optional<std::vector<Ref<platform::Object>>>, proxiedPlayers, setProxiedPlayers,
                proxiedPlayers_)

#undef JX_LOCKED_FIELD

Ref<JXCService> JXServerConfig::service() const {
  std::lock_guard lock(fieldsMutex_);
  // Yields null once nobody else owns the service, since the record does not keep it alive.
  return service_.lock();
}

void JXServerConfig::setService(const Ref<JXCService>& service) {
  std::lock_guard lock(fieldsMutex_);
  service_ = service;
}

// ---- Connections

std::vector<platform::Dictionary> JXServerConfig::connections() const {
  std::lock_guard lock(connectionsMutex_);
  std::vector<platform::Dictionary> copies;
  copies.reserve(connections_.size());
  for (const auto& entry : connections_) copies.push_back(*entry);
  return copies;
}

// Builds new entries before taking connectionsMutex_, which keeps that lock short. The current
// connection is left pointing at its old entry, which is then no longer shared with the list. A
// caller that wants them linked must call setCurrentConnection afterwards, as confirmConnection
// does.
void JXServerConfig::setConnections(std::vector<platform::Dictionary> connections) {
  std::lock_guard update(updateLock_);
  std::vector<Entry> entries;
  entries.reserve(connections.size());
  for (auto& connection : connections) entries.push_back(std::make_shared<platform::Dictionary>(std::move(connection)));
  std::lock_guard lock(connectionsMutex_);
  connections_ = std::move(entries);
}

platform::Dictionary JXServerConfig::addConnection(const std::string& host, const std::string& port,
                                                   JXCConnectionType type,
                                                   const std::optional<std::string>& accessToken) {
  std::lock_guard update(updateLock_);
  std::unique_lock lock(connectionsMutex_);
  // Host, port text and type must all match, so the same host and port found by discovery and
  // typed by hand stay two entries.
  for (const auto& entry : connections_) {
    if (ZelkConnection::connectionHost(*entry) != host || ZelkConnection::connectionPortString(*entry) != port ||
        ZelkConnection::connectionType(*entry) != type)
      continue;
    // The token is written into the shared entry itself, so a current connection that points at
    // this entry carries it at once. Without a new token the entry keeps the one it has.
    if (accessToken) {
      (*entry)[std::string(JXCConnectionAccessTokenKey)] = *accessToken;
      platform::Dictionary copy = *entry;
      // The list lock is dropped before logging so that readers of the connections do not wait for
      // it; updateLock_ stays held and still keeps other list changes out.
      lock.unlock();
      JXCLOG("Duplicate connection to %@, adding access token %@", host, ZelkConnection::maskedToken(*accessToken));
      return copy;
    }
    return *entry;
  }

  auto entry = std::make_shared<platform::Dictionary>(ZelkConnection::connectionWithHost(host, port, type, accessToken));
  // Picks one end of the list, and the first matching rule wins. An empty list takes the insert
  // path, where both ends are the same.
  bool append = false;
  if (!connections_.empty()) {
    std::string first = ZelkConnection::connectionHost(*connections_.front()).value_or("");
    if (type == JXCConnectionType::myZelk) {
      append = true;
    } else if (type == JXCConnectionType::discovered) {
      append = false;
    } else if (_isLocalIP(first)) {
      // A private address at the front keeps its place against a manual entry. With a first host
      // under 192.168., a manual host is appended even when it is private too; with a public first
      // host, a private one goes to the front.
      append = true;
    } else if (_isLocalIP(host)) {
      append = false;
    } else {
      // Reached when neither the first host nor the new one is a private address. A name such as
      // "nas.local" goes last, any other name or public address goes first.
      append = endsWith(host, ".local.") || endsWith(host, ".local");
    }
  }
  if (append)
    connections_.push_back(entry);
  else
    connections_.insert(connections_.begin(), entry);
  platform::Dictionary copy = *entry;
  lock.unlock();
  JXCLOG("%s new connection %@:%@.", append ? "Appending" : "Inserting", host, port);
  return copy;
}

// Matches whole dictionaries, so an entry that has gained a token since the caller copied it is
// not removed. If the removed entry is the current one, shared ownership keeps it usable and
// currentConnectionIndex() then answers kConnectionNotFound.
void JXServerConfig::removeConnection(const platform::Dictionary& connection) {
  std::lock_guard update(updateLock_);
  std::lock_guard lock(connectionsMutex_);
  std::erase_if(connections_, [&](const Entry& entry) { return *entry == connection; });
}

std::optional<platform::Dictionary> JXServerConfig::currentConnection() const {
  std::lock_guard lock(connectionsMutex_);
  if (!currentConnection_) return std::nullopt;
  return *currentConnection_;
}

void JXServerConfig::setCurrentConnection(const std::optional<platform::Dictionary>& connection) {
  std::lock_guard lock(connectionsMutex_);
  if (!connection) {
    currentConnection_ = nullptr;
    return;
  }
  // Pointing at the list's own entry is what lets a token added later through addConnection show
  // up in the current connection. The lone copy made when nothing matches does not get such
  // updates.
  for (const auto& entry : connections_) {
    if (*entry == *connection) {
      currentConnection_ = entry;
      return;
    }
  }
  currentConnection_ = std::make_shared<platform::Dictionary>(*connection);
}

// Compares by content and not by pointer, so a current connection that came from a replaced list
// still finds its equal; among equal entries the lowest index is returned.
long JXServerConfig::currentConnectionIndex() const {
  std::lock_guard lock(connectionsMutex_);
  if (!currentConnection_) return -1;
  for (std::size_t i = 0; i < connections_.size(); ++i)
    if (*connections_[i] == *currentConnection_) return static_cast<long>(i);
  return kConnectionNotFound;
}

// Feeding back -1 or kConnectionNotFound from currentConnectionIndex() falls outside the list and
// clears the current connection.
void JXServerConfig::setCurrentConnectionIndex(long index) {
  std::lock_guard lock(connectionsMutex_);
  if (index >= 0 && static_cast<std::size_t>(index) < connections_.size())
    currentConnection_ = connections_[static_cast<std::size_t>(index)];
  else
    currentConnection_ = nullptr;
}

std::optional<std::string> JXServerConfig::urlString() const {
  // Copied before urlMutex_ is taken, so connectionsMutex_ and urlMutex_ are not held together
  // here and no lock order between them is needed.
  auto current = currentConnection();
  std::lock_guard lock(urlMutex_);
  if (!current) {
    urlConnection_.reset();
    urlText_.clear();
    return std::nullopt;
  }
  // Whole-dictionary equality: a change of scheme alone must rebuild the text too.
  if (!urlConnection_ || !(*urlConnection_ == *current)) {
    urlText_ = JXNetUtils::urlStringForConnection(*current);
    urlConnection_ = std::move(current);
  }
  return urlText_;
}

bool JXServerConfig::_isLocalIP(std::string_view host) {
  if (host.starts_with("10.") || host.starts_with("192.168.") || host.starts_with("127.0.0.")) return true;
  // Only the second number decides within 172.: 16 to 31 is private, so 20 passes and 32 does not.
  // Fewer or more than four pieces answer false.
  if (host.starts_with("172.")) {
    auto pieces = split(host, '.');
    if (pieces.size() == 4) {
      std::int32_t second = intValue(pieces[1]);
      if (second >= 16 && second <= 31) return true;
    }
    return false;
  }
  // IPv6: link-local fe80::/10 and unique-local fc00::/7, also bracketed
  // or with a zone ("fe80::1%en0").
  if (host.find(':') == std::string_view::npos) return false;
  // inet_pton accepts neither brackets nor a zone, so both are cut first: "[fe80::1%en0]" becomes
  // "fe80::1". Text without a percent sign passes the second cut unchanged.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  host = host.substr(0, host.find('%'));
  in6_addr address{};
  if (inet_pton(AF_INET6, std::string(host).c_str(), &address) != 1) return false;
  const std::uint8_t* b = address.s6_addr;
  // The first test checks ten bits: 0xfe, then a second byte from 0x80 to 0xbf. The second test
  // ignores the lowest bit of the first byte, so both 0xfc and 0xfd match.
  return (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || (b[0] & 0xfe) == 0xfc;
}

std::uint32_t JXServerConfig::getConnectionIP(const platform::Dictionary& connection) {
  return JXNetUtils::networkAddressFromPresentationAddress(ZelkConnection::connectionHost(connection));
}

// ---- Request fields and URLs

bool JXConnectionTrust::isPublishedHost(const JXServerConfig& server, const std::string& host) {
  // Only account-service entries count as published. The port is not compared, and an entry
  // without a host matches nothing.
  for (const auto& entry : server.connections())
    if (ZelkConnection::connectionType(entry) == JXCConnectionType::myZelk &&
        ZelkConnection::connectionHost(entry) == host)
      return true;
  return false;
}

// Answers for a host by itself, before any entry for it needs to exist. A published host answers
// false. For others it looks at the two sources tokenForConnection falls back on: the signed-in
// account's token for an owned server, or a non-empty token on an account-service entry.
bool JXConnectionTrust::wouldSendAccountTokenTo(const JXServerConfig& server, const std::string& host) {
  if (isPublishedHost(server, host)) return false;
  if (server.owned() && JXAccountManager::sharedManager()->authToken()) return true;
  for (const auto& entry : server.connections())
    if (ZelkConnection::connectionType(entry) == JXCConnectionType::myZelk) {
      auto token = ZelkConnection::connectionAccessToken(entry);
      if (token && !token->empty()) return true;
    }
  return false;
}

// Connections that were not typed by hand pass at once. A manual one needs either its confirmed
// flag or a host that the account service also lists.
bool JXConnectionTrust::mayCarryAccountToken(const JXServerConfig& server, const platform::Dictionary& connection) {
  if (ZelkConnection::connectionType(connection) != JXCConnectionType::manual) return true;
  auto confirmed = connection.find(std::string(JXCConnectionConfirmedKey));
  if (confirmed != connection.end() && confirmed->second.toBool()) return true;
  auto host = ZelkConnection::connectionHost(connection);
  return host && isPublishedHost(server, *host);
}

// Works on copies and writes the whole list back, so the flag ends up in the new entries. When no
// manual entry matches, the list and the current connection stay untouched.
void JXConnectionTrust::confirmConnection(JXServerConfig& server, const std::string& host, const std::string& port) {
  auto connections = server.connections();
  bool changed = false;
  for (auto& entry : connections)
    if (ZelkConnection::connectionType(entry) == JXCConnectionType::manual &&
        ZelkConnection::connectionHost(entry) == host && ZelkConnection::connectionPortString(entry) == port) {
      entry[std::string(JXCConnectionConfirmedKey)] = true;
      changed = true;
    }
  if (!changed) return;
  // Read before the list is replaced, because the current connection has to be linked to the new
  // entries afterwards.
  auto current = server.currentConnection();
  server.setConnections(std::move(connections));
  // The copy of the current connection needs the flag as well: setCurrentConnection looks for an
  // entry equal as a whole, and without the flag it would find none and keep a lone, unconfirmed
  // dictionary.
  if (current && ZelkConnection::connectionType(*current) == JXCConnectionType::manual &&
      ZelkConnection::connectionHost(*current) == host && ZelkConnection::connectionPortString(*current) == port) {
    (*current)[std::string(JXCConnectionConfirmedKey)] = true;
    server.setCurrentConnection(*current);
  } else if (current) {
    // The content is unchanged, but the call moves the current connection from the old entry to
    // its equal in the new list.
    server.setCurrentConnection(*current);
  }
}

// Tries the connection's own token, then the account's token for an owned server, then that of the
// first account-service entry. A null connection skips the first step and the manual-host check.
// An owned server ends at the account's token even when that is missing, for example while signed
// out.
std::optional<std::string> JXServerConfig::tokenForConnection(const platform::Dictionary* connection) const {
  if (connection) {
    auto own = ZelkConnection::connectionAccessToken(*connection);
    if (own && !own->empty()) return own;
    // Any host can answer with this server's identifier: a host typed by
    // hand that the account did not publish gets the account's token only
    // once the person confirmed it is this server.
    if (!JXConnectionTrust::mayCarryAccountToken(*this, *connection)) return std::nullopt;
  }
  if (owned()) return JXAccountManager::sharedManager()->authToken();
  // Taken this late because mayCarryAccountToken can call connections(), which locks the same
  // non-recursive mutex.
  std::lock_guard lock(connectionsMutex_);
  for (const auto& entry : connections_)
    if (ZelkConnection::connectionType(*entry) == JXCConnectionType::myZelk)
      return ZelkConnection::connectionAccessToken(*entry);
  return std::nullopt;
}

platform::Dictionary JXServerConfig::URLParametersForConnection(const platform::Dictionary* connection) {
  platform::Dictionary fields;
  // Leaves out missing and empty values, so a request without a token carries no token field at
  // all instead of an empty one.
  auto put = [&fields](std::string_view name, const std::optional<std::string>& value) {
    if (value && !value->empty()) fields.insert_or_assign(std::string(name), *value);
  };
  auto device = UIDevice::currentDevice();
  put(JXCZelkTokenField, tokenForConnection(connection));
  put(JXCZelkClientIdentifierField, device->identifier());
  put(JXCZelkClientPlatformField, std::string("iOS"));
  put(JXCZelkPlatformField, std::string("iOS"));
  put(JXCZelkPlatformVersionField, device->systemVersion());
  put(JXCZelkVersionField, UIApplication::sharedApplication().version());
  put(JXCZelkDeviceNameField, device->name());
  put(JXCZelkDeviceField, JXCStringAdditions::stringWithDeviceType(device->type()));
  put(JXCZelkModelField, platform::format("%lu,%lu", device->majorVersion(), device->minorVersion()));
  put(JXCZelkProductField, std::string("Zelk/iOS"));
  const auto& languages = device->profile().preferredLanguages;
  if (!languages.empty()) put(JXCZelkLanguageField, languages.front());
  auto accounts = JXAccountManager::sharedManager();
  // The user name is sent only when an account is signed in and the server has reported multi-user
  // support.
  if (accounts->accountID() && supportsMultiUser()) put(JXCZelkUsernameField, accounts->username());
  return fields;
}

platform::Dictionary JXServerConfig::URLParameters() {
  // The local copy keeps the dictionary alive while its pointer is used, even if another thread
  // changes the current connection meanwhile.
  auto current = currentConnection();
  return URLParametersForConnection(current ? &*current : nullptr);
}

std::optional<std::string> JXServerConfig::URLByAddingFieldsToURL(const std::optional<std::string>& url,
                                                                  const platform::Dictionary* connection) {
  if (!url) return std::nullopt;
  auto parsed = JXCURLReference::parse(*url);
  // A relative reference is refused here, so paths must be resolved against a base URL first.
  if (!parsed || !parsed->scheme) return std::nullopt;
  auto query = JXCDictionaryAdditions::queryStringValue(URLParametersForConnection(connection));
  if (!query) return url;
  // The fields go into the query, ahead of any fragment, where the server sees them.
  std::string_view text = *url;
  // For a URL ending in "/a?x=1#t" the head stops after "x=1", the fields follow an "&" since a
  // question mark is already there, and "#t" is put back last. Without a fragment the head is the
  // whole text.
  std::size_t hash = text.find('#');
  std::string_view head = text.substr(0, hash);
  std::string out(head);
  out += head.find('?') == std::string_view::npos ? '?' : '&';
  out += *query;
  if (hash != std::string_view::npos) out += text.substr(hash);
  return out;
}

std::optional<std::string> JXServerConfig::URLByAddingFieldsToURL(const std::optional<std::string>& url) {
  auto current = currentConnection();
  return URLByAddingFieldsToURL(url, current ? &*current : nullptr);
}

std::optional<platform::URLRequest> JXServerConfig::URLRequestForURL(const std::optional<std::string>& url,
                                                                     std::string_view method,
                                                                     const platform::Dictionary* connection) {
  // The fields travel in the query, so the finished URL can contain a token and should be masked
  // before it is logged, as dataForPath does.
  auto full = URLByAddingFieldsToURL(url, connection);
  if (!full) return std::nullopt;
  platform::URLRequest request(*full, platform::URLRequestCachePolicy::reloadIgnoringLocalCacheData,
                               platform::URLRequest::kDefaultTimeoutInterval);
  request.setHTTPMethod(std::string(method));
  return request;
}

std::optional<platform::URLRequest> JXServerConfig::URLRequestForURL(const std::optional<std::string>& url,
                                                                     std::string_view method) {
  auto current = currentConnection();
  return URLRequestForURL(url, method, current ? &*current : nullptr);
}

std::optional<std::string> JXServerConfig::baseURLOfFirstConnection() const {
  std::lock_guard lock(connectionsMutex_);
  if (connections_.empty()) return std::nullopt;
  return JXNetUtils::urlStringForConnection(*connections_.front());
}

// Can build a URL before any connection has been chosen, by falling back to the preferred entry.
// It adds no request fields itself, so a caller that needs the token must pass the result through
// URLByAddingFieldsToURL.
std::optional<std::string> JXServerConfig::URLForPath(std::string_view path) {
  auto base = urlString();
  if (!base) base = baseURLOfFirstConnection();
  if (!base) return std::nullopt;
  return JXCURLReference::resolve(path, *base);
}

std::optional<platform::URLRequest> JXServerConfig::URLRequestForPath(std::string_view path) {
  auto base = urlString();
  if (!base) return std::nullopt;
  return URLRequestForURL(JXCURLReference::resolve(path, *base));
}

// Fails in two ways before any network traffic: no current connection, or a URL that could not be
// built. After that the result and the error come from performBlockingRequest, which is called
// with none of the record's locks taken here.
std::optional<platform::Bytes> JXServerConfig::dataForPath(std::string_view path, std::string_view method,
                                                           platform::Error* error) {
  auto base = urlString();
  if (!base) {
    JXCLOG("Attempting to load data from a server with no current connection: %@", description());
    platform::setError(error, platform::Error::withDescription(
                                  std::string(JXCServerDomain), 0,
                                  "Attempting to load data from a server with no current connection."));
    return std::nullopt;
  }
  auto request = URLRequestForURL(JXCURLReference::resolve(path, *base), method);
  if (!request) {
    platform::Dictionary info;
    // The error holds an owning reference, so the record lives at least as long as an error that
    // is kept.
    info.emplace("Server", Ref<platform::Object>(shared_from_this()));
    platform::setError(error, zelkErrorWithCode(1001, std::move(info)));
    return std::nullopt;
  }
  JXCLOG("Requesting %@ (method: %@)", JXCLog::maskTokens(request->url()), std::string(method));

  return performBlockingRequest(*request, error);
}

// Fetches a small XML document and reads the "token" attribute of its root element. A failed
// request, a body that does not parse and a missing attribute each end in nullopt with an error of
// their own.
std::optional<std::string> JXServerConfig::transientTokenWithError(platform::Error* error) {
  // Errors are collected here and handed over on failure, so the caller's error object is not
  // written when a token is returned.
  platform::Error failure;
  auto body = dataForPath("/security/token?type=delegation&scope=all", &failure);
  if (!body) {
    platform::setError(error, std::move(failure));
    return std::nullopt;
  }
  auto document = JXCXMLDocument::withData(*body, &failure);
  if (!document) {
    platform::setError(error, std::move(failure));
    return std::nullopt;
  }
  if (auto token = JXCXMLAdditions::stringForAttribute(document->rootElement(), "token")) return token;
  platform::setError(error, platform::Error::withDescription(std::string(JXCServerErrorDomain), 1,
                                                             "No token returned from server"));
  return std::nullopt;
}
