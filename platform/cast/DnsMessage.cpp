/*
 * Translates between DNS wire bytes and the message structs, in both directions. Decoding runs a
 * bounds-checked cursor over the buffer: the header gives four counts, then questions and the
 * three record sections are read in that order, each read starting where the last one ended.
 * Encoding appends to a byte vector in the same order. A failure in any helper comes back as
 * false, and decode or encode turns it into an error and drops the partial result.
 */
#include "platform/cast/DnsMessage.h"

#include <cctype>
#include <cstdio>

namespace platform::cast::dns {

namespace {

Error dnsError(std::string text) {
  return Error::withDescription(std::string(kErrorDomain), 1, std::move(text));
}

// A big-endian cursor over memory it does not own, so the bytes must outlive it. The integer reads
// check the remaining size first and leave the position alone when they fail. skip and at check
// nothing: their callers must have proved the range, as readRecord does with rdlength.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool u8(std::uint8_t& v) {
    if (pos_ + 1 > size_) return false;
    v = data_[pos_++];
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (pos_ + 2 > size_) return false;
    v = static_cast<std::uint16_t>((data_[pos_] << 8) | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (pos_ + 4 > size_) return false;
    v = (std::uint32_t(data_[pos_]) << 24) | (std::uint32_t(data_[pos_ + 1]) << 16) |
        (std::uint32_t(data_[pos_ + 2]) << 8) | std::uint32_t(data_[pos_ + 3]);
    pos_ += 4;
    return true;
  }

  // A name at the reader's position; compression pointers must go backwards,
  // each to before the label that holds them, so the walk ends.
  bool name(std::string& out) { return nameAt(pos_, out, &pos_); }

  // Reads a name starting at any offset, without moving the cursor unless `after` points at it.
  // Suppose offset 12 holds the label "local" and a zero byte, and offset 20 holds the label "tv"
  // followed by C0 0C. Reading at 20 takes "tv", jumps to 12, yields "tv.local" and sets `after`
  // to 25, just past the pointer.
  bool nameAt(std::size_t at, std::string& out, std::size_t* after) {
    out.clear();
    std::size_t p = at;
    std::size_t limit = at;  // pointers must land before this
    bool jumped = false;
    // Starts at 1 for the closing zero byte. Labels of 63, 63, 63 and 61 bytes make 1 + 64 + 64 +
    // 64 + 62 = 255, the longest name accepted.
    std::size_t wireLength = 1;
    for (;;) {
      if (p >= size_) return false;
      const std::uint8_t len = data_[p];
      if ((len & 0xC0) == 0xC0) {
        if (p + 1 >= size_) return false;
        // The low six bits of the first byte and all of the second form the offset: C0 0C gives
        // 12, the first byte after the header.
        const std::size_t target = (std::size_t(len & 0x3F) << 8) | data_[p + 1];
        if (target >= limit) return false;
        // The name ends in the record at its first pointer. Later jumps walk through bytes that
        // belong to earlier names, so they must not move this.
        if (!jumped && after) *after = p + 2;
        jumped = true;
        // Each jump lowers the limit, so the targets strictly decrease and two pointers cannot
        // send the walk back and forth.
        limit = target;
        p = target;
        continue;
      }
      if ((len & 0xC0) != 0) return false;  // the 0x40 and 0x80 label kinds are obsolete
      if (len == 0) {
        if (!jumped && after) *after = p + 1;
        return true;
      }
      if (p + 1 + len > size_) return false;
      wireLength += std::size_t(len) + 1;
      if (wireLength > 255) return false;
      if (!out.empty()) out.push_back('.');
      out.append(reinterpret_cast<const char*>(data_ + p + 1), len);
      p += 1 + std::size_t(len);
    }
  }

  std::size_t pos() const { return pos_; }
  void skip(std::size_t n) { pos_ += n; }
  std::size_t remaining() const { return size_ - pos_; }
  const std::uint8_t* at(std::size_t p) const { return data_ + p; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Reads the fixed fields, then the data by type. The rdlength check against what remains is what
// lets the cases below use at() without checks of their own.
bool readRecord(Reader& r, Record& rec) {
  std::uint16_t rdlength;
  if (!r.name(rec.name) || !r.u16(rec.type) || !r.u16(rec.cls) || !r.u32(rec.ttl) ||
      !r.u16(rdlength) || rdlength > r.remaining())
    return false;
  const std::size_t start = r.pos();
  const std::size_t end = start + rdlength;
  switch (rec.type) {
    case kTypePTR: {
      std::size_t after = 0;
      // nameAt is bounded by the whole message, because a pointer may lead out of the record.
      // Comparing with `end` rejects a name that overruns rdlength or stops short of it.
      if (!r.nameAt(start, rec.ptr, &after) || after != end) return false;
      break;
    }
    case kTypeSRV: {
      // Three 16-bit numbers take six bytes, and the shortest name, the root, takes one more.
      if (rdlength < 7) return false;
      if (!r.u16(rec.srv.priority) || !r.u16(rec.srv.weight) || !r.u16(rec.srv.port)) return false;
      std::size_t after = 0;
      if (!r.nameAt(r.pos(), rec.srv.target, &after) || after != end) return false;
      break;
    }
    case kTypeTXT: {
      std::size_t p = start;
      // Each string is a length byte and that many bytes. A zero length gives an empty entry, and
      // an rdlength of 0 leaves the list empty.
      while (p < end) {
        const std::size_t n = *r.at(p);
        if (p + 1 + n > end) return false;
        rec.txt.emplace_back(reinterpret_cast<const char*>(r.at(p + 1)), n);
        p += 1 + n;
      }
      break;
    }
    case kTypeA:
      if (rdlength != 4) return false;
      for (std::size_t i = 0; i < 4; ++i) rec.ipv4[i] = *r.at(start + i);
      break;
    case kTypeAAAA:
      if (rdlength != 16) return false;
      for (std::size_t i = 0; i < 16; ++i) rec.ipv6[i] = *r.at(start + i);
      break;
    default:
      rec.raw.assign(r.at(start), r.at(end));
      break;
  }
  // The cursor is still at `start` except for SRV, which has read six bytes. With an rdlength of
  // 20 that skips 14 for SRV and 20 for the others, so the next record begins at `end` either way.
  r.skip(end - r.pos());
  return true;
}

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put32(Bytes& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}

// Writes each label behind its length byte. "a.local" becomes 1 "a" 5 "local" 0, nine bytes in
// all, and an empty name becomes the single zero byte of the root. On failure `out` may already
// hold some labels, so callers must discard it.
bool putName(Bytes& out, const std::string& name) {
  std::size_t total = 1;
  std::size_t i = 0;
  while (i < name.size()) {
    std::size_t dot = name.find('.', i);
    if (dot == std::string::npos) dot = name.size();
    const std::size_t len = dot - i;
    if (len == 0 || len > 63) return false;
    total += len + 1;
    if (total > 255) return false;
    out.push_back(static_cast<std::uint8_t>(len));
    out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(i),
               name.begin() + static_cast<std::ptrdiff_t>(dot));
    i = dot + 1;
    if (dot + 1 == name.size()) return false;  // a trailing dot is an empty label
  }
  out.push_back(0);
  return true;
}

bool putRecord(Bytes& out, const Record& rec) {
  if (!putName(out, rec.name)) return false;
  put16(out, rec.type);
  put16(out, rec.cls);
  put32(out, rec.ttl);
  // Built apart from `out` because the length goes ahead of the data and is not known until the
  // names and strings have been written.
  Bytes data;
  switch (rec.type) {
    case kTypePTR:
      if (!putName(data, rec.ptr)) return false;
      break;
    case kTypeSRV:
      put16(data, rec.srv.priority);
      put16(data, rec.srv.weight);
      put16(data, rec.srv.port);
      if (!putName(data, rec.srv.target)) return false;
      break;
    case kTypeTXT:
      for (const auto& s : rec.txt) {
        if (s.size() > 255) return false;
        data.push_back(static_cast<std::uint8_t>(s.size()));
        data.insert(data.end(), s.begin(), s.end());
      }
      if (rec.txt.empty()) data.push_back(0);  // a TXT record holds at least one string
      break;
    case kTypeA:
      data.assign(rec.ipv4.begin(), rec.ipv4.end());
      break;
    case kTypeAAAA:
      data.assign(rec.ipv6.begin(), rec.ipv6.end());
      break;
    default:
      data = rec.raw;
      break;
  }
  if (data.size() > 0xFFFF) return false;
  put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return true;
}

}  // namespace

std::string Record::ipv4Text() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ipv4[0], ipv4[1], ipv4[2], ipv4[3]);
  return buf;
}

// Bytes after the last counted record are ignored. The counts are not used to reserve memory, so a
// header that claims more entries than the data holds fails at the first read past the end.
std::optional<Message> decode(const std::uint8_t* data, std::size_t size, Error* error) {
  Reader r(data, size);
  Message m;
  std::uint16_t qd, an, ns, ar;
  if (!r.u16(m.id) || !r.u16(m.flags) || !r.u16(qd) || !r.u16(an) || !r.u16(ns) || !r.u16(ar)) {
    setError(error, dnsError("DNS message shorter than its header"));
    return std::nullopt;
  }
  for (std::uint16_t i = 0; i < qd; ++i) {
    Question q;
    if (!r.name(q.name) || !r.u16(q.type) || !r.u16(q.cls)) {
      setError(error, dnsError("DNS question is malformed"));
      return std::nullopt;
    }
    m.questions.push_back(std::move(q));
  }
  std::vector<Record>* sections[] = {&m.answers, &m.authorities, &m.additionals};
  const std::uint16_t counts[] = {an, ns, ar};
  for (int s = 0; s < 3; ++s) {
    for (std::uint16_t i = 0; i < counts[s]; ++i) {
      Record rec;
      if (!readRecord(r, rec)) {
        setError(error, dnsError("DNS resource record is malformed"));
        return std::nullopt;
      }
      sections[s]->push_back(std::move(rec));
    }
  }
  return m;
}

std::optional<Bytes> encode(const Message& message, Error* error) {
  // The header stores each count in 16 bits; a larger one would be cut by the casts below and
  // disagree with the entries written.
  if (message.questions.size() > 0xFFFF || message.answers.size() > 0xFFFF ||
      message.authorities.size() > 0xFFFF || message.additionals.size() > 0xFFFF) {
    setError(error, dnsError("DNS message has too many entries"));
    return std::nullopt;
  }
  Bytes out;
  put16(out, message.id);
  put16(out, message.flags);
  put16(out, static_cast<std::uint16_t>(message.questions.size()));
  put16(out, static_cast<std::uint16_t>(message.answers.size()));
  put16(out, static_cast<std::uint16_t>(message.authorities.size()));
  put16(out, static_cast<std::uint16_t>(message.additionals.size()));
  for (const auto& q : message.questions) {
    if (!putName(out, q.name)) {
      setError(error, dnsError("DNS name cannot be encoded: " + q.name));
      return std::nullopt;
    }
    put16(out, q.type);
    put16(out, q.cls);
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& rec : *section) {
      if (!putRecord(out, rec)) {
        setError(error, dnsError("DNS record cannot be encoded: " + rec.name));
        return std::nullopt;
      }
    }
  }
  return out;
}

// The key is what stands before the first '=', so "a=b=c" has key "a" and value "b=c". A string
// without '=' is all key and returns an empty value, which callers can tell from nullopt, the
// result when no string has the key.
std::optional<std::string> txtValue(const std::vector<std::string>& txt, std::string_view key) {
  for (const auto& s : txt) {
    const auto eq = s.find('=');
    const std::string_view k = std::string_view(s).substr(0, eq);
    if (k.size() != key.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < k.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(k[i])) ==
             std::tolower(static_cast<unsigned char>(key[i]));
    if (!same) continue;
    if (eq == std::string::npos) return std::string();
    return s.substr(eq + 1);
  }
  return std::nullopt;
}

}  // namespace platform::cast::dns
