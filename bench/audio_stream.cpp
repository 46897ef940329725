// An hour of MP3 from a loopback server (a child process) through the
// streamer, the packetiser and the audio queue, played into an unpaced
// output (as fast as it decodes): bytes per second, heap blocks per packet
// in steady state, from a minute in to a minute before the end (every
// malloc, calloc, realloc and memalign, the libraries' included; goal 0), peak resident size, and the latency of a seek. Then
// ten minutes of the same MP3 in interleaved pairs against a bare
// libavformat + libavcodec + libswresample decode of the same bytes to the
// mixer's format in the same process: CPU per minute of audio (goal <=
// 1.3x), blocks per packet and context switches. The stream decodes with
// libmpg123 (the audio queue's MP3 decoder), the floor with libavcodec's,
// and both convert alike with libswresample; the stream also receives the
// bytes over HTTP, finds the packets itself, and passes the frames through
// the queue, a mixer channel, the mix and the output's thread. Blocks are
// told apart by who asks for them: libav* (libavcodec, libavutil,
// libavformat, libswresample) or the program (our code, libmpg123, the C++
// and C libraries, libcurl). ZELK_BENCH_ALLOC_STACKS=1 prints who asks for
// the blocks on each side first.
// Last, ten minutes of the MP3 and ten of an AAC m4a, each through the
// stream against `ffmpeg -f null` decoding the same file as a whole process
// (goal <= 1.3x its CPU for both, and <= 4x its context switches per minute
// of audio, every thread's), and the m4a stream's blocks per packet.
// ZELK_BENCH_THREAD_SWITCHES=1 only streams ten minutes of each format once,
// then twenty seconds of the m4a in real time, and prints each thread's
// switches in steady state.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/ZelkMobileStartup.h"
#include "bench/BenchCompare.h"
#include "bench/BenchProcess.h"
#include "bench/support/CountingAllocator.h"
#include "platform/AudioOutput.h"
#include "platform/RunLoop.h"
#include "playback/JXAudioStreamer.h"
#include "tests/support/AudioFixtures.h"

namespace {

// The bytes are served by a child process: a phone streams from another
// machine, so the server's CPU is not the stream's.
struct Fixture {
  std::string file;
  std::string tenMinutes;
  std::string tenMinutesM4A;  // one AAC file: an m4a does not join end to end
  // The ten-minute files on disk, for ffmpeg.
  std::string folder, tenMinutesPath, tenMinutesM4APath;
  int port = 0;

  Fixture() {
    zelk::test::ToneSpec spec;
    spec.seconds = 20;
    auto piece = zelk::test::encodeTone(spec);
    file.reserve(piece.size() * 180);
    for (int i = 0; i < 180; ++i) file.append(piece.begin(), piece.end());  // one hour
    for (int i = 0; i < 30; ++i) tenMinutes.append(piece.begin(), piece.end());
    zelk::test::ToneSpec m4a;
    m4a.format = zelk::test::ToneFormat::M4A_AAC;
    m4a.seconds = 600;
    auto aac = zelk::test::encodeTone(m4a);
    tenMinutesM4A.assign(aac.begin(), aac.end());
    char made[] = "/tmp/bench-audio-XXXXXX";
    if (mkdtemp(made)) {
      folder = made;
      tenMinutesPath = folder + "/ten.mp3";
      tenMinutesM4APath = folder + "/ten.m4a";
      std::ofstream(tenMinutesPath, std::ios::binary) << tenMinutes;
      std::ofstream(tenMinutesM4APath, std::ios::binary) << tenMinutesM4A;
    }
    int ends[2];
    if (pipe(ends) != 0) return;
    // Forked before the subsystems start their threads.
    const pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the benchmark
      close(ends[0]);
      serve(ends[1]);
      _exit(0);
    }
    close(ends[1]);
    if (child > 0 && read(ends[0], &port, sizeof port) != sizeof port) port = 0;
    close(ends[0]);
    registerSubsystems();
  }

  // In the child: serves both files from the one copy (a plain set_content
  // would copy the hour per request) and writes the port to `fd`.
  void serve(int fd) {
    httplib::Server server;
    auto route = [&server](const std::string& path, const std::string* bytes, const char* type = "audio/mpeg") {
      server.Get(path, [bytes, type](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(bytes->size(), type,
                                 [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                                   return sink.write(bytes->data() + offset, std::min<size_t>(length, 64 * 1024));
                                 });
      });
    };
    route("/hour.mp3", &file);
    route("/ten.mp3", &tenMinutes);
    route("/ten.m4a", &tenMinutesM4A, "audio/mp4");
    const int bound = server.bind_to_any_port("127.0.0.1");
    const bool told = write(fd, &bound, sizeof bound) == sizeof bound;
    close(fd);
    if (told && bound > 0) server.listen_after_bind();
  }
  std::string url(const char* name = "/hour.mp3") const { return "http://127.0.0.1:" + std::to_string(port) + name; }
  // The fixture lives for the process: main removes its files at the end.
  void removeFiles() const {
    if (folder.empty()) return;
    std::remove(tenMinutesPath.c_str());
    std::remove(tenMinutesM4APath.c_str());
    rmdir(folder.c_str());
  }
};

Fixture& fixture() {
  static auto* f = new Fixture;  // lives for the process, as its server does
  return *f;
}

long peakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Context switches of each live thread of the process, by thread id, with
// its name: who hands work to whom (ZELK_BENCH_THREAD_SWITCHES=1). A thread
// without a name of its own shows its maker's (the dispatch workers that
// the queue's reports start show as "AudioQueue").
struct ThreadSwitches {
  std::string name;
  double voluntary = 0, involuntary = 0;
};

std::map<int, ThreadSwitches> threadSwitchesNow() {
  std::map<int, ThreadSwitches> out;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return out;
  while (dirent* entry = readdir(tasks)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    const std::string folder = std::string("/proc/self/task/") + entry->d_name;
    ThreadSwitches t;
    std::ifstream(folder + "/comm") >> t.name;
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream words(line);
      std::string key;
      double value = 0;
      words >> key >> value;
      if (key == "voluntary_ctxt_switches:") t.voluntary = value;
      else if (key == "nonvoluntary_ctxt_switches:") t.involuntary = value;
    }
    out[tid] = t;
  }
  closedir(tasks);
  return out;
}

// Per minute of `audioSeconds`, for the threads alive at both snapshots.
void printThreadSwitches(const std::map<int, ThreadSwitches>& before, const std::map<int, ThreadSwitches>& after,
                         double audioSeconds) {
  if (audioSeconds <= 0) return;
  std::printf("  context switches per minute of audio in steady state, by thread (voluntary + involuntary):\n");
  for (const auto& [tid, t] : after) {
    auto was = before.find(tid);
    if (was == before.end()) continue;
    const double v = (t.voluntary - was->second.voluntary) * 60 / audioSeconds;
    const double i = (t.involuntary - was->second.involuntary) * 60 / audioSeconds;
    if (v + i < 0.5) continue;
    std::printf("    %-16s %7.0f + %5.0f\n", t.name.c_str(), v, i);
  }
}

bool showThreadSwitches() { return std::getenv("ZELK_BENCH_THREAD_SWITCHES") != nullptr; }

// Blocks asked for in steady state: from a minute of audio in to a minute
// before its end, so the buffers' first growth and the stop's clean-up stay
// out. Plays the stream to its end.
struct SteadyBlocks {
  double packets = 0;
  std::uint64_t blocks = 0;
  std::uint64_t libav = 0;
};

SteadyBlocks playCountingSteadyState(JXAudioStreamer& streamer, double timeoutSeconds,
                                     double framesPerPacket = 1152) {
  constexpr double kSettle = 60;
  auto& loop = platform::RunLoop::main();
  const platform::Seconds timeout(timeoutSeconds), poll(0.05);
  loop.runUntil([&] { return streamer.isPlaying(); }, platform::Seconds(30));
  const double duration = streamer.duration();
  loop.runUntil([&] { return streamer.isIdle() || streamer.progress() >= kSettle; }, timeout, poll);
  const double from = streamer.progress();
  const auto threadsBefore = showThreadSwitches() ? threadSwitchesNow() : std::map<int, ThreadSwitches>{};
  bench_alloc::start();
  loop.runUntil([&] { return streamer.isIdle() || streamer.progress() >= duration - kSettle; }, timeout, poll);
  bench_alloc::stop();
  const double to = streamer.progress();
  if (showThreadSwitches()) printThreadSwitches(threadsBefore, threadSwitchesNow(), to - from);
  loop.runUntil([&] { return streamer.isIdle(); }, timeout, poll);
  return {std::max(0.0, to - from) * 44100.0 / framesPerPacket, bench_alloc::blocks(), bench_alloc::libraryBlocks()};
}

void BM_StreamHourOfMP3(benchmark::State& state) {
  Fixture& f = fixture();
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
  double seconds = 0, bytes = 0, packets = 0, perPacket = 0, libavPerPacket = 0;
  long before = peakResidentKiB();
  for (auto _ : state) {
    auto streamer = JXAudioStreamer::initWithURL(f.url());
    auto start = std::chrono::steady_clock::now();
    streamer->start();
    const SteadyBlocks steady = playCountingSteadyState(*streamer, 600);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    bytes = double(f.file.size());
    packets = steady.packets;
    if (packets <= 0) continue;
    perPacket = double(steady.blocks) / packets;
    libavPerPacket = double(steady.libav) / packets;
  }
  state.counters["MB_per_s"] = bytes / seconds / 1e6;
  state.counters["realtime_x"] = 3600.0 / seconds;
  state.counters["allocs_per_packet"] = perPacket;
  state.counters["ours_per_packet"] = perPacket - libavPerPacket;
  state.counters["libav_per_packet"] = libavPerPacket;
  state.counters["packets"] = packets;
  state.counters["peak_rss_MiB"] = double(peakResidentKiB()) / 1024.0;
  state.counters["rss_growth_MiB"] = double(peakResidentKiB() - before) / 1024.0;
  platform::AudioOutput::install(nullptr);
}
BENCHMARK(BM_StreamHourOfMP3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// From the seek request to the queue playing at the new place.
void BM_SeekLatency(benchmark::State& state) {
  Fixture& f = fixture();
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::realTime));
  auto streamer = JXAudioStreamer::initWithURL(f.url());
  streamer->start();
  platform::RunLoop::main().runUntil([&] { return streamer->isPlaying() && streamer->duration() > 0; },
                                     platform::Seconds(30));
  double target = 600;
  for (auto _ : state) {
    streamer->seekToTime(target);
    platform::RunLoop::main().runUntil(
        [&] {
          return streamer->isPlaying() && streamer->progress() >= target - 1;
        },
        platform::Seconds(30));
    target = target > 3000 ? 600 : target + 600;
  }
  streamer->stop();
  platform::RunLoop::main().runUntil([&] { return streamer->isIdle(); }, platform::Seconds(10));
  platform::AudioOutput::install(nullptr);
}
BENCHMARK(BM_SeekLatency)->Iterations(8)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Context switches of every thread of the process, the ended ones too.
double switchesNow() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_nvcsw + usage.ru_nivcsw);
}

struct Run {
  double cpuPerMinute = 0;  // CPU seconds per minute of audio
  double blocksPerPacket = 0;
  double libavBlocksPerPacket = 0;  // of blocksPerPacket, those libav* asked for
  double ourBlocks = 0;             // counted in steady state
  double switchesPerMinute = 0;
};

// The path: the streamer over loopback into the unpaced output; an MP3
// packet holds 1152 frames, an AAC one 1024.
Run streamTenMinutes(const char* name = "/ten.mp3", double framesPerPacket = 1152) {
  Fixture& f = fixture();
  Run run;
  auto streamer = JXAudioStreamer::initWithURL(f.url(name));
  const double start = cpuNow();
  const double switches = switchesNow();
  streamer->start();
  // The streamer's own events wake the loop: the 50 ms poll costs the stream little.
  const SteadyBlocks steady = playCountingSteadyState(*streamer, 300, framesPerPacket);
  const double cpu = cpuNow() - start;
  const double duration = streamer->duration();
  if (duration <= 0 || steady.packets <= 0) return run;
  run.cpuPerMinute = cpu / (duration / 60);
  run.switchesPerMinute = (switchesNow() - switches) / (duration / 60);
  run.blocksPerPacket = double(steady.blocks) / steady.packets;
  run.libavBlocksPerPacket = double(steady.libav) / steady.packets;
  run.ourBlocks = double(steady.blocks - steady.libav);
  return run;
}

struct Memory {
  const std::string* bytes;
  size_t at = 0;
};

int readMemory(void* opaque, uint8_t* buffer, int size) {
  auto* m = static_cast<Memory*>(opaque);
  const size_t n = std::min(size_t(size), m->bytes->size() - m->at);
  if (n == 0) return AVERROR_EOF;
  std::memcpy(buffer, m->bytes->data() + m->at, n);
  m->at += n;
  return int(n);
}

// The floor: the same bytes demuxed, decoded and converted to 48 kHz stereo
// float by libav* directly, in this process.
Run decodeTenMinutes() {
  Fixture& f = fixture();
  Run run;
  const double start = cpuNow();
  const double switches = switchesNow();
  Memory memory{&f.tenMinutes};
  AVFormatContext* format = avformat_alloc_context();
  auto* ioBuffer = static_cast<uint8_t*>(av_malloc(64 * 1024));
  AVIOContext* io = avio_alloc_context(ioBuffer, 64 * 1024, 0, &memory, readMemory, nullptr, nullptr);
  format->pb = io;
  double seconds = 0;
  uint64_t packets = 0;
  if (avformat_open_input(&format, nullptr, nullptr, nullptr) == 0 && avformat_find_stream_info(format, nullptr) >= 0) {
    const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec = stream >= 0 ? avcodec_find_decoder(format->streams[stream]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (context && avcodec_parameters_to_context(context, format->streams[stream]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) == 0) {
      AVPacket* packet = av_packet_alloc();
      AVFrame* frame = av_frame_alloc();
      SwrContext* swr = nullptr;
      std::vector<float> out;
      bench_alloc::start();
      while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(context, packet) >= 0) {
          ++packets;
          while (avcodec_receive_frame(context, frame) == 0) {
            if (!swr) {
              AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
              swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLT, 48000, &frame->ch_layout,
                                  AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
              swr_init(swr);
            }
            const int room = swr_get_out_samples(swr, frame->nb_samples);
            if (out.size() < size_t(room) * 2) out.resize(size_t(room) * 2);
            auto* dst = reinterpret_cast<uint8_t*>(out.data());
            swr_convert(swr, &dst, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            seconds += double(frame->nb_samples) / frame->sample_rate;
            av_frame_unref(frame);
          }
        }
        av_packet_unref(packet);
      }
      bench_alloc::stop();
      swr_free(&swr);
      av_frame_free(&frame);
      av_packet_free(&packet);
    }
    avcodec_free_context(&context);
  }
  avformat_close_input(&format);
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
  const double cpu = cpuNow() - start;
  if (seconds <= 0 || packets == 0) return run;
  run.cpuPerMinute = cpu / (seconds / 60);
  run.switchesPerMinute = (switchesNow() - switches) / (seconds / 60);
  run.blocksPerPacket = double(bench_alloc::blocks()) / double(packets);
  run.libavBlocksPerPacket = double(bench_alloc::libraryBlocks()) / double(packets);
  return run;
}

// The floor a person would compare with: ffmpeg decoding the same ten
// minutes to nothing, as a whole process.
Run ffmpegTenMinutes(const std::string& path) {
  Run run;
  const auto figures = bench_process::runProcess({"ffmpeg", "-nostdin", "-v", "quiet", "-i", path, "-f", "null", "-"});
  if (!figures.ok) return run;
  run.cpuPerMinute = figures.cpu / 10.0;
  run.switchesPerMinute = figures.switches / 10.0;
  return run;
}

// Context switches per minute of audio, at most this many times ffmpeg's:
// four threads hand work over where ffmpeg has one, a few times is what
// batches that hand over seconds of audio at a time come to.
constexpr double kSwitchesGoal = 4;

// Each format's stream against ffmpeg on the same file.
void compareWithFFmpeg() {
  Fixture& f = fixture();
  if (f.folder.empty()) return;
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
  struct Format {
    const char* name;
    const char* route;
    const std::string* file;
    double framesPerPacket;
  } formats[] = {{"MP3", "/ten.mp3", &f.tenMinutesPath, 1152}, {"AAC m4a", "/ten.m4a", &f.tenMinutesM4APath, 1024}};
  using bench_compare::Goal;
  for (const auto& format : formats) {
    std::vector<double> blocks, ours, pathSwitches, floorSwitches;
    auto pairs = bench_compare::interleaved(
        9,
        [&] {
          Run r = streamTenMinutes(format.route, format.framesPerPacket);
          blocks.push_back(r.blocksPerPacket);
          ours.push_back(r.blocksPerPacket - r.libavBlocksPerPacket);
          pathSwitches.push_back(r.switchesPerMinute);
          return r.cpuPerMinute;
        },
        [&] {
          Run r = ffmpegTenMinutes(*format.file);
          floorSwitches.push_back(r.switchesPerMinute);
          return r.cpuPerMinute;
        });
    const std::string what = std::string("audio stream CPU/min, ") + format.name;
    bench_compare::row(what, "ffmpeg -f null, whole process", pairs, Goal::atMost(1.3));
    if (format.framesPerPacket != 1152)  // the MP3's blocks have their rows above
      bench_compare::row(std::string("audio stream blocks/packet, ") + format.name, "none (absolute)",
                         bench_compare::spreadOf(blocks), Goal::atMost(0), pairs.loadBefore, pairs.loadAfter);
    // Hand-overs between the reader, the queue, the mixer and the output go
    // in batches: the whole run's context switches, every thread's, per
    // minute of audio, against ffmpeg's own in the same pair.
    std::vector<double> switchRatios;
    for (size_t i = 0; i < pathSwitches.size() && i < floorSwitches.size(); ++i)
      if (pathSwitches[i] > 0 && floorSwitches[i] > 0) switchRatios.push_back(pathSwitches[i] / floorSwitches[i]);
    bench_compare::row(std::string("audio stream switches/min, ") + format.name, "ffmpeg -f null, whole process",
                       bench_compare::spreadOf(switchRatios), Goal::atMost(kSwitchesGoal), pairs.loadBefore,
                       pairs.loadAfter);
    bench_compare::sides(std::string("CPU seconds per minute of audio, ") + format.name, pairs, "s");
    auto text = [](const std::vector<double>& v, const char* number = "%.2f") {
      return bench_compare::spreadText(bench_compare::spreadOf(v), number);
    };
    std::printf("  %s: blocks per packet %s (ours %s); context switches per minute: stream %s, ffmpeg %s\n",
                format.name, text(blocks).c_str(), text(ours).c_str(), text(pathSwitches, "%.0f").c_str(),
                text(floorSwitches, "%.0f").c_str());
  }
  platform::AudioOutput::install(nullptr);
}

// ZELK_BENCH_ALLOC_STACKS=1: who asks for the blocks, on both sides.
void printWhoAllocates() {
  bench_alloc::recordStacks(4096, 32);
  streamTenMinutes();
  std::printf("heap blocks of the stream, by call stack:\n");
  bench_alloc::printStacks(stdout);
  bench_alloc::recordStacks(4096, 1, true);  // ours are few: every one of them
  streamTenMinutes();
  std::printf("heap blocks of the stream that our code asks for, by call stack:\n");
  bench_alloc::printStacks(stdout);
  decodeTenMinutes();
  std::printf("heap blocks of the bare decode, by call stack:\n");
  bench_alloc::printStacks(stdout);
  bench_alloc::recordStacks(0);
}

void compareWithBareDecode() {
  platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
  if (std::getenv("ZELK_BENCH_ALLOC_STACKS")) printWhoAllocates();
  std::vector<double> pathBlocks, pathOurs, pathOurBlocks, pathLibav, floorBlocks, floorOurs, floorLibav, pathSwitches,
      floorSwitches;
  // Nine pairs: on a shared machine five leave the median to one pair.
  auto pairs = bench_compare::interleaved(
      9,
      [&] {
        Run r = streamTenMinutes();
        pathBlocks.push_back(r.blocksPerPacket);
        pathOurs.push_back(r.blocksPerPacket - r.libavBlocksPerPacket);
        pathLibav.push_back(r.libavBlocksPerPacket);
        pathOurBlocks.push_back(r.ourBlocks);
        pathSwitches.push_back(r.switchesPerMinute);
        return r.cpuPerMinute;
      },
      [&] {
        Run r = decodeTenMinutes();
        floorBlocks.push_back(r.blocksPerPacket);
        floorOurs.push_back(r.blocksPerPacket - r.libavBlocksPerPacket);
        floorLibav.push_back(r.libavBlocksPerPacket);
        floorSwitches.push_back(r.switchesPerMinute);
        return r.cpuPerMinute;
      });
  platform::AudioOutput::install(nullptr);
  using bench_compare::Goal;
  bench_compare::row("audio stream CPU/min", "bare libav decode in process", pairs, Goal::atMost(1.3));
  bench_compare::row("audio stream blocks/packet", "none (absolute)", bench_compare::spreadOf(pathBlocks),
                     Goal::atMost(0), pairs.loadBefore, pairs.loadAfter);
  bench_compare::row("  of them our code's", "none (absolute)", bench_compare::spreadOf(pathOurs), Goal::atMost(0),
                     pairs.loadBefore, pairs.loadAfter);
  bench_compare::row("  of them libav*'s", "none (absolute)", bench_compare::spreadOf(pathLibav), Goal::atMost(0),
                     pairs.loadBefore, pairs.loadAfter);
  bench_compare::sides("CPU seconds per minute of audio", pairs, "s");
  auto text = [](const std::vector<double>& v) { return bench_compare::spreadText(bench_compare::spreadOf(v)); };
  std::printf("  blocks per packet: stream %s (ours %s, libav* %s), bare decode %s (ours %s, libav* %s)\n",
              text(pathBlocks).c_str(), text(pathOurs).c_str(), text(pathLibav).c_str(), text(floorBlocks).c_str(),
              text(floorOurs).c_str(), text(floorLibav).c_str());
  std::printf("  our code's blocks in the eight steady minutes of a stream of ten: %s\n",
              bench_compare::spreadText(bench_compare::spreadOf(pathOurBlocks), "%.0f").c_str());
  std::printf("  context switches per minute of audio: stream %s, bare decode %s\n",
              bench_compare::spreadText(bench_compare::spreadOf(pathSwitches), "%.0f").c_str(),
              bench_compare::spreadText(bench_compare::spreadOf(floorSwitches), "%.0f").c_str());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench_alloc::splitBy({"libavcodec", "libavutil", "libavformat", "libswresample"});
  fixture();  // its server is forked while the process has one thread
  if (showThreadSwitches()) {
    // Only who switches: ten minutes of each format, once.
    platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::unpaced));
    for (auto [name, route, framesPerPacket] : {std::tuple{"MP3", "/ten.mp3", 1152.0}, {"AAC m4a", "/ten.m4a", 1024.0}}) {
      std::printf("%s:\n", name);
      const Run r = streamTenMinutes(route, framesPerPacket);
      std::printf("  whole run: %.0f context switches and %.3f CPU seconds per minute of audio, %.2f blocks per packet\n",
                  r.switchesPerMinute, r.cpuPerMinute, r.blocksPerPacket);
    }
    // And as a person hears it: twenty seconds of the m4a in real time,
    // from ten seconds in.
    platform::AudioOutput::install(platform::AudioOutput::makeNull(platform::AudioOutput::Pace::realTime));
    {
      auto streamer = JXAudioStreamer::initWithURL(fixture().url("/ten.m4a"));
      auto& loop = platform::RunLoop::main();
      streamer->start();
      loop.runUntil([&] { return streamer->isPlaying() && streamer->progress() >= 10; }, platform::Seconds(60));
      const double from = streamer->progress();
      const auto before = threadSwitchesNow();
      loop.runUntil([&] { return streamer->progress() >= from + 20; }, platform::Seconds(60), platform::Seconds(0.25));
      std::printf("AAC m4a in real time:\n");
      printThreadSwitches(before, threadSwitchesNow(), streamer->progress() - from);
      streamer->stop();
      loop.runUntil([&] { return streamer->isIdle(); }, platform::Seconds(10));
    }
    platform::AudioOutput::install(nullptr);
    fixture().removeFiles();
    benchmark::Shutdown();
    return 0;
  }
  benchmark::RunSpecifiedBenchmarks();
  compareWithBareDecode();
  compareWithFFmpeg();
  fixture().removeFiles();
  benchmark::Shutdown();
  return 0;
}
