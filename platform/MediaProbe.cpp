#include "platform/MediaProbe.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace platform {

std::optional<MediaProbeResult> probeMediaFile(const std::string& path) {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, path.c_str(), nullptr, nullptr) < 0) return std::nullopt;
  std::optional<MediaProbeResult> result;
  if (avformat_find_stream_info(context, nullptr) >= 0) {
    MediaProbeResult probe;
    if (context->iformat && context->iformat->name) {
      std::string names = context->iformat->name;
      probe.container = names.substr(0, names.find(','));
    }
    if (context->duration > 0) probe.duration = static_cast<double>(context->duration) / AV_TIME_BASE;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVCodecParameters* codec = context->streams[i]->codecpar;
      if (codec->codec_type == AVMEDIA_TYPE_VIDEO && !probe.videoCodec &&
          !(context->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
        probe.videoCodec = avcodec_get_name(codec->codec_id);
        probe.width = codec->width;
        probe.height = codec->height;
      } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO && !probe.audioCodec) {
        probe.audioCodec = avcodec_get_name(codec->codec_id);
        if (codec->ch_layout.nb_channels > 0) probe.audioChannels = codec->ch_layout.nb_channels;
      }
    }
    if (probe.videoCodec || probe.audioCodec) result = std::move(probe);
  }
  avformat_close_input(&context);
  return result;
}

}  // namespace platform
