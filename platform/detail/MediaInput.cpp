/*
 * Opens a media URL with libavformat and summarises its streams. open installs two hooks on the
 * context before any I/O: one lets a blocking call be interrupted, the other sees each file or
 * connection the demuxer opens and adds TLS options to nested https ones. Both find this object
 * through the opaque pointers, so it must stay at its address while the context lives. describe
 * reads what open found and returns an empty result before that.
 */
#include "platform/detail/MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <cstring>
#include <mutex>

#include "platform/URLConnection.h"

namespace platform::detail {

// The log level is global to the process, so it is set once however many inputs are made.
void MediaInput::quietLogging() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

MediaInput::MediaInput() { quietLogging(); }

MediaInput::~MediaInput() {
  // Set before closing, so I/O that the close still waits for is broken off.
  interrupted_ = true;
  if (context_) avformat_close_input(&context_);
}

void MediaInput::addTLSOptions(AVDictionary** options) {
  av_dict_set(options, "tls_verify", "1", 0);
  const std::string authorities = URLConnection::trustedCertificatesFile();
  if (!authorities.empty()) av_dict_set(options, "ca_file", authorities.c_str(), 0);
}

// libavformat polls this during blocking calls, and a nonzero result makes them give up.
int MediaInput::onInterrupt(void* opaque) { return static_cast<MediaInput*>(opaque)->interrupted_ ? 1 : 0; }

// Stands in for the context's own opener and passes the work on to it. A null `options` is
// replaced by a local dictionary, so the TLS entries have somewhere to go.
int MediaInput::ioOpen(AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options) {
  auto* self = static_cast<MediaInput*>(s->opaque);
  const bool nested = self->opens_++ > 0;  // the first open is the input itself
  // A demuxer's own opens (HLS segments and renditions) carry only some of
  // the input's options: TLS verification goes with every one of them.
  AVDictionary* local = nullptr;
  AVDictionary** opts = options ? options : &local;
  if (nested && url && std::strncmp(url, "https:", 6) == 0) addTLSOptions(opts);
  const int result = self->defaultOpen_(s, pb, url, flags, opts);
  av_dict_free(&local);
  if (result < 0 && nested && !self->interrupted_) {
    // The exchange succeeds while the stored value is 0, so the first nested failure is kept and
    // later ones do not overwrite it.
    int expected = 0;
    self->nestedOpenError_.compare_exchange_strong(expected, result);
  }
  return result;
}

int MediaInput::open(const std::string& url, const MediaInputOptions& options) {
  if (context_) return AVERROR(EINVAL);
  AVFormatContext* context = avformat_alloc_context();
  if (!context) return AVERROR(ENOMEM);
  context->interrupt_callback.callback = &MediaInput::onInterrupt;
  context->interrupt_callback.opaque = this;
  context->opaque = this;
  // Saved before it is replaced, since ioOpen calls it for the real work.
  defaultOpen_ = context->io_open;
  context->io_open = &MediaInput::ioOpen;
  if (options.probeSize > 0) context->probesize = options.probeSize;
  if (options.analyzeDuration > 0) context->max_analyze_duration = options.analyzeDuration;

  AVDictionary* dictionary = nullptr;
  if (options.readTimeout > 0)
    av_dict_set_int(&dictionary, "rw_timeout", static_cast<std::int64_t>(options.readTimeout * 1e6), 0);
  // HLS: one segment at a time, so segments are asked for as playback needs them.
  av_dict_set(&dictionary, "http_multiple", "0", 0);
  if (url.rfind("https:", 0) == 0) addTLSOptions(&dictionary);
  int result = avformat_open_input(&context, url.c_str(), nullptr, &dictionary);
  av_dict_free(&dictionary);
  if (result < 0) return result;  // the context is freed on failure
  // From here the destructor closes the context. If finding stream information fails, the context
  // stays, and a second open is refused.
  context_ = context;
  result = avformat_find_stream_info(context_, nullptr);
  return result < 0 ? result : 0;
}

MediaProbeResult MediaInput::describe() const {
  MediaProbeResult probe;
  if (!context_) return probe;
  if (context_->iformat && context_->iformat->name) {
    std::string names = context_->iformat->name;
    // libavformat may list several names for one demuxer: "mov,mp4,m4a,3gp,3g2,mj2" becomes "mov".
    probe.container = names.substr(0, names.find(','));
  }
  // The duration counts AV_TIME_BASE units, a million per second, so 90500000 becomes 90.5. An
  // unknown duration is negative and is left out.
  if (context_->duration > 0) probe.duration = static_cast<double>(context_->duration) / AV_TIME_BASE;
  for (unsigned i = 0; i < context_->nb_streams; ++i) {
    const AVCodecParameters* codec = context_->streams[i]->codecpar;
    // The first stream of each kind is reported. Cover art is stored as a video stream, so without
    // the disposition test a song with a cover would pass for a video.
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !probe.videoCodec &&
        !(context_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      probe.videoCodec = avcodec_get_name(codec->codec_id);
      probe.width = codec->width;
      probe.height = codec->height;
    } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO && !probe.audioCodec) {
      probe.audioCodec = avcodec_get_name(codec->codec_id);
      if (codec->ch_layout.nb_channels > 0) probe.audioChannels = codec->ch_layout.nb_channels;
    }
  }
  return probe;
}

}  // namespace platform::detail
