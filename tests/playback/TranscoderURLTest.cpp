// Transcoder URLs and their signing. Signatures are checked against an
// independent HMAC-SHA256 computed here with OpenSSL over the signed
// message (decoded path, "?", query as written, "@", time).
#include "playback/JXCURLAdditions.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "core/JXCContainer.h"
#include "core/JXCDataAdditions.h"
#include "core/JXCStringAdditions.h"
#include "core/JXCLog.h"
#include "core/UIDevice.h"
#include "playback/JXCTranscodeParameters.h"
#include "playback/JXEncodingQuality.h"
#include "platform/Clock.h"
#include "platform/Reachability.h"
#include "servers/JXConfigSettings.h"
#include "tests/playback/PlaybackTestSupport.h"

using zelk::test::LogCapture;
using zelk::test::mediaServer;

namespace {

// Letters and digits only, so the key stands in the expected URLs without escaping.
constexpr const char* kKey = "ABCDEFGHIJ0123456789";
// 32 bytes 0x00..0x1f.
constexpr const char* kSecret = "AAUIAtANDqtOTPzRFC1OWrPPAwXKESOQNOeeKrhjHt1=";

// Gives the base64 text of the digest, not yet escaped for a URL. The secret is built as bytes
// instead of being decoded from kSecret, so a mistake in the tested code's base64 decoding shows
// up as a wrong signature.
std::string expectedCode(std::string_view message) {
  unsigned char secret[32];
  // Must stay equal to the bytes kSecret encodes; change one and the other has to follow.
  for (int i = 0; i < 32; ++i) secret[i] = static_cast<unsigned char>(i);
  unsigned char digest[32];
  unsigned int length = 0;
  HMAC(EVP_sha256(), secret, sizeof secret, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
       digest, &length);
  // A 32-byte digest becomes 44 characters, and EVP_EncodeBlock adds a terminating zero, so 45 of
  // the 64 bytes are used. The returned length leaves the zero out.
  unsigned char text[64] = {};
  int n = EVP_EncodeBlock(text, digest, static_cast<int>(length));
  return std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
}

// Base64 as a query value: only "+", "/" and "=" need escaping.
std::string encodedCode(const std::string& code) {
  std::string out;
  // One pass over the input, so the "%" of an escape already written is not escaped again: "a+b="
  // becomes "a%2Bb%3D".
  for (char c : code) {
    if (c == '+') out += "%2B";
    else if (c == '/') out += "%2F";
    else if (c == '=') out += "%3D";
    else out += c;
  }
  return out;
}

// This is the program's own encoder, so expectations built with it check which text is encoded and
// where it goes, not the escaping rules themselves.
std::string enc(std::string_view text) { return JXCStringAdditions::URLEncodedString(text); }

// Puts the process-wide signing key, settings and reachability into a known state before each
// test, since the URLs depend on all of them. Tests that change a setting rely on the next SetUp
// to set it again.
class TranscoderURLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JXCURLAdditions::setTranscoderAccessKey(kKey, kSecret);
    auto settings = JXConfigSettings::sharedInstance();
    // These values come back in the expected URLs as subtitleSize=100, audioBoost=100 and, on
    // Wi-Fi, quality=7.
    settings->setSubtitleSize(100);
    settings->setAudioBoost(100);
    settings->setTranscodeQualityWifi(7);
    settings->setAutoReduceQualityWifi(false);
    // Kept in the fixture so that a test can switch the kind of connection after it has been
    // handed to JXEncodingQuality.
    internet_ = platform::Reachability::reachabilityForInternetConnection();
    JXEncodingQuality::setInternetReachability(internet_);
    // Session names are this identifier, a dash and the part index in two digits.
    id_ = UIDevice::currentDevice()->identifier();
    server_ = mediaServer("10.0.0.5", 32400);
  }
  void TearDown() override {
    // The fixture's reachability is withdrawn before the fixture releases its own reference, and
    // the signing key from the settings replaces the test key for tests that follow.
    JXEncodingQuality::setInternetReachability(nullptr);
    JXCURLAdditions::setTranscoderAccessKey(JXCURLAdditions::transcoderAccessKeySetting(),
                                            JXCURLAdditions::transcoderSecretKeySetting());
  }

  // The fields come from the server object itself, so a comparison with this result checks that
  // they are added, and after what, but not what they contain. If the server gives no URL, "?"
  // makes the comparison fail.
  std::string withFields(const std::string& url) {
    auto connection = server_->currentConnection();
    return server_->URLByAddingFieldsToURL(url, connection ? &*connection : nullptr).value_or("?");
  }

  Ref<platform::Reachability> internet_;
  std::string id_;
  Ref<JXServerConfig> server_;
};

// A movie of three 30-minute parts.
constexpr std::string_view kMovie = R"(<Video key="/library/metadata/5" ratingKey="5" viewOffset="3725000">
  <Media bitrate="8000"><Part id="11" key="/library/parts/11/a.mkv" duration="1800000"/>
    <Part id="12" key="/library/parts/12/b.mkv" duration="1800000"/>
    <Part id="13" key="/library/parts/13/c.mkv" duration="1800000"/></Media></Video>)";

}  // namespace

// --- Signing ---------------------------------------------------------------------------

TEST_F(TranscoderURLTest, SignaturesMatchAnIndependentComputation) {
  struct Case {
    const char* url;
    const char* message;  // before "@<time>"
    // What joins the signature to the URL: "&" after an existing query, "?" when there is none.
    char separator;
  };
  // Each message is written out by hand. The path is percent-decoded while the query keeps its
  // escapes, so "caf%C3%A9?q=%C3%A9t%C3%A9" is signed as "café?q=%C3%A9t%C3%A9". Without a query
  // the "?" is still signed, and a path with %2F%3F%23 puts a decoded "/?#" before the real
  // separator.
  const Case cases[] = {
      {"http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&quality=4",
       "/video/:/transcode/segmented/start.m3u8?url=http%3A%2F%2F127.0.0.1%3A32400%2Fa&quality=4", '&'},
      {"http://10.0.0.5:32400/path%20with/caf%C3%A9?q=%C3%A9t%C3%A9&r=a%2Bb%3Dc%26d",
       "/path with/café?q=%C3%A9t%C3%A9&r=a%2Bb%3Dc%26d", '&'},
      {"http://10.0.0.5:32400/no/query", "/no/query?", '?'},
      {"https://host.example:443/a/b?x=[1]&y=!*'()", "/a/b?x=[1]&y=!*'()", '&'},
      {"http://10.0.0.5:32400/reserved%2F%3F%23?k=%2F%3F%23", "/reserved/?#?k=%2F%3F%23", '&'},
  };
  for (const Case& c : cases) {
    // Two neighbouring seconds show that the time goes into the code as well as into the URL.
    for (std::int64_t time : {std::int64_t{1700000000}, std::int64_t{1700000001}}) {
      auto signedURL = JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(c.url, time);
      ASSERT_TRUE(signedURL) << c.url;
      std::string code = expectedCode(std::string(c.message) + "@" + std::to_string(time));
      // Base64 writes 4 characters for every 3 bytes begun: 32 bytes make 11 groups, 44
      // characters.
      ASSERT_EQ(code.size(), 44u);
      // The original URL must come through unchanged, with key, code and time after it in this
      // order.
      std::string expected = std::string(c.url) + c.separator + "X-Zelk-Access-Key=" + kKey +
                             "&X-Zelk-Access-Code=" + encodedCode(code) +
                             "&X-Zelk-Access-Time=" + std::to_string(time);
      EXPECT_EQ(*signedURL, expected) << c.url;
      // Reading the value back must undo the escaping and give the plain base64 code.
      EXPECT_EQ(JXCURLAdditions::parameters(*signedURL)["X-Zelk-Access-Code"], code) << c.url;
    }
  }
}

TEST_F(TranscoderURLTest, SignatureFollowsTheClockAndCoversTheQuery) {
  // The quarter second leaves room to move within one second: plus 0.5 is still 1800000000, and
  // plus 1 more reaches 1800000001.
  platform::ManualClock clock(platform::Date(1800000000.25));
  platform::ScopedClock scoped(clock);
  const std::string url = "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=x&quality=4";
  // Called without a time, the signing takes it from the current clock, here the manual one.
  auto first = JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(url);
  clock.jump(platform::Seconds(0.5));
  auto sameSecond = JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(url);
  clock.jump(platform::Seconds(1));
  auto nextSecond = JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(url);
  ASSERT_TRUE(first && sameSecond && nextSecond);
  EXPECT_EQ(*first, *sameSecond);
  EXPECT_NE(*first, *nextSecond);
  // The fraction is dropped from the time that is sent.
  EXPECT_EQ(JXCURLAdditions::parameters(*first)["X-Zelk-Access-Time"], "1800000000");

  // What a server checks: a pair changed after signing no longer matches.
  auto params = JXCURLAdditions::parameters(*first);
  // Written with the whole second the URL carries, since a server can sign only what it receives.
  std::string message = "/video/:/transcode/segmented/start.m3u8?url=x&quality=4@1800000000";
  EXPECT_EQ(params["X-Zelk-Access-Code"], expectedCode(message));
  // Only quality differs, 12 instead of 4, so a code that left the query out would match here and
  // fail the test.
  EXPECT_NE(params["X-Zelk-Access-Code"], expectedCode("/video/:/transcode/segmented/start.m3u8?url=x&quality=12@1800000000"));
}

TEST_F(TranscoderURLTest, CredentialsNeverReachTheLog) {
  // Must exist before the signing call, or the lines that call writes would be missed.
  LogCapture log;
  auto signedURL = JXCURLAdditions::URLByAppendingTranscodeAuthenticationParameters(
      "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=x", 1700000000);
  ASSERT_TRUE(signedURL);
  // Logs the full signed URL on purpose: the code is in the text handed to the log, and the checks
  // below need it masked in what is written.
  JXCLOG("Final video URL: %@", *signedURL);
  // Shows that signing did write to the log, so the loop below has lines to look through.
  EXPECT_TRUE(log.contains("Computed authentication credentials"));
  // Searched in its escaped form, because that is how it stands in the logged URL.
  std::string code = encodedCode(expectedCode("/video/:/transcode/segmented/start.m3u8?url=x@1700000000"));
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
    EXPECT_EQ(line.find(code), std::string::npos) << line;
  }
  // The mask ends at the next "&", so the time stays readable.
  EXPECT_TRUE(log.contains("X-Zelk-Access-Code=[hidden]&X-Zelk-Access-Time=1700000000"));
  // Escapes such as %2B and %3D belong to the hidden value; masking must not stop at them.
  EXPECT_EQ(JXCLog::maskTokens("?X-Zelk-Access-Code=ab%2Bcd%3D&x=1"), "?X-Zelk-Access-Code=[hidden]&x=1");

  // The settings' values: an access key of 20 upper-case letters and
  // digits, a secret of 32 bytes.
  std::string key = JXCURLAdditions::transcoderAccessKeySetting();
  EXPECT_EQ(key.size(), 20u);
  for (char c : key) EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << key;
  // The length is checked after decoding, since it is the decoded bytes that serve as the HMAC
  // key.
  EXPECT_EQ(JXCDataAdditions::dataFromBase64String(JXCURLAdditions::transcoderSecretKeySetting()).size(), 32u);
}

// --- Universal transcoder ----------------------------------------------------------------

TEST_F(TranscoderURLTest, UniversalURL) {
  auto movie = zelk::test::mediaObject(kMovie, server_);
  ASSERT_TRUE(movie);
  const std::string base = "http://10.0.0.5:32400/video/:/transcode/universal/start.m3u8?path=" +
                           enc("http://127.0.0.1:32400/library/metadata/5");
  // The view offset of 3725 s is counted from the start of the requested part: less two parts of
  // 1800 s, it leaves 125. The index appears both in the session name and as partIndex.
  EXPECT_EQ(JXCURLAdditions::universalPlaybackURLForMediaObject(movie, 2, server_),
            base + "&offset=125&session=" + id_ + "-02&protocol=hls&subtitleSize=100&audioBoost=100&partIndex=2");
  // Without a part the offset stays that of the whole item, the session ends in -00 and there is
  // no partIndex pair.
  EXPECT_EQ(JXCURLAdditions::universalPlaybackURLForMediaObject(movie, server_),
            base + "&offset=3725&session=" + id_ + "-00&protocol=hls&subtitleSize=100&audioBoost=100");

  // The fraction is cut off, not rounded: 150.7 is sent as 150. The value stays in force for the
  // full request further down.
  JXConfigSettings::sharedInstance()->setSubtitleSize(150.7f);
  movie->setViewOffset(0, false);
  // With a view offset of zero the offset pair is left out instead of being sent as 0.
  EXPECT_EQ(JXCURLAdditions::universalPlaybackURLForMediaObject(movie, 1, server_),
            base + "&session=" + id_ + "-01&protocol=hls&subtitleSize=150&audioBoost=100&partIndex=1");

  // The full request: parameters, fastSeek, then the request fields; no signature.
  auto parameters = makeRef<JXCTranscodeParameters>(3000, 75, 1280, 720, 1, true);
  // Part 0 gives a session ending in -00 and no partIndex pair, unlike parts 1 and 2 above.
  auto full = JXCURLAdditions::universalTranscodeURL(movie, 0, server_, parameters);
  EXPECT_EQ(full, withFields(base + "&session=" + id_ + "-00&protocol=hls&subtitleSize=150&audioBoost=100" +
                             "&directPlay=0&directStream=1&maxVideoBitrate=3000&videoQuality=75" +
                             "&videoResolution=1280x720&fastSeek=1"));
  EXPECT_EQ(full->find("X-Zelk-Access"), std::string::npos);
  EXPECT_EQ(full->find("X-Zelk-Client-Capabilities"), std::string::npos);

  // Another host's item keeps its whole URL; an item without a key has none.
  auto remote = zelk::test::mediaObject(R"(<Video key="http://203.0.113.9:32400/library/metadata/8"><Media><Part key="/p"/></Media></Video>)",
                                        server_);
  auto url = JXCURLAdditions::universalPlaybackURLForMediaObject(remote, server_);
  ASSERT_TRUE(url);
  // The host differs from the server's, so the address is not rewritten to loopback even though
  // the port is the same.
  EXPECT_EQ(JXCURLAdditions::parameters(*url)["path"], "http://203.0.113.9:32400/library/metadata/8");
  LogCapture log;
  // An item without a key and a null item both give no URL instead of a partial one.
  EXPECT_FALSE(JXCURLAdditions::universalPlaybackURLForMediaObject(makeRef<JXCMediaObject>(), server_));
  EXPECT_FALSE(JXCURLAdditions::universalPlaybackURLForMediaObject(nullptr, server_));
  EXPECT_TRUE(log.contains("Unable to generate playback URL for"));
}

TEST_F(TranscoderURLTest, MediaPath) {
  struct Case {
    const char* url;
    const char* path;
  };
  // A URL on the server's own address is moved to loopback with its query kept as written, %20
  // included. Port 324001 begins with the digits of 32400, so comparing only the start of the text
  // would wrongly count it as this server.
  const Case cases[] = {
      {"http://10.0.0.5:32400/library/parts/1/file.mkv", "http://127.0.0.1:32400/library/parts/1/file.mkv"},
      {"http://10.0.0.5:32400/library/parts/1?a=1&b=%20", "http://127.0.0.1:32400/library/parts/1?a=1&b=%20"},
      {"http://10.0.0.5:324001/elsewhere", "http://10.0.0.5:324001/elsewhere"},
      {"http://203.0.113.9:32400/library/parts/1", "http://203.0.113.9:32400/library/parts/1"},
  };
  for (const Case& c : cases) EXPECT_EQ(JXCURLAdditions::mediaPathForURL(c.url, server_), c.path) << c.url;
}

// --- Part URLs ---------------------------------------------------------------------------

TEST_F(TranscoderURLTest, SegmentedURL) {
  // The user agent and cookies belong to the list that holds the movie, and reach the URL only
  // through setContainer below.
  auto list = makeRef<JXCContainer>();
  list->setServer(server_);
  list->setUserAgent(std::string("Agent/1.0 (x&y)"));
  list->setHttpCookies(std::string("a=b; c=d"));
  auto movie = zelk::test::mediaObject(
      R"(<Video key="/library/metadata/5" ratingKey="5" identifier="com.zelkapp.plugins.library" viewOffset="95000">
           <Media><Part id="11" key="/library/parts/11/a%20b.mkv" duration="1800000"/>
                  <Part id="12" key="/library/parts/12/b.mkv" duration="1800000"/></Media></Video>)",
      server_);
  ASSERT_TRUE(movie);
  movie->setContainer(list);
  auto parts = movie->items().front()->parts();
  const std::string start = "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8";
  // The order is part of the check, as whole strings are compared. Here key keeps the server's own
  // address while url uses loopback.
  const std::string tail = "&subtitleSize=100&audioBoost=100&userAgent=" + enc("Agent/1.0 (x&y)") +
                           "&httpCookies=" + enc("a=b; c=d") + "&ratingKey=5&identifier=com.zelkapp.plugins.library" +
                           "&key=" + enc("http://10.0.0.5:32400/library/metadata/5");
  // Playback resumes 30 s before the stored position: 95 s gives offset 65. The universal URL
  // makes no such step back.
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(parts[0], server_),
            start + "?url=" + enc("http://127.0.0.1:32400/library/parts/11/a%20b.mkv") + tail + "&offset=65&session=" +
                id_ + "-00");
  // 95 s into the item is before the second part (1800 s): no offset.
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(parts[1], server_),
            start + "?url=" + enc("http://127.0.0.1:32400/library/parts/12/b.mkv") + tail + "&session=" + id_ + "-01");
  // 20 s is less than the 30 s step back, so no offset is sent and none goes negative.
  movie->setViewOffset(20000, false);
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(parts[0], server_)->find("&offset="), std::string::npos);

  // A roaming server reads a library item through its loopback address.
  auto roaming = mediaServer("10.0.0.5", 32400, true, std::string("0.9.9.4"), /*local=*/false);
  auto url = JXCURLAdditions::playbackURLForMediaPart(parts[0], roaming);
  ASSERT_TRUE(url);
  EXPECT_EQ(JXCURLAdditions::parameters(*url)["key"], "http://127.0.0.1:32400/library/metadata/5");

  // A version flagged playable plays its part's own URL.
  movie->items().front()->setPlayable(true);
  // The direct URL has no transcoder path, session or size settings, and keeps the %20 of the
  // part's key.
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(parts[0], server_),
            "http://10.0.0.5:32400/library/parts/11/a%20b.mkv");
}

TEST_F(TranscoderURLTest, WebAddressItemsCannotAddPairs) {
  // The key is given as the program sees it after parsing; the loop below escapes it for the XML.
  struct Case {
    const char* key;
    const char* url;  // the url value the transcoder gets
  };
  // Only the url value of the item's own query may be carried over; "other" and "quality" must
  // disappear. It is decoded once, so %20 arrives as a space.
  const Case cases[] = {
      {"/webkit?url=http%3A%2F%2Fexample.com%2Fv.mp4&other=1", "http://example.com/v.mp4"},
      {"/webkit?url=http://example.com/a%20b.mp4", "http://example.com/a b.mp4"},
      // Encoded separators stay inside the value.
      {"/webkit?url=x%26X-Zelk-Access-Key%3DEVIL%23&quality=99", "x&X-Zelk-Access-Key=EVIL#"},
  };
  for (const Case& c : cases) {
    std::string key = c.key;
    // A bare "&" is not allowed in an XML attribute. The search goes on one character past the
    // match, because the replacement itself starts with "&" and would otherwise be found again
    // without end.
    for (std::size_t at = key.find('&'); at != std::string::npos; at = key.find('&', at + 1)) key.replace(at, 1, "&amp;");
    auto movie = zelk::test::mediaObject(std::string(R"(<Video key="/library/metadata/9"><Media><Part key=")") + key +
                                             R"("/></Media></Video>)",
                                         server_);
    ASSERT_TRUE(movie) << c.key;
    auto url = JXCURLAdditions::playbackURLForMediaPart(movie->firstPart(), server_);
    ASSERT_TRUE(url) << c.key;
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning of the URL and leaves the session value open.
    EXPECT_EQ(url->rfind("http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=" + enc(c.url) +
                             "&webkit=1&subtitleSize=100&audioBoost=100&session=",
                         0),
              0u)
        << *url;
    auto params = JXCURLAdditions::parameters(*url);
    // Encoding the value again must bring it back whole, with its "&", "=" and "#" still inside
    // it.
    EXPECT_EQ(params["url"], c.url) << *url;
    // The sum is zero only if none of the three is present. This URL is not signed yet, so an
    // access key in it could come only from the item's address.
    EXPECT_EQ(params.count("other") + params.count("quality") + params.count("X-Zelk-Access-Key"), 0u) << *url;
  }
}

TEST_F(TranscoderURLTest, MusicURL) {
  auto track = zelk::test::mediaObject(R"(<Track key="/library/metadata/7" viewOffset="100000">
      <Media><Part key="/library/parts/70/t.flac"/></Media></Track>)",
                                       server_);
  ASSERT_TRUE(track);
  // Music sends the bare key of the track as its path, without the loopback address that video
  // uses, and does not name the part's file.
  const std::string base = "http://10.0.0.5:32400/music/:/transcode/universal/start.mp3?path=" +
                           enc("/library/metadata/7") + "&session=" + id_ + "&musicBitrate=256";
  // The same 30 s step back as for video: 100 s becomes 70.
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(track->firstPart(), server_), base + "&offset=70");
  track->setViewOffset(0, false);
  EXPECT_EQ(JXCURLAdditions::playbackURLForMediaPart(track->firstPart(), server_), base);

  LogCapture log;
  auto photo = zelk::test::mediaObject(R"(<Photo key="/p"><Media><Part key="/library/parts/1/x.jpg"/></Media></Photo>)",
                                       server_);
  // A photo has a part with a key like the others, so it is the item's type that is refused, with
  // a log line and no URL.
  EXPECT_FALSE(JXCURLAdditions::playbackURLForMediaPart(photo->firstPart(), server_));
  EXPECT_TRUE(log.contains("URL generation not supported for"));
}

// --- The full segmented URL and its short form ----------------------------------------------

TEST_F(TranscoderURLTest, SegmentedRequestURL) {
  // Fixes the signing time, so the code can be computed here again with 1750000000.
  platform::ManualClock clock(platform::Date(1750000000));
  platform::ScopedClock scoped(clock);
  // Selects the Wi-Fi quality set in SetUp, which gives quality=7 and 3g=0 in the expected URL.
  internet_->setReachableViaWiFi();
  auto movie = zelk::test::mediaObject(kMovie, server_);
  movie->setViewOffset(0, false);
  auto full = JXCURLAdditions::segmentedTranscodeURL(movie->firstPart(), server_);
  ASSERT_TRUE(full);

  // This movie has no list and no identifier, and the user agent, cookies, identifier and key
  // pairs of the longer form are absent.
  const std::string part = "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=" +
                           enc("http://127.0.0.1:32400/library/parts/11/a.mkv") +
                           "&subtitleSize=100&audioBoost=100&ratingKey=5&session=" + id_ + "-00&quality=7&3g=0";
  // The signature covers the query as it stands here, ending with 3g=0; what is added later is not
  // part of the message.
  std::string query = part.substr(part.find('?') + 1);
  std::string code = expectedCode("/video/:/transcode/segmented/start.m3u8?" + query + "@1750000000");
  std::string capabilities = JXConfigSettings::sharedInstance()->clientCapabilities();
  // The order is signature, capabilities, then the request fields. Adding a pair before the
  // signature would change the code.
  EXPECT_EQ(*full, withFields(part + "&X-Zelk-Access-Key=" + kKey + "&X-Zelk-Access-Code=" + encodedCode(code) +
                              "&X-Zelk-Access-Time=1750000000&X-Zelk-Client-Capabilities=" + enc(capabilities)));
}

TEST_F(TranscoderURLTest, ShortSegmentedFormFromVersion0952) {
  struct Case {
    std::optional<std::string> version;
    bool shortForm;
  };
  const Case cases[] = {
      {std::string("0.9.5.1"), false}, {std::string("0.9.5.2"), true},  {std::string("0.9.5.2-abc"), true},
      {std::string("0.9.4.9"), false}, {std::string("0.9.7.17"), true}, {std::string("1.0.0.0"), true},
      {std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JXCURLAdditions::usesShortSegmentedURL(mediaServer("10.0.0.5", 32400, true, c.version)), c.shortForm)
        << c.version.value_or("none");
  EXPECT_FALSE(JXCURLAdditions::usesShortSegmentedURL(nullptr));

  std::string capabilities = JXConfigSettings::sharedInstance()->clientCapabilities();
  auto shortURL = JXCURLAdditions::shortSegmentedURL(
      "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?url=x&quality=7&X-Zelk-Token=t", 1);
  // The whole old query is dropped, quality and token included; only the session and the
  // capabilities remain.
  EXPECT_EQ(shortURL, "http://10.0.0.5:32400/video/:/transcode/segmented/start.m3u8?session=" + id_ +
                          "-01&X-Zelk-Client-Capabilities=" + enc(capabilities));
  // Two digits are the padding width: index 1 gives -01, and 12 stands as it is.
  EXPECT_EQ(JXCURLAdditions::transcodeSessionName(12), id_ + "-12");
}

TEST_F(TranscoderURLTest, QueryParameters) {
  auto params = JXCURLAdditions::parameters("http://h/p?a=1&b=x%20y&c&e=%C3%A9");
  EXPECT_EQ(params["a"], "1");
  EXPECT_EQ(params["b"], "x y");
  EXPECT_EQ(params["e"], "é");
  // A name without "=" is left out, not stored with an empty value.
  EXPECT_EQ(params.count("c"), 0u);
  EXPECT_TRUE(JXCURLAdditions::parameters("http://h/p").empty());
  // One implementation with the URL category of the core helpers.
  JXCURL url("http://h/p?a=1&b=x%20y&c&d=1=2");
  // Compares the two results only with each other, so for the doubled "=" in d=1=2 it asks for
  // agreement and not for a particular value.
  EXPECT_EQ(JXCURLAdditions::parameters(url.absoluteString()), url.parameters());
}
