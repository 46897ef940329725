/*
 * Checks Base64 in both directions and zlib compression in memory and in files. Local helpers wrap
 * the buffer functions, which report their output size through a pointer, and turn the results
 * into values that can be compared. Most cases are tables whose encoded or packed result is fed
 * back through the opposite function. Packed data has to be one complete zlib stream: input that
 * is cut, damaged or framed differently gives no value, and a failed write fills the error.
 */
#include "core/JXCDataAdditions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

using platform::Bytes;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The fixed seed gives the same bytes on every run, so a failure can be repeated. The cast keeps
// the low eight bits of each generated number.
Bytes randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

std::string encode(const Bytes& in, bool lines) {
  std::size_t length = 0;
  auto text = base64EncodeBuffer(in.data(), in.size(), lines, &length);
  EXPECT_NE(text, nullptr);
  // Shows that the text is terminated and that the reported length leaves the terminator out.
  EXPECT_EQ(std::strlen(text.get()), length);
  return std::string(text.get(), length);
}

// A length of -1 tells the decoder nothing about the size, so it has to find the end of the text
// itself. A string_view does not promise a terminator; callers that pass -1 therefore hand in a
// std::string.
Bytes decode(std::string_view text, long length) {
  std::size_t produced = 0;
  auto bytes = base64DecodeBuffer(text.data(), length, &produced);
  EXPECT_NE(bytes, nullptr);
  return Bytes(bytes.get(), bytes.get() + produced);
}

}  // namespace

TEST(Base64, EncodesGroupsAndFillers) {
  struct Case {
    std::string in;
    std::string out;
  };
  // One leftover byte gives two characters and "==", two leftover bytes give three characters and
  // "=". The last row covers '+' and '/', the two characters of the alphabet that are neither
  // letters nor digits.
  const std::vector<Case> cases = {
      {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(bytesOf(c.in), false), c.out) << c.in;
    EXPECT_EQ(decode(c.out, static_cast<long>(c.out.size())), bytesOf(c.in)) << c.out;
  }
}

TEST(Base64, LineBreaks) {
  struct Case {
    std::size_t bytes;
    std::size_t characters;
    std::size_t lineBreaks;
  };
  // 48 bytes make 64 characters, exactly one line, and no break follows it. 49 bytes make 68
  // characters plus one two-character break, hence 70. 97 bytes make 132 characters plus two
  // breaks, hence 136.
  const std::vector<Case> cases = {
      {48, 64, 0}, {49, 70, 1}, {96, 130, 1}, {97, 136, 2}, {1, 4, 0}, {0, 0, 0},
  };
  for (const auto& c : cases) {
    Bytes in = randomBytes(c.bytes, 7);
    std::string text = encode(in, true);
    EXPECT_EQ(text.size(), c.characters) << c.bytes;
    std::size_t breaks = 0;
    for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2)) {
      ++breaks;
      // Earlier breaks take two characters each and are subtracted to get the position in the
      // unbroken text. The second break is found at 130, and 130 - 2 = 128 is a multiple of 64.
      EXPECT_EQ((p - (breaks - 1) * 2) % 64, 0u) << "a line is not 64 characters";
    }
    EXPECT_EQ(breaks, c.lineBreaks) << c.bytes;
    EXPECT_FALSE(text.ends_with("\r\n"));
    EXPECT_EQ(decode(text, -1), in) << c.bytes;
    EXPECT_EQ(encode(in, false).find('\r'), std::string::npos);
  }
}

TEST(Base64, DecodingSkipsForeignCharacters) {
  struct Case {
    std::string text;
    std::size_t bytes;
  };
  // Characters outside the alphabet are skipped without disturbing the group around them.
  // Incomplete groups give the whole bytes they contain: "Zm9" holds 18 bits and gives two, "Z"
  // holds 6 bits and gives none.
  const std::vector<Case> cases = {
      {"Zm9v\n", 3}, {"Zm8=", 2}, {"Zg==", 1}, {"Z", 0},      {"Zm9", 2},
      {"Z m\r\n9 v", 3}, {"!!!", 0}, {"====", 0}, {"Zm9vYmFy", 6}, {"Zm9v*YmFy", 6},
  };
  for (const auto& c : cases) EXPECT_EQ(decode(c.text, -1).size(), c.bytes) << c.text;
  EXPECT_EQ(decode("Zm9vYmFy", 4), bytesOf("foo"));  // an explicit length stops early
}

TEST(Base64, DataFromString) {
  EXPECT_EQ(JXCDataAdditions::dataFromBase64String("Zm9vYmFy"), bytesOf("foobar"));
  EXPECT_EQ(JXCDataAdditions::dataFromBase64String("Zm9v\r\nYmFy"), bytesOf("foobar"));
  // A character outside ASCII empties the entire result, even though the four characters before it
  // are valid. The line break in the row above is merely skipped.
  EXPECT_TRUE(JXCDataAdditions::dataFromBase64String("Zm9v\xC3\xA9").empty());
  EXPECT_TRUE(JXCDataAdditions::dataFromBase64String("").empty());
}

TEST(Compression, RoundTripsZlibStreams) {
  // The sizes on either side of the buffer limit test that unpacking neither stops early nor adds
  // anything when the output fills a buffer exactly.
  std::vector<Bytes> inputs = {
      Bytes{},
      bytesOf("a"),
      bytesOf(std::string(1000, 'x')),
      Bytes(131072, 'q'),  // exactly one working buffer of output
      Bytes(131073, 'q'),
      randomBytes(300000, 3),
  };
  for (const auto& in : inputs) {
    auto packed = JXCDataAdditions::compressedDataWithData(in);
    ASSERT_TRUE(packed) << in.size();
    // RFC 1950 header of the default level, no gzip framing.
    ASSERT_GE(packed->size(), 6u);
    EXPECT_EQ((*packed)[0], 0x78);
    EXPECT_EQ((*packed)[1], 0x9C);
    auto unpacked = JXCDataAdditions::dataWithCompressedData(*packed);
    ASSERT_TRUE(unpacked) << in.size();
    EXPECT_EQ(*unpacked, in);
    auto viaBytes = JXCDataAdditions::dataWithCompressedBytes(packed->data(), static_cast<unsigned>(packed->size()));
    ASSERT_TRUE(viaBytes);
    EXPECT_EQ(*viaBytes, in);
  }
  auto fromBytes = JXCDataAdditions::compressedDataWithBytes("hello", 5);
  ASSERT_TRUE(fromBytes);
  EXPECT_EQ(JXCDataAdditions::dataWithCompressedData(*fromBytes), bytesOf("hello"));
}

TEST(Compression, IncompleteOrForeignInputFails) {
  // Random bytes hardly compress, so the cut in the middle falls into real data. Together with the
  // run of 'z' the output is 462144 bytes, which takes four working buffers of 131072.
  Bytes content = randomBytes(200000, 5);
  content.insert(content.end(), 262144, 'z');  // output spans several working buffers
  auto packed = JXCDataAdditions::compressedDataWithData(content);
  ASSERT_TRUE(packed);

  struct Case {
    std::string what;
    Bytes input;
  };
  // Empty input differs from compressed empty data, which has a header and checksum and unpacks
  // fine in the test above. The last four bytes are the checksum, so dropping even one must fail
  // although all the content is still there.
  std::vector<Case> cases = {
      {"empty input", {}},
      {"header only", Bytes(packed->begin(), packed->begin() + 2)},
      {"cut in the middle", Bytes(packed->begin(), packed->begin() + packed->size() / 2)},
      {"trailer missing", Bytes(packed->begin(), packed->end() - 4)},
      {"last byte missing", Bytes(packed->begin(), packed->end() - 1)},
      {"not compressed", bytesOf("plain text, not a zlib stream")},
  };
  // Only a checksum byte is changed; the compressed data stays intact, so the mismatch alone has
  // to cause the failure.
  Bytes damaged = *packed;
  damaged[damaged.size() - 1] ^= 0xFF;  // Adler-32 no longer matches
  cases.push_back({"bad checksum", damaged});
  // A gzip-framed stream is not accepted.
  cases.push_back({"gzip framing", Bytes{0x1f, 0x8b, 0x08, 0x00, 0, 0, 0, 0, 0, 0x03, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  for (const auto& c : cases) EXPECT_EQ(JXCDataAdditions::dataWithCompressedData(c.input), std::nullopt) << c.what;

  // Cut just where a working buffer of output was filled completely.
  Bytes exact(131072, 'q');
  auto exactPacked = JXCDataAdditions::compressedDataWithData(exact);
  ASSERT_TRUE(exactPacked);
  // Cuts of 1 to 4 bytes touch just the checksum, 5 and 6 reach the compressed data. A full output
  // buffer must not be taken for the end of the stream.
  for (std::size_t cut = 1; cut <= 6; ++cut) {
    Bytes truncated(exactPacked->begin(), exactPacked->end() - static_cast<long>(cut));
    EXPECT_EQ(JXCDataAdditions::dataWithCompressedData(truncated), std::nullopt) << cut;
  }
}

TEST(Compression, Files) {
  std::string dir = zelk::test::makeTempDir("compressed");
  // The name ends in .gz, but the content is a bare zlib stream, as the comparison with
  // compressedDataWithData below shows.
  std::string path = dir + "/index.xml.gz";
  Bytes xml = bytesOf("<MediaContainer size=\"0\"/>");

  platform::Error error;
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(xml, path, false, &error)) << error.description();
  EXPECT_EQ(JXCDataAdditions::dataWithContentsOfCompressedFile(path), xml);
  // The file holds exactly one zlib stream.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  Bytes onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(onDisk, JXCDataAdditions::compressedDataWithData(xml));

  // Rewriting replaces the whole file.
  Bytes longer(5000, 'y');
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(longer, path, true));
  // The shorter content is written second, so any remainder of the longer one would have to be
  // gone.
  Bytes shorter = bytesOf("s");
  ASSERT_TRUE(JXCDataAdditions::writeCompressedToFile(shorter, path, true));
  EXPECT_EQ(JXCDataAdditions::dataWithContentsOfCompressedFile(path), shorter);

  EXPECT_EQ(JXCDataAdditions::dataWithContentsOfCompressedFile(dir + "/missing.gz"), std::nullopt);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before it is read.
  std::ofstream(dir + "/plain.txt") << "not compressed";
  EXPECT_EQ(JXCDataAdditions::dataWithContentsOfCompressedFile(dir + "/plain.txt"), std::nullopt);
}

TEST(Compression, WriteFailuresAreReported) {
  std::string dir = zelk::test::makeTempDir("compressed-fail");
  std::filesystem::create_directory(dir + "/taken");
  struct Case {
    std::string what;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"missing folder", dir + "/no/such/folder/index.xml.gz"},
      {"path is a folder", dir + "/taken"},
      {"empty path", ""},
  };
  for (const auto& c : cases) {
    // A fresh error for each case ensures that the one checked below was set by this call.
    platform::Error error;
    EXPECT_FALSE(JXCDataAdditions::writeCompressedToFile(bytesOf("x"), c.path, true, &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  // The failed write must not have removed or replaced the folder that was in its way.
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/taken"));
}
