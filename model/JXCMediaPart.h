// One file of a version of an item: the "Part" element below a "Media", with
// its streams. It knows where its file is fetched from (this device's sync
// storage, this device's own server or a media server) and sends a new audio
// or subtitle choice to the server.
//
// Threads: read on any thread; each accessor is atomic. selectStream blocks
// on a server request: never call it on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/JXCEnums.h"
#include "core/JXCObject.h"
#include "platform/Error.h"

class JXCBaseObject;
class JXCMediaItem;
class JXCMediaObject;
class JXCMediaStream;

#define JXCMediaPartModel_ATTRIBUTES(A, V)                                     \
  A(bool, accessible, setAccessible, "accessible")                             \
  A(bool, exists, setExists, "exists")                                         \
  A(MFString, key, setKey, "key")                                              \
  A(MFString, id, setPartId, "id")                                             \
  A(MFString, file, setFile, "file")                                           \
  A(std::uint64_t, size, setSize, "size")                                      \
  A(std::int32_t, duration, setDuration, "duration")                           \
  A(MFString, postURL, setPostURL, "postURL")                                  \
  A(MFString, postHeaders, setPostHeaders, "postHeaders")                      \
  A(bool, optimizedForStreaming, setOptimizedForStreaming, "optimizedForStreaming") \
  A(MFString, container, setMediaContainer, "container")                       \
  A(std::int32_t, syncId, setSyncId, "syncId")                                 \
  A(std::int32_t, syncItemId, setSyncItemId, "syncItemId")

class JXCMediaPartModel : public JXCObject {
  JXC_MODEL_CLASS(JXCMediaPartModel, JXCObject, JXCMediaPartModel_ATTRIBUTES)
};

class JXCMediaPart : public JXCMediaPartModel {
  JXC_CLASS(JXCMediaPart, JXCMediaPartModel)
 public:
  using Streams = std::vector<Ref<JXCMediaStream>>;

  JXCMediaPart();
  ~JXCMediaPart() override;

  // "Part".
  static std::span<const std::string_view> validTags();

  // The mapping, then the Stream children sorted by language.
  void parseXMLElement(xmlNode* element) override;
  // The mapping, then the transcode state and its reason.
  void parseAttributes(MFAttributes& attributes) override;
  // The element with "transcodeState" and "transcodeStateContext" (empty
  // when unset) and one child per stream.
  JXCXMLNodePtr serialize() const override;

 protected:
  void writeXMLAttributes(JXCXMLWriter& writer) const override;
  void writeXMLChildren(JXCXMLWriter& writer) const override;

 public:
  std::string description() const override;

  // The media object above the parent item.
  Ref<JXCMediaObject> object() const;
  // The part's own server, else its item's.
  Ref<JXCServer> server() const override;

  // Where the file is fetched from; nullopt when it cannot be said (no item
  // or media object, no server, or a "file://" key outside sync storage).
  std::optional<std::string> URL() const;

  // The streams of that kind, in order.
  Streams allStreamsWithType(std::int32_t type) const;
  // The first selected stream of the kind; for video the first video stream
  // when none is marked.
  Ref<JXCMediaStream> selectedStreamWithType(std::int32_t type) const;
  // Marks `stream` (null: none) as the one of its kind and tells the server
  // with a PUT of "/library/parts/<id>?<audio|subtitle>StreamID=<id>". The
  // local choice stands whatever the server answers. Blocks.
  void selectStream(const Ref<JXCMediaStream>& stream, std::int32_t type);
  // The two halves of selectStream: the local marks (never blocks) and the
  // PUT (blocks; callers on the main thread send it from a queue). The PUT
  // answers whether the server took it (false without a server).
  void markSelectedStream(const Ref<JXCMediaStream>& stream, std::int32_t type);
  bool sendStreamSelection(const Ref<JXCMediaStream>& stream, std::int32_t type, platform::Error* error = nullptr);
  // A subtitle stream kept in a separate file (index -1) is selected.
  bool externalSubtitleStreamSelected() const;
  // Seconds of the parts before this one in the item.
  std::int32_t startOffset() const;

  // The same server record and an equal key.
  bool isEqual(const platform::Object* other) const override;

  Ref<JXCMediaItem> parent() const;
  void setParent(const Ref<JXCMediaItem>& parent);
  Streams streams() const;
  void setStreams(Streams streams);
  JXCTranscodeState transcodeState() const { return transcodeState_.load(std::memory_order_acquire); }
  void setTranscodeState(JXCTranscodeState state) { transcodeState_.store(state, std::memory_order_release); }
  JXCTranscodeStateContext transcodeStateContext() const {
    return transcodeStateContext_.load(std::memory_order_acquire);
  }
  void setTranscodeStateContext(JXCTranscodeStateContext context) {
    transcodeStateContext_.store(context, std::memory_order_release);
  }

 private:
  WeakRef<JXCMediaItem> parent_;
  Streams streams_;
  std::atomic<JXCTranscodeState> transcodeState_{JXCTranscodeState::none};
  std::atomic<JXCTranscodeStateContext> transcodeStateContext_{JXCTranscodeStateContext::none};
};
