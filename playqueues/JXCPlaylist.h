// The client's record of one playlist kept on a media server (its items are
// not held here): rating key (the playlist's id on the server), key, title,
// summary, duration, date added, composite image, whether it is smart, its
// media type and its server. Built from a playlist directory of a server
// listing or from the attributes of a server answer; it never changes by
// itself afterwards (a changed playlist is read again).
//
// Threads: no lock. Built on the reading thread, then used on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/JXCXMLAdditions.h"
#include "platform/Date.h"
#include "playqueues/JXCPlayQueueBase.h"

class JXCDirectoryObject;

class JXCPlaylist : public JXCPlayQueueBase {
 public:
  JXCPlaylist();
  ~JXCPlaylist() override;

  static Ref<JXCPlaylist> playlistWithDirectory(const Ref<JXCDirectoryObject>& directory);
  // The attributes of an answer's playlist element (name -> text).
  static Ref<JXCPlaylist> playlistWithAttributes(const JXCAttributeMap& attributes, const Ref<JXCServer>& server);
  // Media servers of version 0.9.9.13 and later; no other kind of server.
  static bool serverSupportsPlaylists(const Ref<JXCServer>& server);
  // Exactly "audio" 1, "video" 3, "photo" 2; anything else (or none) 4.
  static JXCPlayQueueMediaType mediaTypeForString(const std::optional<std::string>& text);

  void setServer(Ref<JXCServer> server) {
    if (server != server_) server_ = std::move(server);
  }
  void setMediaType(JXCPlayQueueMediaType type) {
    if (type != mediaType_) mediaType_ = type;
  }

  std::optional<platform::Date> addedAt() const { return addedAt_; }
  void setAddedAt(std::optional<platform::Date> date) { addedAt_ = date; }
  // A relative URL as the server gives it; none when absent or not a URL.
  std::optional<std::string> compositeURL() const { return compositeURL_; }
  void setCompositeURL(std::optional<std::string> url) { compositeURL_ = std::move(url); }
  std::int32_t duration() const { return duration_; }
  void setDuration(std::int32_t duration) { duration_ = duration; }
  std::optional<std::string> key() const { return key_; }
  void setKey(std::optional<std::string> key) { key_ = std::move(key); }
  std::int32_t ratingKey() const { return ratingKey_; }
  void setRatingKey(std::int32_t ratingKey) { ratingKey_ = ratingKey; }
  bool isSmart() const { return smart_; }
  void setSmart(bool smart) { smart_ = smart; }
  std::optional<std::string> summary() const { return summary_; }
  void setSummary(std::optional<std::string> summary) { summary_ = std::move(summary); }
  std::optional<std::string> title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

  std::string description() const override;

  // The text as a boolean in the manner of the platform's string reading:
  // after blanks, a sign and zeros, a digit 1-9 or one of "YyTt" is true.
  static bool boolValueOfText(std::string_view text);

 private:
  std::optional<platform::Date> addedAt_;
  std::optional<std::string> compositeURL_;
  std::int32_t duration_ = 0;
  std::optional<std::string> key_;
  std::int32_t ratingKey_ = 0;
  bool smart_ = false;
  std::optional<std::string> summary_;
  std::optional<std::string> title_;
};
