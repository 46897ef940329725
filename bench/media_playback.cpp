// CPU cost of playback in the media engine: a QueuePlayer plays a made
// 1280x720 25 fps video (H.264 when libavcodec has an encoder for it, else
// MPEG-4 part 2) with stereo AAC sound in real time, sound into the shared
// mixer (null output), pictures decoded and converted for an attached
// VideoFrameOutput that is emptied as a display would; once with pictures,
// once sound only, from a local file and from loopback HTTP. Each
// repetition plays kPlaySeconds from the start; counter "cpu_s_per_min" is
// the process CPU time (every thread, the in-process HTTP server included)
// per minute of position played, "frames" the pictures taken, median, min
// and max over the repetitions.
#include <benchmark/benchmark.h>
#include <time.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "app/ZelkMobileStartup.h"
#include "bench/BenchServedFile.h"
#include "bench/BenchSpread.h"
#include "platform/media/QueuePlayer.h"
#include "platform/media/VideoFrameOutput.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFPS = 25;
constexpr double kClipSeconds = 10;
constexpr double kPlaySeconds = 6;

bool drain(AVFormatContext* format, AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
  if (avcodec_send_frame(codec, frame) < 0) return false;
  AVPacket* packet = av_packet_alloc();
  bool ok = true;
  while (avcodec_receive_packet(codec, packet) == 0) {
    av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_interleaved_write_frame(format, packet) < 0) ok = false;
  }
  av_packet_free(&packet);
  return ok;
}

// A moving test pattern (diagonal bands that scroll, a sweeping bar) with a
// 440 Hz tone, in MP4. Empty codec name when it could not be made.
std::string makeClip(const std::string& path) {
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0) return {};
  const bool globalHeader = format->oformat->flags & AVFMT_GLOBALHEADER;
  const AVCodec* videoCodec = avcodec_find_encoder(AV_CODEC_ID_H264);
  if (!videoCodec) videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  const AVCodec* audioCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!videoCodec || !audioCodec) {
    avformat_free_context(format);
    return {};
  }
  AVStream* videoStream = avformat_new_stream(format, nullptr);
  AVCodecContext* video = avcodec_alloc_context3(videoCodec);
  video->width = kWidth;
  video->height = kHeight;
  video->time_base = {1, kFPS};
  video->framerate = {kFPS, 1};
  video->pix_fmt = AV_PIX_FMT_YUV420P;
  video->gop_size = 50;
  video->bit_rate = 2'500'000;
  if (globalHeader) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  av_opt_set(video->priv_data, "preset", "veryfast", 0);

  AVStream* audioStream = avformat_new_stream(format, nullptr);
  AVCodecContext* audio = avcodec_alloc_context3(audioCodec);
  audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
  audio->sample_rate = 48000;
  av_channel_layout_default(&audio->ch_layout, 2);
  audio->bit_rate = 128000;
  audio->time_base = {1, 48000};
  if (globalHeader) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

  bool ok = avcodec_open2(video, videoCodec, nullptr) >= 0 && avcodec_open2(audio, audioCodec, nullptr) >= 0;
  if (ok) {
    avcodec_parameters_from_context(videoStream->codecpar, video);
    videoStream->time_base = video->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    audioStream->time_base = audio->time_base;
    ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
  }
  AVFrame* frame = av_frame_alloc();
  frame->format = video->pix_fmt;
  frame->width = kWidth;
  frame->height = kHeight;
  av_frame_get_buffer(frame, 0);
  AVFrame* sound = av_frame_alloc();
  sound->format = audio->sample_fmt;
  sound->nb_samples = audio->frame_size;
  sound->sample_rate = audio->sample_rate;
  av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
  av_frame_get_buffer(sound, 0);
  // Interleaved in time so the file plays from a stream without long seeks.
  const int frames = static_cast<int>(kClipSeconds * kFPS);
  std::int64_t samplesWritten = 0;
  for (int i = 0; i < frames && ok; ++i) {
    av_frame_make_writable(frame);
    const int bar = (i * 16) % kWidth;
    for (int y = 0; y < kHeight; ++y) {
      std::uint8_t* row = frame->data[0] + y * frame->linesize[0];
      for (int x = 0; x < kWidth; ++x)
        row[x] = std::abs(x - bar) < 24 ? 235 : static_cast<std::uint8_t>(16 + ((x + y + i * 6) / 8 % 2) * 160 + (x ^ y) % 16);
    }
    for (int y = 0; y < kHeight / 2; ++y)
      for (int x = 0; x < kWidth / 2; ++x) {
        frame->data[1][y * frame->linesize[1] + x] = static_cast<std::uint8_t>(64 + (x + i) % 128);
        frame->data[2][y * frame->linesize[2] + x] = static_cast<std::uint8_t>(64 + (y + i * 2) % 128);
      }
    frame->pts = i;
    ok = drain(format, video, videoStream, frame);
    const auto until = static_cast<std::int64_t>((i + 1) * 48000LL / kFPS);
    while (ok && samplesWritten < until) {
      av_frame_make_writable(sound);
      for (int c = 0; c < 2; ++c) {
        auto* samples = reinterpret_cast<float*>(sound->data[c]);
        for (int s = 0; s < audio->frame_size; ++s)
          samples[s] = 0.2f * static_cast<float>(std::sin(2 * M_PI * 440 * static_cast<double>(samplesWritten + s) / 48000.0));
      }
      sound->pts = samplesWritten;
      samplesWritten += audio->frame_size;
      ok = drain(format, audio, audioStream, sound);
    }
  }
  ok = ok && drain(format, video, videoStream, nullptr) && drain(format, audio, audioStream, nullptr);
  av_frame_free(&frame);
  av_frame_free(&sound);
  if (ok && av_write_trailer(format) < 0) ok = false;
  if (format->pb) avio_closep(&format->pb);
  const std::string name = ok ? avcodec_get_name(videoCodec->id) : "";
  avcodec_free_context(&video);
  avcodec_free_context(&audio);
  avformat_free_context(format);
  return name;
}

struct Fixture {
  std::string codec;
  bench_media::ServedFile file{"/tmp/bench-media-playback.mp4", "media.mp4", "video/mp4",
                               [this](const std::string& path) { codec = makeClip(path); }};
  std::string url(bool http) const { return file.url(http); }
};

Fixture& fixture() {
  static auto* f = new Fixture;
  return *f;
}

double processCPU() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Arguments: source (0 a local file, 1 loopback HTTP), pictures (0 sound
// only, 1 with a video output).
void BM_Playback(benchmark::State& state) {
  Fixture& f = fixture();
  if (f.codec.empty()) {
    state.SkipWithError("could not make the clip (no encoder)");
    return;
  }
  const std::string url = f.url(state.range(0) != 0);
  const bool pictures = state.range(1) != 0;
  state.SetLabel(f.codec + (pictures ? " + aac" : " (sound only)"));
  double cpuPerMinute = 0, taken = 0;
  for (auto _ : state) {
    auto player = platform::media::QueuePlayer::create();
    auto output = platform::media::VideoFrameOutput::create();
    if (pictures) player->addVideoOutput(output);
    auto item = platform::media::PlayerItem::create(url);
    player->insertItem(item);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (item->status() == platform::media::PlayerStatus::unknown && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (item->status() != platform::media::PlayerStatus::readyToPlay) {
      state.SkipWithError("not ready");
      break;
    }
    // Opening is the time-to-ready benchmark's; this one counts from play.
    const double cpuStart = processCPU();
    const auto wallStart = std::chrono::steady_clock::now();
    const double positionStart = player->currentTime();
    player->play();
    int frames = 0;
    const auto stop = wallStart + std::chrono::duration<double>(kPlaySeconds);
    while (std::chrono::steady_clock::now() < stop) {
      // A display tick: take the newest picture, as a view would.
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
      if (pictures && output->hasNewFrame() && output->copyFrame()) ++frames;
    }
    const double played = player->currentTime() - positionStart;
    const double cpu = processCPU() - cpuStart;
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count());
    player->pause();
    player->removeAllItems();
    if (played < kPlaySeconds / 2) {
      state.SkipWithError("playback did not keep up");
      break;
    }
    cpuPerMinute = cpu / played * 60;
    taken = frames;
  }
  state.counters["cpu_s_per_min"] = cpuPerMinute;
  state.counters["frames"] = taken;
}

}  // namespace

// Each repetition plays kPlaySeconds in real time: 4 runs x 3 repetitions.
BENCHMARK(BM_Playback)->ArgNames({"http", "video"})->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})
    ->Apply([](benchmark::internal::Benchmark* b) { bench_spread::repeated(b, 3); });

int main(int argc, char** argv) {
  registerSubsystems();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
