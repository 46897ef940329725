// A media server on 127.0.0.1 for camera upload: its root document, its
// photo sections, the upload route POST "/library/metadata", which reads
// the body as it comes and records each upload (query fields, bytes, SHA-1,
// whether the body arrived whole), and the routes of the set-up screens:
//   GET  /library/sections            the sections, each with its location
//   POST /library/sections?type=photo&...&location=..&name=..&relative=1
//                                     makes a photo section (recorded)
//   GET  /library/sections/<id>/all   the section's albums (directories)
//                                     and photos, in the order added
//
//   zelk::test::FakePhotoServer server;
//   server.setStatus(201);                 // answers after the body
//   server.holdUpload("BIG.JPG");          // that body stops after 64 KiB
//   server.waitForHold(5); ... server.releaseHold();
//   server.addSection("Photos", {"Summer", "Winter"}, 2);  // albums, photos
//   server.setCreateStatus(500);           // section creation fails
#pragma once

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHTTPServer.h"

namespace zelk::test {

class FakePhotoServer {
 public:
  struct Upload {
    std::map<std::string, std::string> fields;  // decoded query fields
    std::string target;                         // the raw request target
    std::size_t bytes = 0;
    std::string sha1;
    bool whole = false;  // the body arrived up to its announced length
    int status = 0;      // what was answered
  };

  explicit FakePhotoServer(std::string identifier = "photo-srv") : identifier_(std::move(identifier)) {
    http_.http().Get("/", [this](const testhttp::Request&, testhttp::Response& res) {
      res.set_content("<?xml version=\"1.0\"?><MediaContainer machineIdentifier=\"" + identifier_ +
                          "\" version=\"1.0.0.0\" friendlyName=\"Photos\"/>",
                      "application/xml");
    });
    http_.http().Get("/library/sections", [this](const testhttp::Request&, testhttp::Response& res) {
      std::lock_guard lock(mutex_);
      std::string body = "<?xml version=\"1.0\"?><MediaContainer size=\"" + std::to_string(sections_.size()) + "\">";
      for (auto& section : sections_) body += sectionElement(section);
      res.set_content(body + "</MediaContainer>", "application/xml");
    });
    http_.http().Post("/library/sections", [this](const testhttp::Request& req, testhttp::Response& res) {
      create(req, res);
    });
    http_.http().Get(R"(/library/sections/(\d+)/all)", [this](const testhttp::Request& req, testhttp::Response& res) {
      albums(req, res);
    });
    http_.http().Post("/library/metadata",
                      [this](const testhttp::Request& req, testhttp::Response& res, const testhttp::ContentReader& reader) {
                        receive(req, res, reader);
                      });
    started_ = http_.start();
  }
  ~FakePhotoServer() {
    holdCreations(false);
    releaseHold();
    http_.stop();
  }
  FakePhotoServer(const FakePhotoServer&) = delete;
  FakePhotoServer& operator=(const FakePhotoServer&) = delete;

  bool started() const { return started_; }
  const std::string& identifier() const { return identifier_; }
  int port() const { return http_.port(); }

  void setStatus(int status) { status_ = status; }

  struct Section {
    int id = 0;
    int location = 0;
    std::string title;
    std::vector<std::string> albums;
    int photos = 0;
  };
  struct Creation {
    std::map<std::string, std::string> fields;  // decoded query fields
    std::string target;
    int status = 0;
  };
  // A photo section (ids and locations count up from 1); answers its id.
  int addSection(std::string title, std::vector<std::string> albums = {}, int photos = 0) {
    std::lock_guard lock(mutex_);
    Section section;
    section.id = ++lastSectionID_;
    section.location = ++lastLocationID_;
    section.title = std::move(title);
    section.albums = std::move(albums);
    section.photos = photos;
    sections_.push_back(std::move(section));
    return sections_.back().id;
  }
  std::vector<Section> sections() {
    std::lock_guard lock(mutex_);
    return sections_;
  }
  // The answer to a section creation (200 makes the section).
  void setCreateStatus(int status) { createStatus_ = status; }
  // The answer to "/library/sections/<id>/all" (200 lists).
  void setAlbumsStatus(int status) { albumsStatus_ = status; }
  // Section creations hold their answer until released (false: go on).
  void holdCreations(bool hold) {
    std::lock_guard lock(mutex_);
    holdCreations_ = hold;
    cv_.notify_all();
  }
  std::vector<Creation> creations() {
    std::lock_guard lock(mutex_);
    return creations_;
  }
  // The first upload of that file name stops reading after 64 KiB until
  // releaseHold(). Hold a body larger than the socket buffers, so that a
  // client that goes away leaves it short.
  void holdUpload(std::string filename) {
    std::lock_guard lock(mutex_);
    holdName_ = std::move(filename);
  }
  bool waitForHold(double seconds) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return holding_; });
  }
  void releaseHold() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
  }

  std::vector<Upload> uploads() {
    std::lock_guard lock(mutex_);
    return uploads_;
  }
  // The uploads that arrived whole and were answered with 200.
  std::vector<Upload> accepted() {
    std::vector<Upload> out;
    for (auto& upload : uploads())
      if (upload.whole && upload.status == 200) out.push_back(upload);
    return out;
  }

 private:
  static std::string escaped(const std::string& text) {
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
  std::string sectionElement(const Section& section) const {
    const std::string id = std::to_string(section.id);
    return "<Directory key=\"/library/sections/" + id + "\" type=\"photo\" title=\"" + escaped(section.title) +
           "\" agent=\"com.zelkapp.agents.none\" uuid=\"" + identifier_ + "-section-" + id + "\"><Location id=\"" +
           std::to_string(section.location) + "\" path=\"/photos/" + escaped(section.title) + "\"/></Directory>";
  }
  void create(const testhttp::Request& req, testhttp::Response& res) {
    Creation creation;
    for (auto& [name, value] : req.params) creation.fields[name] = value;
    creation.target = req.target;
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !holdCreations_ || http_.stopping(); });
    creation.status = createStatus_.load();
    if (creation.status == 200 && (creation.fields["type"] != "photo" || creation.fields["name"].empty()))
      creation.status = 400;
    res.status = creation.status;
    if (creation.status == 200) {
      Section section;
      section.id = ++lastSectionID_;
      section.location = ++lastLocationID_;
      section.title = creation.fields["name"];
      sections_.push_back(section);
      res.set_content("<?xml version=\"1.0\"?><MediaContainer size=\"1\">" + sectionElement(section) +
                          "</MediaContainer>",
                      "application/xml");
    }
    creations_.push_back(std::move(creation));
  }
  void albums(const testhttp::Request& req, testhttp::Response& res) {
    const int id = std::stoi(req.matches[1].str());
    std::lock_guard lock(mutex_);
    if (albumsStatus_ != 200) {
      res.status = albumsStatus_;
      return;
    }
    auto found = std::find_if(sections_.begin(), sections_.end(), [id](const Section& s) { return s.id == id; });
    if (found == sections_.end()) {
      res.status = 404;
      return;
    }
    std::string body = "<?xml version=\"1.0\"?><MediaContainer size=\"" +
                       std::to_string(found->albums.size() + size_t(found->photos)) + "\">";
    int item = id * 1000;
    // Photos and albums mixed, as a folder lists them.
    for (int p = 0; p < found->photos; ++p) {
      const std::string key = std::to_string(++item);
      body += "<Photo ratingKey=\"" + key + "\" key=\"/library/metadata/" + key + "\" type=\"photo\" title=\"IMG_" +
              std::to_string(p) + "\"/>";
    }
    for (auto& album : found->albums) {
      const std::string key = std::to_string(++item);
      body += "<Directory ratingKey=\"" + key + "\" key=\"/library/metadata/" + key +
              "/children\" type=\"photo\" title=\"" + escaped(album) + "\"/>";
    }
    res.set_content(body + "</MediaContainer>", "application/xml");
  }

  void receive(const testhttp::Request& req, testhttp::Response& res, const testhttp::ContentReader& reader) {
    Upload upload;
    for (auto& [name, value] : req.params) upload.fields[name] = value;
    bool hold = false;
    {
      std::lock_guard lock(mutex_);
      if (!holdName_.empty() && upload.fields["filename"] == holdName_) {
        hold = true;
        holdName_.clear();
      }
    }
    upload.target = req.target;
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    EVP_DigestInit_ex(digest, EVP_sha1(), nullptr);
    bool held = false;
    const bool read = reader([&](const char* data, size_t length) {
      EVP_DigestUpdate(digest, data, length);
      upload.bytes += length;
      if (hold && !held && upload.bytes >= 64 * 1024) {
        held = true;
        std::unique_lock lock(mutex_);
        holding_ = true;
        cv_.notify_all();
        cv_.wait(lock, [this] { return released_ || http_.stopping(); });
      }
      return true;
    });
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdLength = 0;
    EVP_DigestFinal_ex(digest, md, &mdLength);
    EVP_MD_CTX_free(digest);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < mdLength; ++i) {
      upload.sha1 += kHex[md[i] >> 4];
      upload.sha1 += kHex[md[i] & 0xF];
    }
    const std::string announced = req.get_header_value("Content-Length");
    upload.whole = read && !announced.empty() && std::to_string(upload.bytes) == announced;
    upload.status = upload.whole ? status_.load() : 400;
    res.status = upload.status;
    std::lock_guard lock(mutex_);
    uploads_.push_back(std::move(upload));
  }

  std::string identifier_;
  LoopbackHTTPServer http_;
  bool started_ = false;
  std::atomic<int> status_{200};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string holdName_;
  bool holding_ = false;
  bool released_ = false;
  std::vector<Upload> uploads_;
  std::atomic<int> createStatus_{200};
  std::atomic<int> albumsStatus_{200};
  bool holdCreations_ = false;
  int lastSectionID_ = 0;
  int lastLocationID_ = 0;
  std::vector<Section> sections_;
  std::vector<Creation> creations_;
};

}  // namespace zelk::test
