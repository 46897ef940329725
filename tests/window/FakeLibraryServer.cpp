// A media server with a small library, on 127.0.0.1, for the window-driven
// tests (tests/window/): it answers discovery searches on a UDP port of its
// own with its HTTP port, and serves sections, the home lists, the items of
// each section, their details and their pictures.
//
// Start: zelk-window-fake-server [--name NAME] [--identifier ID] [--account]
//            [--movies DIR]
// It prints "http-port N" and "discovery-port M" on standard output once
// both listen, then one line "request <method> <path>" for every request,
// and ends when its standard input closes or on SIGTERM/SIGINT. The
// player's reports ("/:/timeline", "/:/scrobble") are printed with their
// key, state and time: "request GET /:/timeline?key=...&state=...&time=...".
//
// --account also starts the account service over https (the certificate
// of the test authority in tests/fixtures/servers/tls) and prints
// "account-port N" first. Its account "ann" (signed in with the token
// kAccountToken; a request with another token is refused, 401) owns this
// server, holds one sync item, "Quiet Engines" (the movie 103), has one
// friend and one linked sharing service ("Twitter"); its requests are
// printed as "account-request <method> <path>".
//
// Photos: uploads (POST /library/metadata?...&filename=...) into the photo
// section's location are read whole and answered one after another, about a
// second apart, so that a screen can show them going; each prints
// "upload <filename> <bytes>". With --hold-uploads only the first is
// answered before a line "answer-uploads" on standard input.
//
// A line "stop-library" on standard input stops the library's HTTP server
// and its discovery answers (the account service goes on).
//
// zelk-window-fake-server --camera-roll DIR writes three camera photos,
// IMG_0001.JPG to IMG_0003.JPG with their EXIF dates, into DIR and ends.
//
// Or an account service of its own, over https with the certificate and
// key given, that a person signs in to:
//   zelk-window-fake-server --account-service --certificate PEM --key PEM
//       [--owned ID:NAME:PORT]... [--shared ID:NAME:PORT:OWNER]...
// It signs in "ann@example.com" with the password "pw" (any other answer is
// the service's refusal), lists the servers given (at 127.0.0.1) in its
// "servers.xml", and answers an empty list anywhere else. It prints
// "https-port N", then the requests as above.
//
// The library (add what a new flow needs here, in the tables):
//   section 1 "Movies" (movie): the movies of kMovies; those with
//     `fileSeconds` have a real file (MPEG-4 video and AAC, encoded at the
//     start: "Tin Lantern" to play, "Quiet Engines" to sync), the others'
//     parts answer 404. With --movies DIR the encoded files are kept in DIR
//     and taken from there by later starts (encoding them costs a loaded
//     machine seconds, and every flow starts one server or more)
//   section 2 "TV Shows" (show), 3 "Music" (artist), 4 "Photos" (photo): empty
//   On Deck: the first two movies; Recently Added: the last three
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileManager.h"
#include "tests/support/LoopbackHTTPServer.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/TestSupport.h"

namespace {

std::string gIdentifier = "srv-window-library";

constexpr const char* kAccountToken = "window-account-token";

struct Movie {
  const char* key;  // rating key
  const char* title;
  int year;
  const char* summary;
  int durationMs;
  int viewOffsetMs;  // 0: not started
  int viewCount;
  int fileSeconds = 0;  // a real file of this length; 0: none
  const char* url = nullptr;  // its page on the web (shareable); null: none
};

constexpr Movie kMovies[] = {
    {"101", "Harbour Lights", 2011, "A lighthouse keeper finds a ship that is not on any chart.", 5400000, 1800000, 0},
    {"102", "The Long Meadow", 2012, "Two brothers walk the length of a valley in one summer.", 6000000, 0, 0},
    {"103", "Quiet Engines", 2013, "A train crew keeps the night line running through a storm.", 5700000, 0, 1, 8,
     "http://127.0.0.1/films/quiet-engines"},
    {"104", "Paper Birds", 2014, "A school's origami club enters the national finals.", 4800000, 0, 0},
    {"105", "Salt and Stone", 2009, "A village by the sea rebuilds its harbour wall.", 6300000, 0, 0},
    {"106", "Northern Clock", 2010, "The last watchmaker of a mountain town takes an apprentice.", 5100000, 0, 0},
    {"107", "Tin Lantern", 2015, "A night-shift lamplighter counts the streets of a sleeping city.", 20000, 0, 0, 20},
};

// The real files' bytes by rating key, made before the server answers.
std::map<std::string, std::string> gMovieFiles;

constexpr int kMovieWidth = 160, kMovieHeight = 96;

std::string readWhole(const std::string& path) {
  auto bytes = platform::FileManager::readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// An MPEG-4 file begins with its "ftyp" box.
bool looksLikeMovie(const std::string& bytes) { return bytes.size() > 1024 && bytes.compare(4, 4, "ftyp") == 0; }

// A playable movie's file (small: a person only needs to see it play, the
// flows to seek in it, and a synced copy to play): the one kept in `keptIn`
// when there is one, else encoded now (and kept there for the next start;
// servers starting together each write a file of their own and rename it,
// so none reads a half-written one).
bool makeMovieFile(const std::string& key, int seconds, const std::string& keptIn) {
  std::string& bytes = gMovieFiles[key];
  const std::string kept = keptIn.empty() ? std::string()
                                          : keptIn + "/movie-" + key + "-" + std::to_string(seconds) + "s-" +
                                                std::to_string(kMovieWidth) + "x" + std::to_string(kMovieHeight) +
                                                ".mp4";
  if (!kept.empty()) {
    bytes = readWhole(kept);
    if (looksLikeMovie(bytes)) return true;
    bytes.clear();
  }
  char dir[] = "/tmp/zelk-window-movie-XXXXXX";
  if (!::mkdtemp(dir)) return false;
  const std::string path = std::string(dir) + "/movie.mp4";
  const bool made = zelk::test::makeVideo(path, kMovieWidth, kMovieHeight, seconds);
  if (made) bytes = readWhole(path);
  ::unlink(path.c_str());
  ::rmdir(dir);
  if (!made || bytes.empty()) return false;
  if (!kept.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(keptIn, ec);
    const std::string part = kept + "." + std::to_string(::getpid()) + ".part";
    if (FILE* f = std::fopen(part.c_str(), "wb")) {
      const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
      if (std::fclose(f) == 0 && written) std::filesystem::rename(part, kept, ec);
      std::filesystem::remove(part, ec);
    }
  }
  return true;
}

// The size a movie's part gives: its file's, or a made-up one where the
// file is missing.
std::size_t partSize(const Movie& m) {
  auto file = gMovieFiles.find(m.key);
  return file != gMovieFiles.end() ? file->second.size() : 100000;
}

struct Section {
  const char* key;
  const char* type;
  const char* title;
};

// The location id of the photo section, where camera uploads go.
constexpr const char* kPhotoLocation = "40";

constexpr Section kSections[] = {
    {"1", "movie", "Movies"},
    {"2", "show", "TV Shows"},
    {"3", "artist", "Music"},
    {"4", "photo", "Photos"},
};

std::atomic<bool> gStop{false};
std::atomic<bool> gLibraryStop{false};
// --hold-uploads: no upload after the first is answered before a line
// "answer-uploads".
std::atomic<bool> gHoldUploads{false};
std::mutex gOutMutex;

void say(const std::string& line) {
  std::lock_guard lock(gOutMutex);
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string videoElement(const Movie& m, bool details) {
  std::string key = std::string("/library/metadata/") + m.key;
  std::string xml = "<Video ratingKey=\"" + std::string(m.key) + "\" key=\"" + key +
                    "\" type=\"movie\" librarySectionID=\"1\" title=\"" + escaped(m.title) + "\" year=\"" +
                    std::to_string(m.year) + "\" summary=\"" + escaped(m.summary) + "\" duration=\"" +
                    std::to_string(m.durationMs) + "\" thumb=\"" + key + "/thumb/1\" art=\"" + key +
                    "/art/1\" addedAt=\"1400000000\" updatedAt=\"1400000000\"";
  if (m.viewOffsetMs) xml += " viewOffset=\"" + std::to_string(m.viewOffsetMs) + "\"";
  if (m.viewCount) xml += " viewCount=\"" + std::to_string(m.viewCount) + "\"";
  if (m.url) xml += " url=\"" + escaped(m.url) + "\"";
  xml += ">";
  const bool file = m.fileSeconds > 0;
  xml += "<Media id=\"" + std::string(m.key) + "0\" duration=\"" + std::to_string(m.durationMs) + "\" " +
         (file ? "bitrate=\"300\" width=\"160\" height=\"96\" videoResolution=\"sd\""
               : "bitrate=\"2000\" width=\"1280\" height=\"720\" videoResolution=\"720\"") +
         " container=\"mp4\" videoCodec=\"h264\" audioCodec=\"aac\" audioChannels=\"2\">"
         "<Part id=\"" +
         std::string(m.key) + "00\" key=\"/library/parts/" + m.key + "00/file.mp4\" duration=\"" +
         std::to_string(m.durationMs) + "\" size=\"" + std::to_string(partSize(m)) + "\" container=\"mp4\"";
  if (details) {
    xml += "><Stream id=\"" + std::string(m.key) + "001\" streamType=\"1\" codec=\"h264\" index=\"0\"/>";
    xml += "<Stream id=\"" + std::string(m.key) + "002\" streamType=\"2\" codec=\"aac\" channels=\"2\" index=\"1\" "
           "language=\"English\" languageCode=\"eng\" selected=\"1\"/></Part>";
  } else {
    xml += "/>";
  }
  xml += "</Media>";
  if (details) xml += "<Genre tag=\"Drama\"/><Director tag=\"A. Director\"/><Role tag=\"A. Actor\" role=\"Lead\"/>";
  xml += "</Video>";
  return xml;
}

std::string container(const std::string& inner, std::size_t size, const std::string& extra = {}) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><MediaContainer size=\"" + std::to_string(size) + "\"" +
         extra + ">" + inner + "</MediaContainer>";
}

void answerXML(testhttp::Response& res, const std::string& body) { res.set_content(body, "text/xml"); }

// A picture for every item: its quadrants in the item's own colours are
// enough for a person to tell posters apart in a screenshot.
const platform::Bytes& poster(int width, int height) {
  static std::mutex m;
  static std::map<std::pair<int, int>, platform::Bytes> made;
  std::lock_guard lock(m);
  auto& bytes = made[{width, height}];
  if (bytes.empty()) bytes = zelk::test::makeJPEG(width, height);
  return bytes;
}

// The account's one sync item: the movie 103, at its original quality.
constexpr const char* kSyncItemId = "7";
constexpr const char* kSyncedKey = "103";

std::string syncedVideoElement() {
  for (const auto& m : kMovies) {
    if (std::string_view(m.key) != kSyncedKey) continue;
    std::string xml = videoElement(m, false);
    // The part as the sync list gives it: its sync ids and state.
    const std::string part = "size=\"" + std::to_string(partSize(m)) + "\" container=\"mp4\"";
    xml.replace(xml.find(part), part.size(),
                part + " syncId=\"1\" syncItemId=\"" + kSyncItemId + "\" transcodeState=\"directplay\"");
    return xml;
  }
  return {};
}


void routes(testhttp::Server& http, const std::string& name) {
  http.Get("/", [name](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container("", 0,
                             " machineIdentifier=\"" + gIdentifier + "\" friendlyName=\"" +
                                 escaped(name) + "\" version=\"1.2.3.4-window\" multiuser=\"1\""));
  });
  http.Get("/library/sections", [](const testhttp::Request&, testhttp::Response& res) {
    std::string inner;
    for (const auto& s : kSections) {
      inner += std::string("<Directory key=\"") + s.key + "\" type=\"" + s.type + "\" title=\"" + s.title +
               "\" uuid=\"" + gIdentifier + "-section-" + s.key +
               "\" agent=\"a\" scanner=\"s\" language=\"en\" updatedAt=\"1400000000\">";
      // Camera upload sends into the first location of a photo section.
      if (std::string_view(s.type) == "photo") inner += std::string("<Location id=\"") + kPhotoLocation + "\" path=\"/photos\"/>";
      inner += "</Directory>";
    }
    answerXML(res, container(inner, std::size(kSections), " title1=\"Zelk Library\""));
  });
  http.Get("/library/onDeck", [](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container(videoElement(kMovies[0], false) + videoElement(kMovies[1], false), 2));
  });
  http.Get("/library/recentlyAdded", [](const testhttp::Request&, testhttp::Response& res) {
    std::string inner;
    for (std::size_t i = std::size(kMovies) - 3; i < std::size(kMovies); ++i) inner += videoElement(kMovies[i], false);
    answerXML(res, container(inner, 3));
  });
  // A section's own page: the ways into it.
  http.Get(R"(/library/sections/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    std::string inner;
    for (const char* way : {"all", "unwatched", "newest", "recentlyAdded", "recentlyViewed", "onDeck"})
      inner += std::string("<Directory key=\"") + way + "\" title=\"" + way + "\"/>";
    answerXML(res, container(inner, 6, " key=\"" + key + "\" viewGroup=\"secondary\""));
  });
  // The items of a section (every listing of it answers the same items).
  http.Get(R"(/library/sections/(\d+)/([A-Za-z]+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    std::string inner;
    std::size_t size = 0;
    if (key == "1") {
      for (const auto& m : kMovies) inner += videoElement(m, false);
      size = std::size(kMovies);
    }
    answerXML(res, container(inner, size,
                             " librarySectionID=\"" + key + "\" viewGroup=\"movie\" totalSize=\"" +
                                 std::to_string(size) + "\""));
  });
  http.Get(R"(/library/metadata/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    for (const auto& m : kMovies)
      if (key == m.key) return answerXML(res, container(videoElement(m, true), 1, " librarySectionID=\"1\""));
    res.status = 404;
  });
  // Pictures: the item's own, and the server's resizer (whatever it is asked
  // to resize), at the size asked for.
  auto picture = [](const testhttp::Request& req, testhttp::Response& res) {
    int width = 200, height = 300;
    if (req.has_param("width")) width = std::max(8, std::min(2000, std::atoi(req.get_param_value("width").c_str())));
    if (req.has_param("height"))
      height = std::max(8, std::min(2000, std::atoi(req.get_param_value("height").c_str())));
    const auto& bytes = poster(width, height);
    res.set_content(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()), "image/jpeg");
  };
  http.Get(R"(/library/metadata/(\d+)/(thumb|art)(/\d+)?)", picture);
  // The parts: the real file where there is one (ranges as asked), else
  // the file is missing.
  http.Get(R"(/library/parts/(\d+)00/file\.mp4)", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string key = req.matches[1];
    for (const auto& m : kMovies)
      if (auto file = gMovieFiles.find(m.key); key == m.key && file != gMovieFiles.end())
        return res.set_content(file->second, "video/mp4");
    res.status = 404;
  });
  http.Get(R"(/photo/:/transcode.*)", picture);
  // Camera uploads: read whole, then answered in turn, the first after a
  // second and the others 0.6 s apart.
  http.Post("/library/metadata", [](const testhttp::Request& req, testhttp::Response& res,
                                    const testhttp::ContentReader& reader) {
    std::size_t bytes = 0;
    const bool read = reader([&](const char*, size_t length) {
      bytes += length;
      return true;
    });
    static std::mutex turn;
    static int answered = 0;
    {
      std::lock_guard lock(turn);
      // After the first, held until the driver says (a flow that must see
      // them going, on a machine too busy to look within the pauses), at
      // most a minute.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (answered > 0 && gHoldUploads && !gStop && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(answered == 0 ? 1000 : 600));
      ++answered;
    }
    const std::string announced = req.get_header_value("Content-Length");
    const bool whole = read && std::to_string(bytes) == announced;
    if (!whole || req.get_param_value("locationID") != kPhotoLocation) {
      res.status = 400;
      return;
    }
    say("upload " + req.get_param_value("filename") + " " + std::to_string(bytes));
    res.set_content("", "text/plain");
  });
  // Sync: the item list of the account's one sync item, and the part file.
  http.Get(R"(/sync/items/(\d+))", [](const testhttp::Request& req, testhttp::Response& res) {
    if (req.matches[1] != kSyncItemId) {
      res.status = 404;
      return;
    }
    answerXML(res, container(syncedVideoElement(), 1));
  });
  // What this device holds, as the server gives it for "/sync/<device>": the
  // Movies section with only the synced movie, below the device's own
  // "/sync/<device>/<server>" prefix (stored where the plain paths are).
  http.Get(R"(/sync/([^/]+))", [](const testhttp::Request& req, testhttp::Response& res) {
    const std::string device = req.matches[1];
    if (device == "transcodeQueue") return answerXML(res, container("", 0));
    const std::string prefix = "/sync/" + device + "/" + gIdentifier;
    answerXML(res, container("<Directory key=\"" + prefix + "/library/sections\" title=\"Library\"/>", 1));
  });
  http.Get(R"(/sync/([^/]+)/([^/]+)/library/sections)", [](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container(std::string("<Directory key=\"1\" type=\"movie\" title=\"Movies\" uuid=\"") +
                                 gIdentifier + "-section-1\" agent=\"a\" scanner=\"s\" language=\"en\"/>",
                             1, " title1=\"Zelk Library\""));
  });
  http.Get(R"(/sync/([^/]+)/([^/]+)/library/sections/1)", [](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container("<Directory key=\"all\" title=\"All Movies\"/>", 1,
                             " key=\"1\" viewGroup=\"secondary\""));
  });
  http.Get(R"(/sync/([^/]+)/([^/]+)/library/sections/1/all)", [](const testhttp::Request&, testhttp::Response& res) {
    answerXML(res, container(syncedVideoElement(), 1, " librarySectionID=\"1\" viewGroup=\"movie\""));
  });
  http.Put(R"(/.*)", [](const testhttp::Request&, testhttp::Response& res) { res.set_content("", "text/plain"); });
  // Anything else: an empty list, so a screen that asks for more shows its
  // empty state rather than an error.
  http.Get(R"(/.*)", [](const testhttp::Request&, testhttp::Response& res) { answerXML(res, container("", 0)); });
}

// The account service: the account "ann", signed in with kAccountToken,
// which owns the library server, holds its one sync item, has one friend
// and one linked sharing service. A request with another token is refused
// (401); anything else it is asked has nothing to list.
void accountRoutes(testhttp::Server& https, const std::string& name, int libraryPort) {
  const auto user = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user id=\"42\">") +
                    "<username>ann</username><email>ann@example.com</email><authentication-token>" +
                    kAccountToken + "</authentication-token></user>\n";
  const std::map<std::string, std::string> answers = {
      {"/users/account.xml", user},
      {"/zms/servers.xml",
       container(std::string("<Server accessToken=\"window-den-token\" name=\"") + escaped(name) +
                     "\" address=\"127.0.0.1\" port=\"" + std::to_string(libraryPort) + "\" machineIdentifier=\"" +
                     gIdentifier + "\" version=\"1.2.3.4-window\" owned=\"1\"/>",
                 1)},
      {"/zms/friends/all",
       container("<User id=\"2\" title=\"Bob\" username=\"bob\" recommendationsPlaylistId=\"rec-2\"/>", 1)},
      {"/zms/friends/requested", container("", 0)},
      {"/zms/friends/requests", container("", 0)},
      {"/zms/playlists/queue/all", container("", 0)},
      {"/zms/playlists/recommendations/all", container("", 0)},
      {"/zms/social/networks",
       container("<SharingService id=\"1\" key=\"/pms/social/networks/twitter\" title=\"Twitter\" "
                 "maxLength=\"140\" linked=\"1\"/>",
                 1)},
  };
  auto answer = [answers](const testhttp::Request& req, testhttp::Response& res) {
    if (req.has_param("auth_token") && req.get_param_value("auth_token") != kAccountToken) {
      res.status = 401;
      res.set_content("<Response code=\"401\" status=\"Unauthorized\"/>", "application/xml");
      return;
    }
    static const std::regex syncItems(R"(/devices/([^/]+)/sync_items\.xml)");
    std::smatch device;
    if (req.method == "GET" && std::regex_match(req.path, device, syncItems)) {
      const std::string movies = std::string(gIdentifier) + "-section-1";
      answerXML(res, std::string("<?xml version=\"1.0\"?><SyncList clientIdentifier=\"") + escaped(device[1].str()) +
                         "\" version=\"2\" id=\"1\"><SyncItems><SyncItem id=\"" + kSyncItemId +
                         "\" version=\"1\" title=\"Quiet Engines\" rootTitle=\"Movies\" metadataType=\"movie\">"
                         "<Server machineIdentifier=\"" + gIdentifier + "\"/><Location uri=\"library://" + movies +
                         "/item/%2Flibrary%2Fmetadata%2F" + kSyncedKey +
                         "\"/><Policy scope=\"all\"/><Status state=\"complete\"/></SyncItem></SyncItems></SyncList>");
      return;
    }
    auto it = answers.find(req.path);
    answerXML(res, req.method == "GET" && it != answers.end() ? it->second : container("", 0));
  };
  https.Get(".*", answer);
  https.Post(".*", answer);
  https.Put(".*", answer);
  https.Delete(".*", answer);
}

// Three camera photos with the EXIF dates a camera writes.
int writeCameraRoll(const std::string& folder) {
  const char* dates[] = {"2014:01:01 00:00:00", "2014:06:15 12:30:00", "2015:03:02 08:00:00"};
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  for (int i = 0; i < 3; ++i) {
    const auto jpeg = zelk::test::makeJPEG(320, 240, 1, std::string(dates[i]));
    const std::string path = folder + "/IMG_000" + std::to_string(i + 1) + ".JPG";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) {
      std::fprintf(stderr, "zelk-window-fake-server: cannot write %s\n", path.c_str());
      if (f) std::fclose(f);
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}

int openDiscoverySocket() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Every search from loopback gets the server's announcement.
void answerSearches(int fd, int httpPort, const std::string& name) {
  const std::string reply = std::string("HTTP/1.0 200 OK\r\nContent-Type: zelk/media-server\r\n") +
                            "Resource-Identifier: " + gIdentifier + "\r\nName: " + name +
                            "\r\nPort: " + std::to_string(httpPort) +
                            "\r\nVersion: 1.2.3.4-window\r\nProduct: Zelk Media Server\r\n";
  char buffer[4096];
  while (!gStop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    if (::recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len) < 0) continue;
    if (from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || gLibraryStop) continue;
    ::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

// ---- The account service

struct AccountServer {
  bool owned;
  std::string identifier, name, port, owner;
};

// "ID:NAME:PORT" or "ID:NAME:PORT:OWNER".
bool parseAccountServer(const std::string& spec, bool owned, AccountServer* out) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = spec.find(':', start);
    parts.push_back(spec.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() != (owned ? 3u : 4u) || parts[0].empty() || parts[2].empty()) return false;
  *out = {owned, parts[0], parts[1], parts[2], owned ? std::string() : parts[3]};
  return true;
}

void serviceRoutes(testhttp::Server& http, const std::vector<AccountServer>& servers) {
  const std::string token = "window-account-token";
  http.Post("/users/sign_in.xml", [token](const testhttp::Request& req, testhttp::Response& res) {
    // "ann@example.com:pw" in Basic credentials.
    if (req.get_header_value("Authorization") != "Basic YW5uQGV4YW1wbGUuY29tOnB3") {
      res.status = 401;
      res.set_header("WWW-Authenticate", "Basic realm=\"myZelk\"");
      res.set_content("<errors><error>Invalid email or password.</error></errors>", "application/xml");
      return;
    }
    res.status = 201;
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user id=\"42\">\n  <username>ann</username>\n"
                    "  <email>ann@example.com</email>\n  <authentication-token>" +
                        token + "</authentication-token>\n</user>\n",
                    "application/xml");
  });
  http.Get("/users/account.xml", [token](const testhttp::Request&, testhttp::Response& res) {
    res.set_content("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<user id=\"42\">\n  <username>ann</username>\n"
                    "  <email>ann@example.com</email>\n  <authentication-token>" +
                        token + "</authentication-token>\n</user>\n",
                    "application/xml");
  });
  http.Get("/zms/servers.xml", [servers](const testhttp::Request&, testhttp::Response& res) {
    std::string inner;
    for (const auto& s : servers) {
      inner += "<Server accessToken=\"tok-" + escaped(s.identifier) + "\" name=\"" + escaped(s.name) +
               "\" address=\"127.0.0.1\" port=\"" + escaped(s.port) + "\" machineIdentifier=\"" +
               escaped(s.identifier) + "\" owned=\"" + (s.owned ? "1" : "0") + "\"";
      if (!s.owned) inner += " sourceTitle=\"" + escaped(s.owner) + "\"";
      inner += "/>";
    }
    answerXML(res, container(inner, servers.size()));
  });
  http.Get(R"(/.*)", [](const testhttp::Request&, testhttp::Response& res) { answerXML(res, container("", 0)); });
}

int runAccountService(const std::string& certificate, const std::string& key,
                      const std::vector<AccountServer>& servers) {
  zelk::test::LoopbackHTTPServer server(std::make_unique<testhttp::SSLServer>(certificate.c_str(), key.c_str()));
  serviceRoutes(server.http(), servers);
  server.http().set_logger([](const testhttp::Request& req, const testhttp::Response&) {
    say("request " + req.method + " " + req.path);
  });
  if (!server.start()) {
    std::fprintf(stderr, "zelk-window-fake-server: no HTTPS port (certificate %s, key %s)\n", certificate.c_str(),
                 key.c_str());
    return 1;
  }
  say("https-port " + std::to_string(server.port()));
  std::thread input([] {
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    gStop = true;
  });
  input.detach();
  while (!gStop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.stop();
  return 0;
}

void stopOnSignal(int) { gStop = true; }

}  // namespace

int main(int argc, char** argv) {
  std::string name = "Den";
  bool account = false, accountService = false;
  std::string certificate, key, movies;
  std::vector<AccountServer> accountServers;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    AccountServer listed;
    if (arg == "--name" && i + 1 < argc) {
      name = argv[++i];
    } else if (arg == "--identifier" && i + 1 < argc) {
      gIdentifier = argv[++i];
    } else if (arg == "--account") {
      account = true;
    } else if (arg == "--hold-uploads") {
      gHoldUploads = true;
    } else if (arg == "--movies" && i + 1 < argc) {
      movies = argv[++i];
    } else if (arg == "--camera-roll" && i + 1 < argc) {
      return writeCameraRoll(argv[++i]);
    } else if (arg == "--account-service") {
      accountService = true;
    } else if (arg == "--certificate" && i + 1 < argc) {
      certificate = argv[++i];
    } else if (arg == "--key" && i + 1 < argc) {
      key = argv[++i];
    } else if ((arg == "--owned" || arg == "--shared") && i + 1 < argc &&
               parseAccountServer(argv[i + 1], arg == "--owned", &listed)) {
      accountServers.push_back(listed);
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: zelk-window-fake-server [--name NAME] [--identifier ID] [--account] [--movies DIR]\n"
                   "           [--hold-uploads]\n"
                   "       zelk-window-fake-server --camera-roll DIR\n"
                   "       zelk-window-fake-server --account-service --certificate PEM --key PEM\n"
                   "           [--owned ID:NAME:PORT]... [--shared ID:NAME:PORT:OWNER]...\n");
      return 2;
    }
  }
  struct sigaction action{};
  action.sa_handler = stopOnSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  if (accountService) {
    if (certificate.empty() || key.empty()) {
      std::fprintf(stderr, "zelk-window-fake-server: --account-service needs --certificate and --key\n");
      return 2;
    }
    return runAccountService(certificate, key, accountServers);
  }

  for (const auto& m : kMovies)
    if (m.fileSeconds > 0 && !makeMovieFile(m.key, m.fileSeconds, movies)) {
      std::fprintf(stderr, "zelk-window-fake-server: the movie file cannot be made\n");
      return 1;
    }
  zelk::test::LoopbackHTTPServer server;
  routes(server.http(), name);
  server.http().set_logger([](const testhttp::Request& req, const testhttp::Response&) {
    std::string line = "request " + req.method + " " + req.path;
    // A report says what it reports: the item, its state and its time.
    if (req.path.rfind("/:/", 0) == 0) {
      char separator = '?';
      for (const char* name : {"key", "state", "time"})
        if (req.has_param(name)) {
          line += separator + std::string(name) + "=" + req.get_param_value(name);
          separator = '&';
        }
    }
    say(line);
  });
  if (!server.start()) {
    std::fprintf(stderr, "zelk-window-fake-server: no HTTP port\n");
    return 1;
  }
  int fd = openDiscoverySocket();
  if (fd < 0) {
    std::fprintf(stderr, "zelk-window-fake-server: no discovery port\n");
    return 1;
  }
  sockaddr_in bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  std::thread discovery([fd, port = server.port(), name] { answerSearches(fd, port, name); });
  std::unique_ptr<zelk::test::LoopbackHTTPServer> service;
  if (account) {
    service = std::make_unique<zelk::test::LoopbackHTTPServer>(std::make_unique<testhttp::SSLServer>(
        zelk::test::fixturePath("servers/tls/server.pem").c_str(),
        zelk::test::fixturePath("servers/tls/server-key.pem").c_str()));
    accountRoutes(service->http(), name, server.port());
    service->http().set_logger([](const testhttp::Request& req, const testhttp::Response&) {
      say("account-request " + req.method + " " + req.path);
    });
    if (!service->start()) {
      std::fprintf(stderr, "zelk-window-fake-server: no account service port\n");
      gStop = true;
      discovery.join();
      return 1;
    }
    say("account-port " + std::to_string(service->port()));
  }
  say("http-port " + std::to_string(server.port()));
  say("discovery-port " + std::to_string(ntohs(bound.sin_port)));

  // Until the driver lets go of our input (or signals); a line
  // "stop-library" takes the library away.
  std::thread input([] {
    std::string line;
    char c;
    while (::read(0, &c, 1) > 0) {
      if (c != '\n') {
        line += c;
        continue;
      }
      if (line == "stop-library") gLibraryStop = true;
      if (line == "answer-uploads") gHoldUploads = false;
      line.clear();
    }
    gStop = true;
  });
  input.detach();
  bool libraryStopped = false;
  while (!gStop) {
    if (gLibraryStop && !libraryStopped) {
      server.stop();
      libraryStopped = true;
      say("library stopped");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  discovery.join();
  ::close(fd);
  server.stop();
  if (service) service->stop();
  return 0;
}
