/*
 * Checks the conversions between enumeration numbers and their words, the texts made for display,
 * URL encoding, SHA-1 digests and the IP address test. Nearly all of it is table driven: a case
 * pairs an input with its exact result, and a loop names the input when a case fails. The
 * enumeration tables go through the shared checkWriter and checkReader helpers, with writers
 * turning numbers into words and readers turning words into numbers. Numbers are kept as long, so
 * a table can also hold values that no enumerator has.
 */
#include "core/JXCStringAdditions.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using S = JXCStringAdditions;
using OptText = std::optional<std::string>;

// A number and the word expected for it; nullopt means that the writer has no word for that
// number.
struct WriteCase {
  long value;
  OptText text;
};
// A word and the number expected for it. An empty text is not the same as a missing one, and
// objectTypeValue gives them different results.
struct ReadCase {
  OptText text;  // nullopt: a missing attribute
  long value;
};

// For writers that may have no word. E is deduced from the function pointer, so a table needs only
// plain numbers, and the pointer's return type picks between this overload and the next.
template <class E>
void checkWriter(const char* name, OptText (*writer)(E), const std::vector<WriteCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(writer(static_cast<E>(c.value)), c.text) << name << " of " << c.value;
}

// For writers that answer with some word for any number. Every case must have a text, since it is
// dereferenced without a check.
template <class E>
void checkWriter(const char* name, std::string (*writer)(E), const std::vector<WriteCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(writer(static_cast<E>(c.value)), *c.text) << name << " of " << c.value;
}

template <class E>
void checkReader(const char* name, E (*reader)(S::Text), const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    // Keeps a missing text missing: "" reaches the reader as a present, empty text and nullopt as
    // none at all.
    S::Text text = c.text ? S::Text(*c.text) : std::nullopt;
    EXPECT_EQ(static_cast<long>(reader(text)), c.value) << name << " of " << c.text.value_or("(nil)");
  }
}

}  // namespace

TEST(EnumerationTables, ObjectType) {
  // 5, 6, 11 and 12 are gaps in the numbering, while 27 and -1 lie just outside it; none of them
  // has a word.
  checkWriter("stringWithObjectType", &S::stringWithObjectType,
              {{0, "unknown"},      {1, "movie"},       {2, "show"},       {3, "season"},
               {4, "episode"},      {5, std::nullopt},  {6, std::nullopt}, {7, "person"},
               {8, "artist"},       {9, "album"},       {10, "track"},     {11, std::nullopt},
               {12, std::nullopt},  {13, "photo"},      {14, "photoalbum"}, {15, "directory"},
               {16, "playlist"},    {17, "podcast"},    {18, "clip"},      {19, "image"},
               {20, "genre"},       {21, "installer"},  {22, "uninstaller"}, {23, "updater"},
               {24, "resetter"},    {25, "restarter"},  {26, "history"},   {27, std::nullopt},
               {-1, std::nullopt}});
  // Matching is exact, without case folding or trimming, so "Movie" and "movie " are not movies.
  // Only a missing text gives 0; any other text without an entry of its own gives 15.
  checkReader("objectTypeValue", &S::objectTypeValue,
              {{"movie", 1},      {"show", 2},        {"season", 3},     {"episode", 4},
               {"person", 7},     {"artist", 8},      {"album", 9},      {"track", 10},
               {"photo", 13},     {"photoalbum", 14}, {"podcast", 17},   {"clip", 18},
               {"image", 19},     {"genre", 20},      {"installer", 21}, {"uninstaller", 22},
               {"updater", 23},   {"resetter", 24},   {"restarter", 25}, {"history", 26},
               // Not read back: these and every other present text are directories.
               {"playlist", 15},  {"directory", 15},  {"unknown", 15},   {"Movie", 15},
               {"movie ", 15},    {"", 15},           {std::nullopt, 0}});
}

TEST(EnumerationTables, ReadersTakeModelAttributes) {
  std::optional<std::string> present = "movie";
  std::optional<std::string> absent;
  std::string plain = "albums";
  // A reader takes an optional, a plain string or a literal, so a model attribute can be passed on
  // without checking first whether it is there.
  EXPECT_EQ(S::objectTypeValue(present), JXCObjectType::movie);
  EXPECT_EQ(S::objectTypeValue(absent), JXCObjectType::unknown);
  EXPECT_EQ(S::containerTypeValue(plain), JXCContainerType::album);
  EXPECT_EQ(S::containerTypeValue("photo"), JXCContainerType::photo);
}

TEST(EnumerationTables, ContainerType) {
  // Unlike object types, 0 has no word here, so a writer result of nullopt covers the unknown type
  // as well as numbers past 14.
  checkWriter("stringWithContainerType", &S::stringWithContainerType,
              {{0, std::nullopt}, {1, "secondary"}, {2, "genre"},   {3, "mixed"},       {4, "playlist"},
               {5, "album"},      {6, "track"},     {7, "video"},   {8, "episode"},     {9, "movie"},
               {10, "season"},    {11, "show"},     {12, "artist"}, {13, "photoalbum"}, {14, "photo"},
               {15, std::nullopt}});
  // "album" and "albums" both read as 5, though only "album" is ever written. Unmatched text gives
  // 0, so "directory" is 0 here but 15 as an object type.
  checkReader("containerTypeValue", &S::containerTypeValue,
              {{"secondary", 1}, {"genre", 2},   {"mixed", 3},   {"playlist", 4}, {"album", 5},
               {"albums", 5},    {"track", 6},   {"video", 7},   {"episode", 8},  {"movie", 9},
               {"season", 10},   {"show", 11},   {"artist", 12}, {"photoalbum", 13}, {"photo", 14},
               {"Album", 0},     {"directory", 0}, {"", 0},      {std::nullopt, 0}});
}

TEST(EnumerationTables, SmallTables) {
  checkWriter("stringWithFilterType", &S::stringWithFilterType,
              {{0, "unknown"}, {1, "string"}, {2, "boolean"}, {3, "integer"}, {4, std::nullopt}});
  // 0 stands for the word "unknown", for a text that is not in the table and for a missing one;
  // the caller cannot tell these apart.
  checkReader("filterTypeValue", &S::filterTypeValue,
              {{"unknown", 0}, {"string", 1}, {"boolean", 2}, {"integer", 3}, {"Integer", 0},
               {std::nullopt, 0}});

  checkWriter("stringWithSyncItemState", &S::stringWithSyncItemState,
              {{0, "unknown"}, {1, "pending"}, {2, "processing"}, {3, "complete"}, {4, "failed"},
               {5, std::nullopt}});
  checkReader("syncItemStateValue", &S::syncItemStateValue,
              {{"pending", 1}, {"processing", 2}, {"complete", 3}, {"failed", 4}, {"done", 0},
               {std::nullopt, 0}});

  checkWriter("stringWithSyncItemFailure", &S::stringWithSyncItemFailure,
              {{0, "none"}, {1, "unavailablePath"}, {2, "invalidPath"}, {3, "invalidMetadata"},
               {4, std::nullopt}});
  // Since 0 is "none" here, a failure word that is not recognised, such as "invalidpath" in lower
  // case, reads as no failure.
  checkReader("syncItemFailureValue", &S::syncItemFailureValue,
              {{"none", 0}, {"unavailablePath", 1}, {"invalidPath", 2}, {"invalidMetadata", 3},
               {"invalidpath", 0}, {std::nullopt, 0}});

  checkWriter("stringWithSyncPolicyScope", &S::stringWithSyncPolicyScope,
              {{0, "all"}, {1, "duration"}, {2, "count"}, {3, std::nullopt}});
  // An unrecognised or missing scope gives 0, the same number as "all".
  checkReader("syncPolicyScopeValue", &S::syncPolicyScopeValue,
              {{"all", 0}, {"duration", 1}, {"count", 2}, {"unknown", 0}, {std::nullopt, 0}});

  checkWriter("stringWithJobType", &S::stringWithJobType,
              {{0, "unknown"}, {1, "transcode"}, {2, "download"}, {3, std::nullopt}});
  checkReader("jobTypeValue", &S::jobTypeValue,
              {{"unknown", 0}, {"transcode", 1}, {"download", 2}, {"upload", 0}, {std::nullopt, 0}});

  // "unknown" needs no entry of its own, since it gives the same 0 as any unmatched word.
  checkReader("mappingStateValue", &S::mappingStateValue,
              {{"mapped", 1}, {"waiting", 2}, {"failed", 3}, {"unknown", 0}, {"Mapped", 0},
               {std::nullopt, 0}});

  // These words start with capitals, or with "iP", and 0 is "Unknown", not "unknown" as in the
  // tables above.
  checkWriter("stringWithDeviceType", &S::stringWithDeviceType,
              {{0, "Unknown"}, {1, "iPod"}, {2, "iPhone"}, {3, "iPad"}, {4, std::nullopt},
               {-1, std::nullopt}});
}

TEST(EnumerationTables, WritersWithFallbackWords) {
  // This writer returns a plain string, so the second checkWriter is used. Numbers without a word
  // of their own, such as 6, 9 and -1, become "item", the word for 0.
  checkWriter("stringWithSyncItemType", &S::stringWithSyncItemType,
              {{0, "item"}, {1, "movie"}, {2, "episode"}, {3, "track"}, {4, "photo"}, {5, "clip"},
               {6, "item"}, {9, "item"}, {-1, "item"}});
  checkReader("syncItemTypeValue", &S::syncItemTypeValue,
              {{"movie", 1}, {"episode", 2}, {"track", 3}, {"photo", 4}, {"clip", 5}, {"item", 0},
               {std::nullopt, 0}});

  // Here the fallback is the last word and not the first: 4 and -1 both give "stopped", like 3.
  checkWriter("stringWithProgressState", &S::stringWithProgressState,
              {{0, "playing"}, {1, "paused"}, {2, "buffering"}, {3, "stopped"}, {4, "stopped"},
               {-1, "stopped"}});
}

TEST(EnumerationTables, TranscodeStates) {
  // 0 has no word, so a state that was never set is written as nothing at all.
  checkWriter("stringWithTranscodeState", &S::stringWithTranscodeState,
              {{0, std::nullopt},
               {1, "pending"},
               {2, "directplay"},
               {3, "directplaycomplete"},
               {4, "transcoding"},
               {5, "transcoded"},
               {6, "transcodedcomplete"},
               {7, "downloading"},
               {8, "downloaded"},
               {9, "downloadedcomplete"},
               {10, "failed"},
               {11, std::nullopt}});
  // State words are all lower case, so "directPlay" does not match. The context words below are in
  // mixed case, and there "ioerror" is the one that fails.
  checkReader("transcodeStateValue", &S::transcodeStateValue,
              {{"pending", 1}, {"directplaycomplete", 3}, {"downloadedcomplete", 9}, {"failed", 10},
               {"directPlay", 0}, {std::nullopt, 0}});

  checkWriter("stringWithTranscodeStateContext", &S::stringWithTranscodeStateContext,
              {{0, std::nullopt},
               {1, "good"},
               {2, "sourceFileUnavailable"},
               {3, "sourceFileMetadataError"},
               {4, "clientProfileError"},
               {5, "ioError"},
               {6, "transcoderError"},
               {7, "unknownError"},
               {8, std::nullopt}});
  checkReader("transcodeStateContextValue", &S::transcodeStateContextValue,
              {{"good", 1}, {"ioError", 5}, {"unknownError", 7}, {"ioerror", 0}, {std::nullopt, 0}});
}

TEST(EnumerationTables, WordsRoundTrip) {
  // Every word a writer gives reads back to its number (object types read
  // "unknown", "directory" and "playlist" as 15 by design).
  for (long v = -1; v <= 30; ++v) {
    if (auto text = S::stringWithContainerType(static_cast<JXCContainerType>(v))) {
      EXPECT_EQ(static_cast<long>(S::containerTypeValue(*text)), v) << *text;
    }
    if (auto text = S::stringWithTranscodeState(static_cast<JXCTranscodeState>(v))) {
      EXPECT_EQ(static_cast<long>(S::transcodeStateValue(*text)), v) << *text;
    }
    if (auto text = S::stringWithObjectType(static_cast<JXCObjectType>(v))) {
      long expected = (v == 0 || v == 15 || v == 16) ? 15 : v;
      EXPECT_EQ(static_cast<long>(S::objectTypeValue(*text)), expected) << *text;
    }
  }
}

TEST(DisplayTexts, Arrows) {
  // The expected arrows are spelled out as UTF-8 bytes, so the check does not depend on the
  // encoding in which the compiler reads this file.
  EXPECT_EQ(S::ascendingArrowCharacter(), "\xE2\x96\xB2");
  EXPECT_EQ(S::descendingArrowCharacter(), "\xE2\x96\xBC");
}

TEST(DisplayTexts, Seconds) {
  struct Case {
    long seconds;
    std::string expected;
  };
  // Below an hour the text is minutes and seconds, from 3600 on it is hours and minutes with the
  // seconds dropped. So 3599 gives "59:59", 3600 gives "01:00", and -65 and -3900 look the same.
  // Hours do not wrap at a day: 360000 / 3600 = 100.
  const std::vector<Case> cases = {
      {0, "00:00"},     {59, "00:59"},   {307, "05:07"},   {3599, "59:59"},  {3600, "01:00"},
      {3900, "01:05"},  {-65, "-01:05"}, {-3900, "-01:05"}, {86399, "23:59"}, {360000, "100:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(S::stringWithSeconds(c.seconds), c.expected) << c.seconds;
  // 307 = 5 * 60 + 7. The sign goes in front of the whole text and not on both numbers, and a
  // caller's own format receives the same two parts.
  EXPECT_EQ(S::stringWithSeconds(-307, "%d min %d s"), "-5 min 7 s");
  // -LONG_MIN does not fit in a long, so taking the absolute value the plain way would overflow.
  // Only a non-empty text is asked for.
  EXPECT_FALSE(S::stringWithSeconds(LONG_MIN).empty());
}

TEST(DisplayTexts, Duration) {
  struct Case {
    long milliseconds;
    OptText expected;
  };
  // Milliseconds are cut off, not rounded: 999 gives "0s" and 59999 gives "59s". Only 0 itself has
  // no text. From a minute on two units are shown, the smaller padded to two digits: 3660000 ms is
  // 61 minutes, so "1h 01m".
  const std::vector<Case> cases = {
      {0, std::nullopt},    {1, "0s"},           {999, "0s"},          {59999, "59s"},
      {60000, "1m 00s"},    {61000, "1m 01s"},   {3599999, "59m 59s"}, {3600000, "1h 00m"},
      {3660000, "1h 01m"},  {36000000, "10h 00m"},
  };
  for (const auto& c : cases) EXPECT_EQ(S::stringWithDuration(c.milliseconds), c.expected) << c.milliseconds;
}

TEST(DisplayTexts, MediaNames) {
  struct Case {
    std::function<std::string(std::string_view)> convert;
    std::string in;
    std::string out;
  };
  // Special names are found in either case, so "dca" and "DCA" both give "DTS". Other names are
  // just put in upper case, and an empty one stays empty.
  const std::vector<Case> cases = {
      {&S::stringWithCodec, "h264", "H.264"},         {&S::stringWithCodec, "H264", "H.264"},
      {&S::stringWithCodec, "dca", "DTS"},            {&S::stringWithCodec, "DCA", "DTS"},
      {&S::stringWithCodec, "aac", "AAC"},            {&S::stringWithCodec, "mpeg4", "MPEG4"},
      {&S::stringWithContainer, "mkv", "MKV"},        {&S::stringWithContainer, "mp4", "MP4"},
      {&S::stringWithSubtitleFormat, "srt", "SRT"},   {&S::stringWithSubtitleFormat, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.convert(c.in), c.out) << c.in;
}

TEST(DisplayTexts, ChannelsAndRates) {
  struct Case {
    long in;
    // Holds the expected text for both tables below, so in the second one it is a sampling rate.
    std::string channels;
  };
  // 6 and 8 channels count one as the ".1", giving 5.1 and 7.1, whereas 7 is written as 7.0.
  for (const auto& c : std::vector<Case>{{1, "1.0"}, {2, "2.0"}, {6, "5.1"}, {7, "7.0"}, {8, "7.1"}})
    EXPECT_EQ(S::stringWithAudioChannels(c.in), c.channels) << c.in;
  // The unit changes above 1000, not at it. 22050 / 1000 is 22.05 and the expected text is "22.0",
  // not "22.1", so a different number type or rounding would show up here.
  for (const auto& c : std::vector<Case>{
           {0, "0 Hz"}, {1000, "1000 Hz"}, {1001, "1.0 KHz"}, {22050, "22.0 KHz"}, {44100, "44.1 KHz"},
           {48000, "48.0 KHz"}, {96000, "96.0 KHz"}})
    EXPECT_EQ(S::stringWithSamplingRate(c.in), c.channels) << c.in;
}

TEST(URLEncoding, Strict) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Only letters, digits and "-", ".", "_", "~" stay as they are. Everything else is escaped byte
  // by byte with upper-case hex digits, so one accented letter becomes two escapes, and a space is
  // "%20", never "+".
  const std::vector<Case> cases = {
      {"a b&c=d/\xC3\xA9~", "a%20b%26c%3Dd%2F%C3%A9~"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"AZaz09-._~", "AZaz09-._~"},
      {"\t\n\x7F", "%09%0A%7F"},
      {"\xF0\x9F\x8E\xAC", "%F0%9F%8E%AC"},  // outside the BMP: its four UTF-8 bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(S::URLEncodedString(c.in), c.out) << c.in;
}

TEST(URLEncoding, Lite) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Characters that give a URL its structure are left alone, as is "%", so text that is already
  // escaped is not escaped twice. A space becomes "+". Some literals are split in two because a
  // hex escape takes in every hex digit after it: "\xA9d" would be read as one escape.
  const std::vector<Case> cases = {
      {"a b\"c\xC3\xA9" "d&e", "a+b%22c%C3%A9d&e"},
      {"`|", "%60%7C"},
      {"&=?#%+/", "&=?#%+/"},
      {"x\ty\x1F", "x%09y%1F"},
      {"\x7F", "\x7F"},             // 127 stays
      {"\xC2\x80", "\xC2\x80"},     // 128 stays
      {"\xC2\x81", "%C2%81"},       // 129 is escaped
      {"\xE2\x82\xAC", "%E2%82%AC"},
      {"\xF0\x9F\x8E\xAC!", "%F0%9F%8E%AC!"},  // outside the BMP
      {"a\xFF" "b", "a%FFb"},       // a stray byte is escaped, not passed on
  };
  for (const auto& c : cases) EXPECT_EQ(S::liteURLEncodedString(c.in), c.out) << c.in;
}

TEST(URLEncoding, AppendingQuery) {
  struct Case {
    std::string url;
    std::string query;
    std::string out;
  };
  // The first "?" in the URL decides the separator: "&" if there is one, even when nothing follows
  // it, and "?" if not. An empty query adds no separator, so the URL comes back unchanged.
  const std::vector<Case> cases = {
      {"/library/sections", "x=1", "/library/sections?x=1"},
      {"/search?query=a", "x=1", "/search?query=a&x=1"},
      {"/search?", "x=1", "/search?&x=1"},
      {"/library/sections", "", "/library/sections"},
      {"", "x=1", "?x=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(S::stringByAppendingQueryString(c.url, c.query), c.out) << c.url;
}

TEST(StringDigests, SHA1) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      // Three characters, four bytes: the whole UTF-8 encoding is digested.
      {"ab\xC3\xA9", "f270ace08947226a06f6b45acf10ae8f354d4345"},
  };
  for (const auto& c : cases) {
    std::string digest = S::SHA1(c.in);
    // A SHA-1 digest has 20 bytes, written as two hex digits each.
    EXPECT_EQ(digest.size(), 40u);
    EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(digest, c.out) << c.in;
  }
  // Reducing the accented letter to a plain "e" before hashing would make these two digests equal.
  EXPECT_NE(S::SHA1("ab\xC3\xA9"), S::SHA1("abe"));
}

TEST(StringTests, IPAddresses) {
  struct Case {
    std::string in;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", true},   {"192.168.1.20", true}, {"0.0.0.0", true},      {"::1", true},
      {"fe80::1", true},     {"2001:db8::8a2e:370:7334", true},            {"::ffff:10.0.0.1", true},
      {"256.1.1.1", false},  {"1.2.3", false},      {"localhost", false},  {"example.com", false},
      {"", false},           {" 127.0.0.1", false}, {"127.0.0.1 ", false}, {std::string("1.2.3.4\0x", 9), false},
  };
  for (const auto& c : cases) EXPECT_EQ(S::isValidIPAddress(c.in), c.valid) << c.in;
}
