/*
 * Builds the URL text a player or transcoder is asked for, from a media object or one of its
 * parts. A part whose version is playable yields its own URL; other video goes to the universal or
 * segmented transcoder and music to the music transcoder. The playback builders make the base URL
 * and its query, and the full-request functions then append quality pairs, a signature for the
 * segmented transcoder and last the server's request fields. That order matters, because a
 * signature covers the query as it stands when it is computed. The credentials, filled on first
 * use and guarded by a mutex, are shared by all signing calls.
 */
#include "playback/JXCURLAdditions.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCLog.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCURLReference.h"
#include "core/UIDevice.h"
#include "model/JXCBaseObject.h"
#include "model/JXCMediaItem.h"
#include "model/JXCMediaObject.h"
#include "model/JXCMediaPart.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXEncodingQuality.h"
#include "core/JXCDictionaryAdditions.h"
#include "platform/Date.h"
#include "platform/Format.h"
#include "servers/JXCServer.h"
#include "servers/JXConfigSettings.h"
#include "servers/JXServerConfig.h"

namespace {

// The product's built-in credentials: the defaults of the two settings.
constexpr std::string_view kBuiltInAccessKey = "UQHEJW3GWP2U8QH1WVZ6";
constexpr std::string_view kBuiltInSecretKey = "74ERYY98eh5e9wOgYSufSeeCliUyc9RMglRSJcalhB0=";

// `set` records that the pair has been decided, even when the secret decoded to no bytes. The
// settings are therefore read once at most, and after that setTranscoderAccessKey is the one way
// to replace the pair.
struct Credentials {
  std::mutex mutex;
  bool set = false;
  std::string accessKey;
  platform::Bytes secret;
};

// Allocated once and never deleted, so a thread that still signs while the process exits does not
// meet a destroyed mutex.
Credentials& credentials() {
  static auto* c = new Credentials;
  return *c;
}

// A copy of the credentials, taken from the settings when none were set.
bool currentCredentials(std::string* accessKey, platform::Bytes* secret) {
  Credentials& c = credentials();
  std::lock_guard lock(c.mutex);
  // The settings are loaded under the lock by the first signing call, so two threads cannot both
  // load them. An earlier setTranscoderAccessKey wins, because it has already left `set` true.
  if (!c.set) {
    c.accessKey = JXCURLAdditions::transcoderAccessKeySetting();
    c.secret = JXCDataAdditions::dataFromBase64String(JXCURLAdditions::transcoderSecretKeySetting());
    c.set = true;
  }
  // An empty access key or an empty secret counts as having no credentials. The outputs are left
  // untouched then, and the callers return nullopt.
  if (c.accessKey.empty() || c.secret.empty()) return false;
  *accessKey = c.accessKey;
  *secret = c.secret;
  return true;
}

// The string is built from the buffer and its length, so no terminator is needed. A null buffer
// becomes an empty string and not an error.
std::string base64(const unsigned char* bytes, std::size_t length) {
  std::size_t outLength = 0;
  std::unique_ptr<char[]> text = base64EncodeBuffer(bytes, length, false, &outLength);
  return text ? std::string(text.get(), outLength) : std::string();
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// "k=v&k=v" with the values strictly encoded; keys are our own constants.
std::string queryOf(const Pairs& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // The separator depends on whether anything has been written yet: the pairs a=1 and b=2 give
    // a=1&b=2, and no pairs give an empty string.
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    out += JXCStringAdditions::URLEncodedString(value);
  }
  return out;
}

std::string clientIdentifier() { return UIDevice::currentDevice()->identifier(); }

// Milliseconds of the parts before `index` in the object's first version.
long durationBeforePart(const Ref<JXCMediaObject>& object, long index) {
  JXCMediaObject::Items items = object->items();
  if (items.empty()) return 0;
  long total = 0;
  // An index beyond the last part sums all the parts, and a negative duration counts as 0. With
  // parts of 3600000 and 3000000 ms, index 1 gives 3600000 and index 5 gives 6600000.
  JXCMediaItem::Parts parts = items.front()->parts();
  for (long i = 0; i < index && i < static_cast<long>(parts.size()); ++i)
    total += std::max<long>(parts[static_cast<std::size_t>(i)]->duration(), 0);
  return total;
}

// Seconds into the part to start from (view offset less the earlier parts
// and 30 s of lead-in); 0 or less means from the start.
long partOffset(const Ref<JXCMediaObject>& object, const Ref<JXCMediaPart>& part) {
  long viewOffset = object->viewOffset();
  if (viewOffset <= 0) return 0;
  // The view offset is in milliseconds, the part's start in seconds. A view offset of 4000000 in a
  // part that starts at 3600 gives 4000 - 3600 - 30 = 370. A view offset of 20000 in the first
  // part gives 20 - 0 - 30 = -10, which the callers drop with their test for offset > 0.
  return viewOffset / 1000 - part->startOffset() - 30;
}

// Finds the part by identity among the parts of its version. A part without a parent, or one its
// parent does not list, counts as position 0 and so gets the session name of a first part.
long partPosition(const Ref<JXCMediaPart>& part) {
  Ref<JXCMediaItem> item = part->parent();
  if (!item) return 0;
  JXCMediaItem::Parts parts = item->parts();
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (parts[i] == part) return static_cast<long>(i);
  return 0;
}

// "?url=<value>&webkit=1" of a media path that goes through the server's
// web-address player: only the url value is taken, decoded and encoded
// again, so nothing after it in the item's text reaches the query.
std::optional<std::string> webkitURLQuery(std::string_view mediaPath) {
  static constexpr std::string_view kMarker = "/webkit?url=";
  std::size_t at = mediaPath.find(kMarker);
  // nullopt tells the caller that this is an ordinary media path, which it then passes as one
  // encoded url value.
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = mediaPath.substr(at + kMarker.size());
  // Without a further pair find gives npos, and substr keeps the whole rest.
  value = value.substr(0, value.find('&'));
  std::optional<std::string> decoded = JXCStringAdditions::percentDecodedString(value);
  // Decoding first keeps the value from being encoded twice: encoding a%20b as it stands would
  // turn its % into %25. A value that cannot be decoded is encoded as written.
  return "?url=" + JXCStringAdditions::URLEncodedString(decoded ? *decoded : value) + "&webkit=1";
}

// The connection is held in a local, so the pointer handed on stays valid for the whole call. A
// server without a current connection passes null.
std::optional<std::string> addRequestFields(const Ref<JXCServer>& server, const std::optional<std::string>& url) {
  std::optional<platform::Dictionary> connection = server->currentConnection();
  return server->URLByAddingFieldsToURL(url, connection ? &*connection : nullptr);
}

}  // namespace

// ---- Credentials -------------------------------------------------------------

void JXCURLAdditions::setTranscoderAccessKey(std::string accessKey, std::string_view secretKeyBase64) {
  Credentials& c = credentials();
  std::lock_guard lock(c.mutex);
  c.accessKey = std::move(accessKey);
  // Key and secret change under one lock, so a thread that copies them gets either the old pair or
  // the new one, never a mix of the two.
  c.secret = JXCDataAdditions::dataFromBase64String(secretKeyBase64);
  c.set = true;
}

// A variable that is set but empty counts as unset, so it cannot blank the key.
std::string JXCURLAdditions::transcoderAccessKeySetting() {
  const char* value = std::getenv("ZELK_TRANSCODER_ACCESS_KEY");
  return value && *value ? std::string(value) : std::string(kBuiltInAccessKey);
}

// Falls back separately from the access key. Setting just one of the two variables would pair it
// with the other built-in value, so a deployment has to set both.
std::string JXCURLAdditions::transcoderSecretKeySetting() {
  const char* value = std::getenv("ZELK_TRANSCODER_SECRET_KEY");
  return value && *value ? std::string(value) : std::string(kBuiltInSecretKey);
}

// ---- Signing -----------------------------------------------------------------

std::optional<std::string> JXCURLAdditions::transcodeAccessCode(std::string_view message) {
  std::string accessKey;
  platform::Bytes secret;
  // Works on a copy, so the lock is already released while the hash is computed.
  if (!currentCredentials(&accessKey, &secret)) return std::nullopt;
  // The buffer fits the largest digest OpenSSL has. SHA-256 fills 32 bytes of it and reports that
  // in `length`, which gives a code of 44 Base64 characters.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length))
    return std::nullopt;
  return base64(digest, length);
}

// Reads the clock once and passes the value on, so the signed message and the time field in the
// query hold the same second.
std::optional<std::string> JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(std::string_view url) {
  auto now = static_cast<std::int64_t>(std::floor(platform::Date::now().timeIntervalSince1970()));
  return URLByAppendingTranscodeAuthenticationParameters(url, now);
}

std::optional<std::string> JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(std::string_view url,
                                                                                            std::int64_t time) {
  std::string accessKey;
  platform::Bytes secret;
  // The access key is needed here for the query field; the code itself comes from
  // transcodeAccessCode, which fetches the secret on its own.
  if (!currentCredentials(&accessKey, &secret)) {
    JXCLOG("NSURL must be initialized with [NSURL setTranscoderAccessKey:secretKey:].");
    return std::nullopt;
  }
  std::optional<JXCURLReference> parsed = JXCURLReference::parse(url);
  // A relative reference such as /video/x has no scheme and is refused: only a full URL is signed.
  if (!parsed || !parsed->scheme) return std::nullopt;
  std::optional<std::string> path = JXCStringAdditions::percentDecodedString(parsed->path);
  // The path enters the message decoded, the query exactly as written, so rewriting the query
  // after signing would invalidate the code. Path /a%20b with query x=%31 at time 100 gives "/a
  // b?x=%31@100". Without a query the question mark still stands: "/a?@100".
  std::string message =
      platform::format("%@?%@@%ld", path ? *path : parsed->path, parsed->query.value_or(std::string()), time);
  std::optional<std::string> code = transcodeAccessCode(message);
  if (!code) return std::nullopt;
  JXCLOG("Computed authentication credentials");
  std::string out(url);
  out += out.find('?') == std::string::npos ? '?' : '&';
  // The code is encoded because Base64 can contain +, / and =, which have meanings of their own in
  // a query. The access key is inserted as it is, so it must consist of characters that need no
  // encoding.
  out += platform::format("X-Zelk-Access-Key=%@&X-Zelk-Access-Code=%@&X-Zelk-Access-Time=%ld", accessKey,
                          JXCStringAdditions::URLEncodedString(*code), time);
  return out;
}

// ---- Builders ----------------------------------------------------------------

std::string JXCURLAdditions::mediaPathForURL(std::string_view url, const Ref<JXCServer>& server) {
  std::optional<std::string> base = server ? server->urlString() : std::nullopt;
  // An empty base is tested for on its own, since it would be a prefix of every URL and send
  // foreign addresses to the loopback base.
  if (!base || base->empty() || url.substr(0, base->size()) != *base) return std::string(url);
  // "http://host:324001" is another server than "http://host:32400".
  if (url.size() > base->size() && url[base->size()] != '/' && url[base->size()] != '?') return std::string(url);
  std::optional<JXCURLReference> parsed = JXCURLReference::parse(url);
  if (!parsed) return std::string(url);
  std::string out = std::string(JXCTranscoderLoopbackBase) + parsed->path;
  if (parsed->query) out += "?" + *parsed->query;
  return out;
}

// The name is what ties the start, ping and stop requests of a session together, so they must all
// pass the same part index. Index 3 ends the name in -03, index 120 in -120.
std::string JXCURLAdditions::transcodeSessionName(long partIndex) {
  return platform::format("%@-%02ld", clientIdentifier(), partIndex);
}

// Begins with &, so it may only be appended to a URL that already has a query.
std::string JXCURLAdditions::clientCapabilitiesSuffix() {
  return "&" + std::string(JXCClientCapabilitiesField) + "=" +
         JXCStringAdditions::URLEncodedString(JXConfigSettings::sharedInstance()->clientCapabilities());
}

std::optional<std::string> JXCURLAdditions::universalPlaybackURLForMediaObject(const Ref<JXCMediaObject>& object,
                                                                               const Ref<JXCServer>& server) {
  return universalPlaybackURLForMediaObject(object, 0, server);
}

std::optional<std::string> JXCURLAdditions::universalPlaybackURLForMediaObject(const Ref<JXCMediaObject>& object,
                                                                               long partIndex,
                                                                               const Ref<JXCServer>& server) {
  std::optional<std::string> url = object ? object->URL() : std::nullopt;
  if (!url || !server) {
    JXCLOG("Unable to generate playback URL for %@ (%@)", object, url);
    return std::nullopt;
  }
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  Pairs pairs;
  pairs.emplace_back("path", mediaPathForURL(*url, server));
  // The view offset runs over the whole object, so the parts before this one are taken off. At
  // 4000000 ms with a first part of 3600000 ms, part 1 starts at 400 s.
  if (long viewOffset = object->viewOffset(); viewOffset > 0)
    pairs.emplace_back("offset", std::to_string((viewOffset - durationBeforePart(object, partIndex)) / 1000));
  pairs.emplace_back("session", transcodeSessionName(partIndex));
  pairs.emplace_back("protocol", "hls");
  pairs.emplace_back("subtitleSize", std::to_string(static_cast<long>(settings->subtitleSize())));
  pairs.emplace_back("audioBoost", std::to_string(static_cast<long>(settings->audioBoost())));
  if (partIndex > 0) pairs.emplace_back("partIndex", std::to_string(partIndex));
  // queryOf encodes each value, so a ? or & inside the media URL stays part of the path value and
  // starts no new pair.
  std::optional<std::string> result =
      server->URLForPath(std::string(JXCUniversalTranscoderPath) + "?" + queryOf(pairs));
  if (!result) {
    JXCLOG("Unable to generate playback URL for %@ (%@)", object, url);
    return std::nullopt;
  }
  JXCLOG("Generated universal transcoder URL: %@", *result);
  return result;
}

std::optional<std::string> JXCURLAdditions::playbackURLForMediaPart(const Ref<JXCMediaPart>& part,
                                                                    const Ref<JXCServer>& server) {
  if (!part) return std::nullopt;
  Ref<JXCMediaItem> version = part->parent();
  // A playable part needs no server, so this is settled before the server is looked at. A part
  // without a version counts as not playable.
  if (version && version->playable()) return part->URL();
  Ref<JXCMediaObject> item = part->object();
  if (!item || !server) {
    JXCLOG("URL generation not supported for %@", item);
    return std::nullopt;
  }
  Ref<JXConfigSettings> settings = JXConfigSettings::sharedInstance();
  long offset = partOffset(item, part);
  switch (item->mediaType()) {
    case JXCPlayQueueMediaType::video: {
      std::optional<std::string> start = server->URLForPath(JXCSegmentedTranscoderPath);
      std::optional<std::string> partURL = part->URL();
      if (!start || !partURL) return std::nullopt;
      std::string text = *start;
      std::string media = mediaPathForURL(*partURL, server);
      // Both branches open the query with ?, and the pairs appended further down rely on that by
      // starting with &.
      if (std::optional<std::string> webkit = webkitURLQuery(media))
        text += *webkit;
      else
        text += "?url=" + JXCStringAdditions::URLEncodedString(media);
      text += platform::format("&subtitleSize=%d&audioBoost=%d", static_cast<long>(settings->subtitleSize()),
                               static_cast<long>(settings->audioBoost()));
      Ref<JXCContainer> container = item->container();
      if (container) {
        if (MFString agent = container->userAgent()) text += "&userAgent=" + JXCStringAdditions::URLEncodedString(*agent);
        if (MFString cookies = container->httpCookies())
          text += "&httpCookies=" + JXCStringAdditions::URLEncodedString(*cookies);
      }
      if (MFString ratingKey = item->ratingKey())
        text += "&ratingKey=" + JXCStringAdditions::URLEncodedString(*ratingKey);
      if (MFString identifier = item->identifier()) {
        text += "&identifier=" + JXCStringAdditions::URLEncodedString(*identifier);
        if (*identifier == JXCLibraryPluginIdentifier) {
          MFString key = item->key();
          // On a roaming server the key is put on the loopback base, and a missing key leaves just
          // that base. Otherwise the item resolves the key itself, and if it gives no URL the pair
          // is left out.
          std::optional<std::string> keyURL = server->roaming()
                                                  ? std::optional<std::string>(std::string(JXCTranscoderLoopbackBase) +
                                                                               key.value_or(std::string()))
                                                  : item->URLForRelativePath(key);
          if (keyURL) text += "&key=" + JXCStringAdditions::URLEncodedString(*keyURL);
        }
      }
      if (offset > 0) text += platform::format("&offset=%ld", offset);
      // The name carries the part's position in its version, so the parts of one video run as
      // separate sessions that can be stopped one by one.
      text += "&session=" + JXCStringAdditions::URLEncodedString(transcodeSessionName(partPosition(part)));
      return text;
    }
    case JXCPlayQueueMediaType::audio: {
      std::optional<std::string> start = server->URLForPath(JXCMusicTranscoderPath);
      if (!start) return std::nullopt;
      Pairs pairs;
      pairs.emplace_back("path", item->key().value_or(std::string()));
      // The session is the bare client identifier without a part suffix, so a client uses the same
      // music session name for every track.
      pairs.emplace_back("session", clientIdentifier());
      pairs.emplace_back("musicBitrate", "256");
      if (offset > 0) pairs.emplace_back("offset", std::to_string(offset));
      return JXCStringAdditions::stringByAppendingQueryString(*start, queryOf(pairs));
    }
    case JXCPlayQueueMediaType::photo:
    case JXCPlayQueueMediaType::none:
      break;
  }
  JXCLOG("URL generation not supported for %@", item);
  return std::nullopt;
}

// ---- Full request URLs ---------------------------------------------------------

std::optional<std::string> JXCURLAdditions::universalTranscodeURL(const Ref<JXCMediaObject>& object, long partIndex,
                                                                  const Ref<JXCServer>& server,
                                                                  const Ref<JXCTranscodeParameters>& parameters) {
  std::optional<std::string> url = universalPlaybackURLForMediaObject(object, partIndex, server);
  if (!url) return std::nullopt;
  std::string text = *url;
  if (parameters) {
    // Null parameters, or a dictionary that gives no query text, just leave the quality pairs out.
    if (std::optional<std::string> query = JXCDictionaryAdditions::queryStringValue(parameters->queryParameters()))
      text = JXCStringAdditions::stringByAppendingQueryString(text, *query);
  }
  text = JXCStringAdditions::stringByAppendingQueryString(text, "fastSeek=1");
  return addRequestFields(server, text);
}

std::optional<std::string> JXCURLAdditions::segmentedTranscodeURL(const Ref<JXCMediaPart>& part,
                                                                  const Ref<JXCServer>& server) {
  std::optional<std::string> url = playbackURLForMediaPart(part, server);
  if (!url) return std::nullopt;
  // The quality fragment is joined as plain text before signing. It is therefore covered by the
  // code, and it has to bring its own separator.
  std::optional<std::string> signedURL =
      URLByAppendingTranscodeAuthenticationParameters(*url + JXEncodingQuality::transcodeQualityParamsForServer(server, false));
  if (!signedURL) return std::nullopt;
  // The suffix can start with & because signing has already given the URL a query.
  return addRequestFields(server, *signedURL + clientCapabilitiesSuffix());
}

// A null server and one that is no JXServerConfig both come out of the cast as null and keep the
// full URL.
bool JXCURLAdditions::usesShortSegmentedURL(const Ref<JXCServer>& server) {
  auto mediaServer = std::dynamic_pointer_cast<JXServerConfig>(server);
  return mediaServer && mediaServer->hasMinimumVersionMajor(0, 9, 5, 2);
}

// The part index must be the one the full URL was built with, since the short request carries no
// more than the session name to find the started session. Resolving against the full URL drops
// that URL's own query, signature included.
std::optional<std::string> JXCURLAdditions::shortSegmentedURL(std::string_view fullURL, long partIndex) {
  std::string path = std::string(JXCSegmentedTranscoderPath) + "?session=" +
                     JXCStringAdditions::URLEncodedString(transcodeSessionName(partIndex)) + clientCapabilitiesSuffix();
  return JXCURLReference::resolve(path, fullURL);
}

// ---- Query -------------------------------------------------------------------

JXCURL::Parameters JXCURLAdditions::parameters(std::string_view url) { return JXCURL::parametersOfURLString(url); }
