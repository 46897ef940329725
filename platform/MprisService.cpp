/*
 * Shows the now-playing state as an MPRIS player on the D-Bus session bus and turns calls from the
 * bus into remote-control events. start connects, publishes the interfaces, takes the bus name,
 * subscribes to NowPlayingInfoCenter and last starts the thread that runs serve. From the
 * observer, update stores a new Snapshot under the mutex and sets a flag; the serving thread sees
 * the flag and sends the signal, and the property callbacks answer from copies of the Snapshot.
 * Once that thread runs, the connection belongs to it until ~Impl has joined it.
 */
#include "platform/MprisService.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/NowPlaying.h"
#include "platform/PushNotifications.h"

namespace platform {

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The path MPRIS reserves for saying that there is no current track.
constexpr const char* kNoTrack = "/org/mpris/MediaPlayer2/TrackList/NoTrack";
// Neither a change nor the wish to stop wakes the waiting thread, so this bound of 50 ms is about
// how late it notices them.
constexpr uint64_t kWaitMicroseconds = 50000;

// What the bus shows, taken from the now-playing dictionary.
struct Snapshot {
  bool present = false;
  std::string title, album, artist;
  double length = 0;   // seconds; 0 unknown
  double elapsed = 0;  // seconds
  double rate = 0;
  // Part of the track's object path, by which a client's SetPosition says which item it means.
  uint64_t track = 0;  // grows with every new item
};

// A missing key and a value that is not a string both give an empty text, which metadata then
// leaves out.
std::string textOf(const Dictionary& info, std::string_view key) {
  auto at = info.find(key);
  if (at == info.end()) return {};
  const std::string* text = at->second.string();
  return text ? *text : std::string();
}

double numberOf(const Dictionary& info, std::string_view key) {
  auto at = info.find(key);
  if (at == info.end() || !at->second.isNumber()) return 0;
  double value = at->second.toDouble();
  // NaN and infinity have no usable integer form in microseconds(), so they become 0, as a missing
  // number does.
  return std::isfinite(value) ? value : 0;
}

// Rounds instead of cutting off: 1.5 seconds give 1500000.
int64_t microseconds(double seconds) { return static_cast<int64_t>(std::llround(seconds * 1e6)); }

}  // namespace

// The vtable callbacks get a raw pointer to this object as their data, so it must stay at one
// address and outlive the slots. The destructor releases the slots itself for that reason.
struct MprisService::Impl {
  sd_bus* bus = nullptr;
  sd_bus_slot* rootSlot = nullptr;
  sd_bus_slot* playerSlot = nullptr;
  sd_bus_slot* pushSlot = nullptr;
  bool registrarInstalled = false;
  std::string busName;
  std::string identity;
  // 0 stands for no observer; the destructor relies on it when start gave up early.
  uint64_t observer = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  // Set by whichever thread reports a change, cleared by the serving thread.
  std::atomic<bool> changed{false};

  // Guards the snapshot; the bus handles and names are set up before the thread starts.
  std::mutex mutex;
  Snapshot snapshot;

  // The order matters. The observer and the registrar go first so that no new work arrives, then
  // the thread is joined because it uses the bus, and the slots and the connection are released
  // last. It also runs when start fails half way, so it copes with members that were never set.
  ~Impl() {
    if (observer) NowPlayingInfoCenter::shared().removeObserver(observer);
    if (registrarInstalled) PushNotifications::shared().setRegistrar(nullptr);
    stopping = true;
    if (thread.joinable()) thread.join();
    sd_bus_slot_unref(rootSlot);
    sd_bus_slot_unref(playerSlot);
    sd_bus_slot_unref(pushSlot);
    // Sends replies still queued before it closes the connection.
    if (bus) sd_bus_flush_close_unref(bus);
  }

  // Returns a copy so that a callback sees one consistent state and holds no lock while it
  // delivers an event. A handler that changed the now-playing info on the same thread would
  // otherwise block on this mutex in update.
  Snapshot current() {
    std::lock_guard lock(mutex);
    return snapshot;
  }

  // Track 3 gives "/org/mpris/MediaPlayer2/Track/3".
  std::string trackId(const Snapshot& s) const {
    if (!s.present) return kNoTrack;
    return std::string(kPath) + "/Track/" + std::to_string(s.track);
  }

  void update(const std::optional<Dictionary>& info) {
    {
      std::lock_guard lock(mutex);
      Snapshot next;
      // Carried over even when there is no info, so numbers are not reused: after item 3 and a
      // pause with nothing playing, the next item is 4.
      next.track = snapshot.track;
      if (info) {
        next.present = true;
        next.title = textOf(*info, kNowPlayingTitle);
        next.album = textOf(*info, kNowPlayingAlbumTitle);
        next.artist = textOf(*info, kNowPlayingArtist);
        next.length = numberOf(*info, kNowPlayingDuration);
        next.elapsed = numberOf(*info, kNowPlayingElapsedTime);
        next.rate = numberOf(*info, kNowPlayingPlaybackRate);
      }
      // Elapsed time and rate are left out of the comparison on purpose: pausing or progress must
      // not look like a new track. A changed length does count, so an item whose length goes from
      // 0 to 240 gets a new number.
      const bool sameItem = next.present && snapshot.present && next.title == snapshot.title &&
                            next.album == snapshot.album && next.artist == snapshot.artist &&
                            next.length == snapshot.length;
      if (next.present && !sameItem) ++next.track;
      snapshot = next;
    }
    // Set after the snapshot is stored, so the serving thread cannot see the flag and still read
    // the old state. The signal is not sent from here because this may be another thread than the
    // one that owns the bus.
    changed = true;
  }

  void serve() {
    while (!stopping) {
      // The flag is cleared before the values are read: a change that arrives while the signal is
      // being built sets it again and is announced in the next round. Several changes within one
      // round merge into one signal, whose values come from the property callbacks below.
      if (changed.exchange(false))
        sd_bus_emit_properties_changed(bus, kPath, kPlayerInterface, "PlaybackStatus", "Metadata", "CanPlay",
                                       "CanPause", "CanSeek", nullptr);
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      // Something was handled, so more may be queued; the loop waits once there is nothing left to
      // process.
      if (r > 0) continue;
      sd_bus_wait(bus, kWaitMicroseconds);
    }
  }

  // ---- Methods

  static int deliverPush(sd_bus_message* m, void*, sd_bus_error* error) {
    // The text belongs to the message and is valid as long as the message is.
    const char* json = nullptr;
    int r = sd_bus_message_read(m, "s", &json);
    if (r < 0) return r;
    std::string why;
    if (!PushNotifications::shared().deliverJSON(json ? json : "", &why))
      return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "not a payload: %s", why.c_str());
    return sd_bus_reply_method_return(m, "");
  }

  // Runs on the serving thread and does not look at the snapshot, so a command is delivered even
  // when no item is present. The caller gets an empty reply that says nothing about the effect.
  static int command(sd_bus_message* m, RemoteControlSubtype subtype) {
    RemoteControlEvents::shared().deliver(static_cast<int>(subtype));
    return sd_bus_reply_method_return(m, "");
  }
  static int play(sd_bus_message* m, void*, sd_bus_error*) { return command(m, RemoteControlSubtype::play); }
  static int pause(sd_bus_message* m, void*, sd_bus_error*) { return command(m, RemoteControlSubtype::pause); }
  static int stop(sd_bus_message* m, void*, sd_bus_error*) { return command(m, RemoteControlSubtype::stop); }
  static int playPause(sd_bus_message* m, void*, sd_bus_error*) {
    return command(m, RemoteControlSubtype::togglePlayPause);
  }
  static int next(sd_bus_message* m, void*, sd_bus_error*) { return command(m, RemoteControlSubtype::nextTrack); }
  static int previous(sd_bus_message* m, void*, sd_bus_error*) {
    return command(m, RemoteControlSubtype::previousTrack);
  }
  // Serves Raise and Quit, which the interface requires; CanRaise and CanQuit tell clients that
  // they do nothing.
  static int nothing(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }
  static int openUri(sd_bus_message*, void*, sd_bus_error* error) {
    return sd_bus_error_set(error, SD_BUS_ERROR_NOT_SUPPORTED, "Opening addresses is not supported.");
  }

  // The offset is relative, in microseconds, and counts from the elapsed time last reported. With
  // 100 seconds elapsed, -5000000 leads to 95; with 3 elapsed it stops at 0. Going past a known
  // end skips to the next track: at 238 of 240 seconds, +5000000 gives 243. An unknown length sets
  // no upper bound.
  static int seek(sd_bus_message* m, void* data, sd_bus_error*) {
    int64_t offset = 0;
    int r = sd_bus_message_read(m, "x", &offset);
    if (r < 0) return r;
    Snapshot s = static_cast<Impl*>(data)->current();
    if (s.present) {
      double to = s.elapsed + static_cast<double>(offset) / 1e6;
      if (to < 0) to = 0;
      if (s.length > 0 && to > s.length)
        RemoteControlEvents::shared().deliver(static_cast<int>(RemoteControlSubtype::nextTrack));
      else
        RemoteControlEvents::shared().deliverPosition(to);
    }
    return sd_bus_reply_method_return(m, "");
  }

  // The position is absolute. A request that names another track, such as one sent just before the
  // item changed, is ignored, and so is a position outside the item; seek, by contrast, clamps at
  // 0 and skips at the end. The caller gets a normal reply in these cases too.
  static int setPosition(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* track = nullptr;
    int64_t position = 0;
    int r = sd_bus_message_read(m, "ox", &track, &position);
    if (r < 0) return r;
    auto* self = static_cast<Impl*>(data);
    Snapshot s = self->current();
    const double to = static_cast<double>(position) / 1e6;
    if (s.present && track && self->trackId(s) == track && to >= 0 && (s.length <= 0 || to <= s.length))
      RemoteControlEvents::shared().deliverPosition(to);
    return sd_bus_reply_method_return(m, "");
  }

  // ---- Properties

  static int constantFalse(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                           sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 0);
  }
  static int constantTrue(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                          sd_bus_error*) {
    return sd_bus_message_append(reply, "b", 1);
  }
  static int noStrings(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    // The 0 is the number of strings that follow, which makes an empty array.
    return sd_bus_message_append(reply, "as", 0);
  }
  static int identityProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                              sd_bus_error*) {
    return sd_bus_message_append(reply, "s", static_cast<Impl*>(data)->identity.c_str());
  }
  // Answers for the rate, its minimum and maximum, and the volume. Equal bounds tell clients that
  // the speed cannot be changed.
  static int unitRate(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    return sd_bus_message_append(reply, "d", 1.0);
  }
  static int status(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                    sd_bus_error*) {
    Snapshot s = static_cast<Impl*>(data)->current();
    // A missing rate reads as 0, so an item that gives none shows as paused.
    const char* text = !s.present ? "Stopped" : s.rate > 0 ? "Playing" : "Paused";
    return sd_bus_message_append(reply, "s", text);
  }
  static int position(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    Snapshot s = static_cast<Impl*>(data)->current();
    // The argument is read as 64 bits for "x", so the zero has to be an int64_t; a plain 0 in its
    // own call would be too narrow.
    return sd_bus_message_append(reply, "x", s.present ? microseconds(s.elapsed) : int64_t{0});
  }
  static int hasItem(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<Impl*>(data)->current().present ? 1 : 0);
  }
  static int canSeek(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                     sd_bus_error*) {
    Snapshot s = static_cast<Impl*>(data)->current();
    // Without a length a client could not scale a position bar, so seeking is offered for items of
    // known length.
    return sd_bus_message_append(reply, "b", s.present && s.length > 0 ? 1 : 0);
  }

  // Appends one dictionary entry, a string key with a variant value. The first negative result
  // stops the chain and is returned, so the message is not built further after a failure.
  static int entry(sd_bus_message* reply, const char* key, const char* signature, const char* value) {
    int r = sd_bus_message_open_container(reply, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(reply, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(reply, 'v', signature);
    // A signature that starts with 'a' stands for a list of strings here, and the value becomes
    // its single element. The artist needs this, since MPRIS defines it as a list.
    if (r >= 0) r = signature[0] == 'a' ? sd_bus_message_append(reply, "as", 1, value)
                                        : sd_bus_message_append(reply, signature, value);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }

  static int metadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* data,
                      sd_bus_error*) {
    auto* self = static_cast<Impl*>(data);
    Snapshot s = self->current();
    const std::string id = self->trackId(s);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    // Present even without an item, when it holds the no-track path.
    if (r >= 0) r = entry(reply, "mpris:trackid", "o", id.c_str());
    if (r >= 0 && s.length > 0) {
      r = sd_bus_message_open_container(reply, 'e', "sv");
      if (r >= 0) r = sd_bus_message_append(reply, "s", "mpris:length");
      // entry takes text values, so the number is written out here; "v" takes the inner type and
      // then the value.
      if (r >= 0) r = sd_bus_message_append(reply, "v", "x", microseconds(s.length));
      if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0 && !s.title.empty()) r = entry(reply, "xesam:title", "s", s.title.c_str());
    if (r >= 0 && !s.album.empty()) r = entry(reply, "xesam:album", "s", s.album.c_str());
    if (r >= 0 && !s.artist.empty()) r = entry(reply, "xesam:artist", "as", s.artist.c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
  }
};

namespace {

// The signatures must match what the callbacks read and append, as the compiler cannot check them.
// The properties are marked constant, which holds because the identity is set before the table is
// registered and not changed afterwards.
const sd_bus_vtable kRootVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", MprisService::Impl::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Quit", "", "", MprisService::Impl::nothing, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_PROPERTY("CanQuit", "b", MprisService::Impl::constantFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", MprisService::Impl::constantFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", MprisService::Impl::constantFalse, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Identity", "s", MprisService::Impl::identityProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedUriSchemes", "as", MprisService::Impl::noStrings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("SupportedMimeTypes", "as", MprisService::Impl::noStrings, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// The properties marked as emitting changes are the same five that serve names in its signal; a
// new one has to be added in both places. Position carries no such mark, so clients have to ask
// for it rather than wait for a signal.
const sd_bus_vtable kPlayerVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Next", "", "", MprisService::Impl::next, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Previous", "", "", MprisService::Impl::previous, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Pause", "", "", MprisService::Impl::pause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("PlayPause", "", "", MprisService::Impl::playPause, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Stop", "", "", MprisService::Impl::stop, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Play", "", "", MprisService::Impl::play, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Seek", "x", "", MprisService::Impl::seek, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SetPosition", "ox", "", MprisService::Impl::setPosition, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("OpenUri", "s", "", MprisService::Impl::openUri, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("Seeked", "x", 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", MprisService::Impl::status, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Rate", "d", MprisService::Impl::unitRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Metadata", "a{sv}", MprisService::Impl::metadata, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Volume", "d", MprisService::Impl::unitRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Position", "x", MprisService::Impl::position, 0, 0),
    SD_BUS_PROPERTY("MinimumRate", "d", MprisService::Impl::unitRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("MaximumRate", "d", MprisService::Impl::unitRate, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoNext", "b", MprisService::Impl::constantTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanGoPrevious", "b", MprisService::Impl::constantTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", MprisService::Impl::hasItem, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanPause", "b", MprisService::Impl::hasItem, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanSeek", "b", MprisService::Impl::canSeek, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("CanControl", "b", MprisService::Impl::constantTrue, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Published on its own object path, under an interface name taken from the options, and just when
// one is given.
const sd_bus_vtable kPushVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Deliver", "s", "", MprisService::Impl::deliverPush, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

// sd-bus reports failures as negative errno values, hence the change of sign.
std::string describe(const char* what, int r) { return std::string(what) + ": " + std::strerror(-r); }

}  // namespace

// The name becomes a single element after "org.mpris.MediaPlayer2.", so dots are refused. That
// prefix has 23 characters; with 200 more the whole stays within the 255 that D-Bus allows.
// "my_player2" passes, "2nd" and "my-player" do not.
bool MprisService::isValidName(const std::string& name) {
  if (name.empty() || name.size() > 200 || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

// A failure at any step returns null and drops the Impl, whose destructor undoes the steps taken
// so far. The error text is written just when the caller passed a place for it.
std::unique_ptr<MprisService> MprisService::start(const Options& options, std::string* error) {
  auto fail = [&](std::string text) -> std::unique_ptr<MprisService> {
    if (error) *error = std::move(text);
    return nullptr;
  };
  if (!isValidName(options.name)) return fail("not a valid bus name element: \"" + options.name + "\"");
  auto impl = std::make_shared<Impl>();
  impl->busName = std::string(kRootInterface) + "." + options.name;
  impl->identity = options.identity;
  int r = 0;
  if (options.address) {
    r = sd_bus_new(&impl->bus);
    if (r >= 0) r = sd_bus_set_address(impl->bus, options.address->c_str());
    // Makes the connection greet the bus, which gives it the unique name it needs before it can
    // request another.
    if (r >= 0) r = sd_bus_set_bus_client(impl->bus, 1);
    if (r >= 0) r = sd_bus_start(impl->bus);
  } else {
    r = sd_bus_open_user(&impl->bus);
  }
  if (r < 0) return fail(describe("no session bus", r));
  // The objects are published before the name is requested, so a client that sees the name appear
  // finds the player behind it.
  r = sd_bus_add_object_vtable(impl->bus, &impl->rootSlot, kPath, kRootInterface, kRootVTable, impl.get());
  if (r >= 0)
    r = sd_bus_add_object_vtable(impl->bus, &impl->playerSlot, kPath, kPlayerInterface, kPlayerVTable, impl.get());
  if (r < 0) return fail(describe("cannot publish the player", r));
  if (options.pushInterface) {
    r = sd_bus_add_object_vtable(impl->bus, &impl->pushSlot, kPushObjectPath, options.pushInterface->c_str(),
                                 kPushVTable, impl.get());
    if (r < 0) return fail(describe("cannot take push payloads", r));
  }
  // Without flags the request fails when another connection owns the name, instead of queueing for
  // it or taking it over.
  r = sd_bus_request_name(impl->bus, impl->busName.c_str(), 0);
  if (r < 0) return fail(describe(("cannot own " + impl->busName).c_str(), r));

  Impl* raw = impl.get();
  // Loads the present state and sets the flag, so the first round of serve announces it.
  raw->update(NowPlayingInfoCenter::shared().nowPlayingInfo());
  // Held weakly: a change being told while the service ends finds it gone.
  std::weak_ptr<Impl> weak = impl;
  raw->observer = NowPlayingInfoCenter::shared().addObserver([weak](const std::optional<Dictionary>& info) {
    if (auto self = weak.lock()) self->update(info);
  });
  if (options.pushInterface) {
    // The token names this connection: its unique name, as bytes.
    const char* unique = nullptr;
    // Copied into a string, because the pointer belongs to the connection while the registrar may
    // be called later. A name ":1.42" gives the bytes 3a 31 2e 34 32.
    std::string name = sd_bus_get_unique_name(raw->bus, &unique) >= 0 && unique ? unique : options.name;
    PushNotifications::shared().setRegistrar(
        [name] { return PushNotifications::Outcome(Bytes(name.begin(), name.end())); });
    // Lets the destructor clear the registrar just when this service has installed it.
    raw->registrarInstalled = true;
  }
  // Started last, because the steps above use the connection from the calling thread. It takes a
  // raw pointer: a shared one would keep the Impl alive, and the destructor that stops the thread
  // would never run.
  raw->thread = std::thread([raw] { raw->serve(); });
  return std::unique_ptr<MprisService>(new MprisService(std::move(impl)));
}

MprisService::MprisService(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The teardown is in ~Impl, which runs once an observer call still under way has let go of its
// reference.
MprisService::~MprisService() = default;

std::string MprisService::busName() const { return impl_->busName; }

}  // namespace platform
