// The playback URLs of the system (the URL category JXCAdditions): the
// universal transcoder's HTTP live stream for a video item, the segmented
// transcoder's (whose requests are signed), the music transcoder's MP3
// stream, and a part's own URL for direct play; the signing of a URL with
// the transcoder credentials; and a URL's query as a dictionary.
//
// Credentials: an access key (20 upper-case letters and digits, sent with
// every signed request) and a secret (32 bytes, configured as Base64, never
// sent and never logged). They are deployment settings: the environment's
// ZELK_TRANSCODER_ACCESS_KEY and ZELK_TRANSCODER_SECRET_KEY, else the
// product's built-in values; the launch sets them with
// setTranscoderAccessKey, and signing before that uses the settings.
//
// Query order: every builder writes its pairs in a fixed order (the order
// listed at each function), so a URL is the same text each time it is
// built. Texts taken from items (keys, cookies, user agents, web addresses)
// are always percent-encoded as values: an item cannot add a pair of its
// own to a signed query.
//
// Threads: the builders keep no state and may run on any thread; the
// credentials are guarded by a lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/JXCURL.h"
#include "platform/Ref.h"

class JXCMediaObject;
class JXCMediaPart;
class JXCServer;
class JXCTranscodeParameters;

// The query fields of a signature.
inline constexpr std::string_view JXCTranscodeAccessKeyField = "X-Zelk-Access-Key";
inline constexpr std::string_view JXCTranscodeAccessCodeField = "X-Zelk-Access-Code";
inline constexpr std::string_view JXCTranscodeAccessTimeField = "X-Zelk-Access-Time";
inline constexpr std::string_view JXCClientCapabilitiesField = "X-Zelk-Client-Capabilities";

// Paths of the transcoders and the base a server reads its own items from.
inline constexpr std::string_view JXCUniversalTranscoderPath = "/video/:/transcode/universal/start.m3u8";
inline constexpr std::string_view JXCSegmentedTranscoderPath = "/video/:/transcode/segmented/start.m3u8";
inline constexpr std::string_view JXCMusicTranscoderPath = "/music/:/transcode/universal/start.mp3";
inline constexpr std::string_view JXCTranscoderLoopbackBase = "http://127.0.0.1:32400";

struct JXCURLAdditions {
  // ---- Credentials
  // Stores the access key and the decoded secret (Base64, 44 characters
  // for 32 bytes).
  static void setTranscoderAccessKey(std::string accessKey, std::string_view secretKeyBase64);
  // The settings: environment, else built-in.
  static std::string transcoderAccessKeySetting();
  static std::string transcoderSecretKeySetting();

  // ---- Signing
  // The URL with "X-Zelk-Access-Key", "X-Zelk-Access-Code" and
  // "X-Zelk-Access-Time" appended ("?" or "&"). The code is the Base64 of
  // HMAC-SHA256(secret, <decoded path> "?" <query as written> "@" <time>),
  // URL-encoded; the time is whole seconds since 1970 of the platform
  // clock. nullopt for a text that is not a URL or without credentials.
  static std::optional<std::string> URLByAppendingTranscodeAuthenticationParameters(std::string_view url);
  static std::optional<std::string> URLByAppendingTranscodeAuthenticationParameters(std::string_view url,
                                                                                    std::int64_t time);
  // The code alone (Base64, not URL-encoded) of a message.
  static std::optional<std::string> transcodeAccessCode(std::string_view message);

  // ---- Builders
  // Universal transcoder: "/video/:/transcode/universal/start.m3u8" on the
  // server with path, offset (seconds into the part, only with a view
  // offset), session ("<client id>-<part index, 2 digits>"), protocol
  // "hls", subtitleSize, audioBoost, partIndex (only above 0). nullopt
  // (logged) for a missing object or one without a URL.
  static std::optional<std::string> universalPlaybackURLForMediaObject(const Ref<JXCMediaObject>& object,
                                                                       long partIndex,
                                                                       const Ref<JXCServer>& server);
  static std::optional<std::string> universalPlaybackURLForMediaObject(const Ref<JXCMediaObject>& object,
                                                                       const Ref<JXCServer>& server);
  // The part's own URL when its version is playable; else, for video, the
  // segmented transcoder (url, [webkit], subtitleSize, audioBoost,
  // userAgent, httpCookies, ratingKey, identifier, [key], [offset],
  // session), for music the music transcoder (path, session, musicBitrate
  // 256, [offset]). Other media types: nullopt (logged).
  static std::optional<std::string> playbackURLForMediaPart(const Ref<JXCMediaPart>& part,
                                                            const Ref<JXCServer>& server);

  // ---- The full request URLs of a transcoded video part
  // Universal URL + the parameters' query pairs + "fastSeek=1" + the
  // server's request fields. Not signed.
  static std::optional<std::string> universalTranscodeURL(const Ref<JXCMediaObject>& object, long partIndex,
                                                          const Ref<JXCServer>& server,
                                                          const Ref<JXCTranscodeParameters>& parameters);
  // Part URL + the legacy quality fragment, signed, then the capability
  // field and the request fields (neither covered by the signature).
  static std::optional<std::string> segmentedTranscodeURL(const Ref<JXCMediaPart>& part,
                                                          const Ref<JXCServer>& server);
  // Servers from 0.9.5.2 on take the short form of a started session.
  static bool usesShortSegmentedURL(const Ref<JXCServer>& server);
  // "/video/:/transcode/segmented/start.m3u8?session=<session of the part>"
  // and the capability field, on the scheme, host and port of `fullURL`.
  static std::optional<std::string> shortSegmentedURL(std::string_view fullURL, long partIndex);
  // "<client id>-<index, at least 2 digits>".
  static std::string transcodeSessionName(long partIndex);
  // "&X-Zelk-Client-Capabilities=<capabilities, encoded>".
  static std::string clientCapabilitiesSuffix();

  // The text handed to a transcoder for an item's URL: on the server's own
  // base, "http://127.0.0.1:32400" + path + query; elsewhere unchanged.
  static std::string mediaPathForURL(std::string_view url, const Ref<JXCServer>& server);

  // ---- Query
  // The URL's query pairs, values percent-decoded (JXCURL's scan: the
  // one implementation of both URL categories).
  static JXCURL::Parameters parameters(std::string_view url);
};
