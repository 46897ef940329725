// Text helpers of the whole system (the string category JXCAdditions):
// the number <-> word tables of the wire enumerations, the display texts of
// the information screens, percent-encoding, query appending, SHA-1 and IP
// address tests. Every function is pure and callable from any thread.
//
// Tables: writers return nullopt for a number without a text unless the
// table has a fallback word (then they return a plain string). Readers
// compare exactly (case-sensitive, whole text); a missing text (nullopt, an
// absent attribute) reads as 0, any other unknown text as the reader's
// default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/JXCEnums.h"

struct JXCStringAdditions {
  using Text = std::optional<std::string_view>;

  // Number -> word.
  static std::optional<std::string> stringWithObjectType(JXCObjectType type);
  static std::optional<std::string> stringWithContainerType(JXCContainerType type);
  static std::optional<std::string> stringWithFilterType(JXCFilterType type);
  static std::optional<std::string> stringWithSyncItemState(JXCSyncItemState state);
  static std::optional<std::string> stringWithSyncItemFailure(JXCSyncItemFailure failure);
  static std::optional<std::string> stringWithSyncPolicyScope(JXCSyncPolicyScope scope);
  static std::string stringWithSyncItemType(JXCSyncItemType type);  // "item" for others
  static std::optional<std::string> stringWithTranscodeState(JXCTranscodeState state);
  static std::optional<std::string> stringWithTranscodeStateContext(JXCTranscodeStateContext context);
  static std::optional<std::string> stringWithJobType(JXCJobType type);
  static std::string stringWithProgressState(JXCProgressState state);  // "stopped" for others
  static std::optional<std::string> stringWithDeviceType(JXCDeviceType type);

  // Word -> number.
  static JXCObjectType objectTypeValue(Text text);  // unknown present words: directory
  static JXCContainerType containerTypeValue(Text text);
  static JXCFilterType filterTypeValue(Text text);
  static JXCSyncItemState syncItemStateValue(Text text);
  static JXCSyncItemFailure syncItemFailureValue(Text text);
  static JXCSyncPolicyScope syncPolicyScopeValue(Text text);
  static JXCSyncItemType syncItemTypeValue(Text text);
  static JXCTranscodeState transcodeStateValue(Text text);
  static JXCTranscodeStateContext transcodeStateContextValue(Text text);
  static JXCJobType jobTypeValue(Text text);
  static JXCMappingState mappingStateValue(Text text);

  // Display texts.
  static std::string ascendingArrowCharacter();   // "▲"
  static std::string descendingArrowCharacter();  // "▼"
  // "%02d:%02d": minutes and seconds under an hour, hours and minutes above.
  static std::string stringWithSeconds(long seconds);
  // `format` takes two numbers; negative values get a leading "-".
  static std::string stringWithSeconds(long seconds, std::string_view format);
  // Milliseconds as "59s", "1m 00s", "1h 00m"; nullopt for 0.
  static std::optional<std::string> stringWithDuration(long milliseconds);
  static std::string stringWithCodec(std::string_view codec);
  static std::string stringWithContainer(std::string_view container);
  static std::string stringWithSubtitleFormat(std::string_view format);
  static std::string stringWithAudioChannels(long channels);
  static std::string stringWithSamplingRate(long hertz);

  // Percent-encoding of UTF-8 text. Strict: everything but the unreserved
  // characters of RFC 3986 is escaped. Lite: space -> "+", '"' '`' '|'
  // escaped, and characters below 32 or above 128 escaped as UTF-8 bytes;
  // everything else (also "&", "=", "/", "%") stays.
  static std::string URLEncodedString(std::string_view text);
  static std::string liteURLEncodedString(std::string_view text);
  // Percent-escapes decoded to their bytes; nullopt for a broken escape.
  static std::optional<std::string> percentDecodedString(std::string_view text);
  // The same, also nullopt when the decoded bytes are not UTF-8.
  static std::optional<std::string> percentDecodedUTF8String(std::string_view text);
  // The length of UTF-8 text in UTF-16 code units (the platform's string
  // length); a byte that is not well-formed counts as one unit.
  static std::size_t UTF16Length(std::string_view text);
  // The byte length of the longest prefix of whole code points that takes
  // at most `units` UTF-16 code units (never half a surrogate pair).
  static std::size_t UTF8PrefixLengthForUTF16Units(std::string_view text, std::size_t units);
  // Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
  static bool isValidUTF8(std::string_view bytes);
  // `url` + "?" (or "&" when `url` already has a "?") + `query`; `url`
  // unchanged for an empty query.
  static std::string stringByAppendingQueryString(std::string_view url, std::string_view query);
  // 40 lower-case hex digits of the SHA-1 of the UTF-8 text.
  static std::string SHA1(std::string_view text);
  // A numeric IPv4 (dotted quad) or IPv6 address; host names are not.
  static bool isValidIPAddress(std::string_view text);
};
