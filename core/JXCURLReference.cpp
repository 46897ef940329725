/*
 * Splits a URL text into its parts and puts parts back together, chiefly to turn a relative
 * reference into an absolute URL. The text form of resolve() parses both inputs, combines them
 * with the other resolve(), which cleans paths through merge() and removeDotSegments(), and writes
 * the result with string(). Both resolve() and string() tell an absent part from an empty one.
 */
#include "core/JXCURLReference.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Has no "%" because parse() handles escapes before it asks here.
bool isAllowed(char c) {
  if (std::isalnum(static_cast<unsigned char>(c))) return true;
  switch (c) {
    case '-': case '.': case '_': case '~':                                    // unreserved
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':      // gen-delims
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*':     // sub-delims
    case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}

bool isSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// RFC 3986 5.2.4.
std::string removeDotSegments(std::string_view input) {
  std::string in(input);
  std::string out;
  // Each pass shortens the input, so the loop ends. "/a/b/../c" moves "/a" and "/b" to the output,
  // then "/../" drops "/b" again, which leaves "/a/c". With nothing left to drop, "/../a" becomes
  // "/a".
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      in.replace(0, 3, "/");
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      size_t start = in[0] == '/' ? 1 : 0;
      size_t next = in.find('/', start);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Replaces what follows the last slash of the base path: "/a/b" with "c" gives "/a/c". A base with
// an authority but an empty path has no slash to keep, so one is added.
std::string merge(const JXCURLReference& base, const std::string& path) {
  if (base.authority && base.path.empty()) return "/" + path;
  auto slash = base.path.rfind('/');
  if (slash == std::string::npos) return path;
  return base.path.substr(0, slash + 1) + path;
}

}  // namespace

std::optional<JXCURLReference> JXCURLReference::parse(std::string_view text) {
  bool seenHash = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return std::nullopt;
      i += 2;
      continue;
    }
    if (!isAllowed(c)) return std::nullopt;
    if (c == '#') {
      if (seenHash) return std::nullopt;
      seenHash = true;
    }
  }
  JXCURLReference ref;
  std::string_view rest = text;
  // scheme ":" when the text starts with a letter and scheme characters.
  auto colon = rest.find(':');
  // The first ":" may belong to the path: "a/b:c" has no scheme, since "/" is not a scheme
  // character, while "host:80/x" does read as scheme "host".
  if (colon != std::string_view::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    std::string_view candidate = rest.substr(0, colon);
    if (std::all_of(candidate.begin(), candidate.end(), isSchemeChar) &&
        candidate.find_first_of("/?#") == std::string_view::npos) {
      ref.scheme = std::string(candidate);
      rest.remove_prefix(colon + 1);
    }
  }
  // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to the
  // fragment: "a#b?c" has no query.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    ref.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    ref.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    // Without a slash the whole rest is the authority. "///x" gets an empty but present authority,
    // which lets string() write the "//" back.
    ref.authority = std::string(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  }
  ref.path = std::string(rest);
  return ref;
}

std::optional<std::string> JXCURLReference::host() const {
  if (!authority) return std::nullopt;
  std::string_view a = *authority;
  auto at = a.rfind('@');
  if (at != std::string_view::npos) a.remove_prefix(at + 1);
  std::string_view h;
  // An IPv6 host holds colons itself, so it ends at the bracket and not at the first ":".
  // "[::1]:80" gives "[::1]".
  if (!a.empty() && a[0] == '[') {
    auto close = a.find(']');
    h = a.substr(0, close == std::string_view::npos ? a.size() : close + 1);
  } else {
    h = a.substr(0, a.find(':'));
  }
  std::string out(h);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string JXCURLReference::string() const {
  std::string out;
  if (scheme) out += *scheme + ":";
  if (authority) out += "//" + *authority;
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string JXCURLReference::pathAndQuery() const {
  return query && !query->empty() ? path + "?" + *query : path;
}

// The first part present in r, in the order scheme, authority, path, query, decides the case; the
// parts before it come from the base. Against a base of "/a/b?x", "c" gives "/a/c", "../c" gives
// "/c" and "?y" gives "/a/b?y". The fragment comes from r in every case.
JXCURLReference JXCURLReference::resolve(const JXCURLReference& base, const JXCURLReference& r) {
  JXCURLReference t;
  if (r.scheme) {
    t.scheme = r.scheme;
    t.authority = r.authority;
    t.path = removeDotSegments(r.path);
    t.query = r.query;
  } else {
    if (r.authority) {
      t.authority = r.authority;
      t.path = removeDotSegments(r.path);
      t.query = r.query;
    } else {
      if (r.path.empty()) {
        t.path = base.path;
        // Presence counts, not content: a bare "?" replaces the base query with an empty one.
        t.query = r.query ? r.query : base.query;
      } else {
        t.path = r.path[0] == '/' ? removeDotSegments(r.path) : removeDotSegments(merge(base, r.path));
        t.query = r.query;
      }
      t.authority = base.authority;
    }
    t.scheme = base.scheme;
  }
  t.fragment = r.fragment;
  return t;
}

std::optional<std::string> JXCURLReference::resolve(std::string_view reference, std::string_view base) {
  auto b = parse(base);
  auto r = parse(reference);
  if (!b || !r || !b->scheme) return std::nullopt;
  return resolve(*b, *r).string();
}
