/*
 * Runs one TLS connection to a receiver on its own io thread and reports to the caller on the main
 * queue. connect() starts the thread, which goes through TCP connect and handshake to a read loop
 * feeding the frame decoder; send() posts encoded frames to a queue that write() drains one at a
 * time. Results travel back through toMain(), which drops them once the connection is closed. A
 * failure goes through fail(), but the thread keeps running until close() or destruction joins it.
 */
#include "platform/cast/CastSocket.h"

#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>

#include <asio/connect.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/ssl.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "platform/Dispatch.h"

namespace platform::cast {

namespace {

Error ioError(const asio::error_code& ec, std::string_view context) {
  // System errors keep their errno value, an end of stream becomes ECONNRESET, and the rest, such
  // as TLS errors, become EIO with the library's text.
  if (ec.category() == asio::error::get_system_category()) return Error::posix(ec.value(), context);
  if (ec == asio::error::eof) return Error::posix(ECONNRESET, std::string(context) + ": closed by peer");
  return Error::withDescription(std::string(kPOSIXErrorDomain), EIO,
                                std::string(context) + ": " + ec.message());
}

}  // namespace

// Everything on the io thread but `open` and the start/stop calls, which
// the main thread makes.
struct CastSocket::Impl : std::enable_shared_from_this<CastSocket::Impl> {
  asio::io_context io;
  // Keeps io.run() from returning when no operation is pending; close() releases it.
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  asio::ssl::context ssl{asio::ssl::context::tls_client};
  std::unique_ptr<asio::ssl::stream<asio::ip::tcp::socket>> stream;
  asio::steady_timer timer{io};
  std::thread thread;
  Handlers handlers;  // read and cleared on the main thread only
  bool open = false;  // main thread
  std::uint64_t generation = 0;
  // io thread:
  FrameDecoder decoder;
  std::array<std::uint8_t, 16 * 1024> readBuffer{};
  // The front frame is the one being written, and stays here until its write finishes because asio
  // does not copy the buffer.
  std::deque<Bytes> writes;
  bool handshaken = false;
  bool ended = false;

  Impl() {
    ssl.set_verify_mode(asio::ssl::verify_none);  // self-signed receivers: pinned by the caller
    // Set before the stream is built, since a TLS stream takes its options from the context at
    // creation. TLS 1.2 is left as the lowest version.
    ssl.set_options(asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3 |
                    asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    stream = std::make_unique<asio::ssl::stream<asio::ip::tcp::socket>>(io, ssl);
  }

  // Hands work to the main queue for the current connection only.
  void toMain(std::function<void(Impl&)> work) {
    const std::uint64_t gen = generation;  // written before the io thread starts
    DispatchQueue::main().async([weak = weak_from_this(), gen, work = std::move(work)] {
      auto self = weak.lock();
      if (!self || !self->open || self->generation != gen) return;
      work(*self);
    });
  }

  void fail(const Error& error) {
    if (ended) return;
    // Set before the close so that handlers aborted by it return early. open changes later, on the
    // main thread; a send() in between can still return true, and its frame is dropped.
    ended = true;
    asio::error_code ignored;
    timer.cancel();
    stream->lowest_layer().close(ignored);
    toMain([error](Impl& self) {
      self.open = false;
      // Moved out first, because closed may call close(), which clears the handlers.
      auto closed = std::move(self.handlers.closed);
      self.handlers = {};
      if (closed) closed(error);
    });
  }

  void start(asio::ip::tcp::endpoint endpoint, Seconds timeout) {
    // One timer covers both the TCP connect and the handshake. Cancelling gives the wait an error
    // code; the handshaken test catches a wait that had already expired when cancelled.
    timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout));
    timer.async_wait([self = shared_from_this()](const asio::error_code& ec) {
      if (ec || self->handshaken) return;
      self->fail(Error::posix(ETIMEDOUT, "cast connect"));
    });
    stream->lowest_layer().async_connect(endpoint, [self = shared_from_this()](const asio::error_code& ec) {
      if (self->ended) return;
      if (ec) return self->fail(ioError(ec, "cast connect"));
      asio::error_code ignored;
      self->stream->lowest_layer().set_option(asio::ip::tcp::no_delay(true), ignored);
      self->stream->async_handshake(asio::ssl::stream_base::client,
                                    [self](const asio::error_code& hec) { self->handshook(hec); });
    });
  }

  void handshook(const asio::error_code& ec) {
    if (ended) return;
    if (ec) return fail(ioError(ec, "cast TLS handshake"));
    handshaken = true;
    timer.cancel();
    // i2d_X509 is called once to measure and once to write; the second call advances p, so a
    // separate pointer is used. Without a certificate der stays empty, and connected is still
    // called.
    Bytes der;
    if (X509* cert = SSL_get1_peer_certificate(stream->native_handle())) {
      const int n = i2d_X509(cert, nullptr);
      if (n > 0) {
        der.resize(static_cast<std::size_t>(n));
        unsigned char* p = der.data();
        i2d_X509(cert, &p);
      }
      X509_free(cert);
    }
    // Queued before the first read, so connected comes ahead of any message. The write() below
    // starts on frames queued during the handshake.
    toMain([der](Impl& self) {
      if (self.handlers.connected) self.handlers.connected(der);
    });
    read();
    write();
  }

  void read() {
    stream->async_read_some(asio::buffer(readBuffer),
                            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                              if (self->ended) return;
                              if (ec) return self->fail(ioError(ec, "cast read"));
                              self->decoder.append(self->readBuffer.data(), n);
                              CastMessage message;
                              Error error;
                              // One read can hold several frames or part of one, so the decoder is
                              // drained before reading again. Messages ahead of a bad frame are
                              // queued before the failure.
                              for (;;) {
                                const auto r = self->decoder.next(message, &error);
                                if (r == FrameDecoder::Result::needMore) break;
                                if (r == FrameDecoder::Result::error) return self->fail(error);
                                self->toMain([message](Impl& s) {
                                  if (s.handlers.message) s.handlers.message(message);
                                });
                              }
                              self->read();
                            });
  }

  void write() {
    if (!handshaken || ended || writes.empty()) return;
    asio::async_write(*stream, asio::buffer(writes.front()),
                      [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                        if (self->ended) return;
                        if (ec) return self->fail(ioError(ec, "cast write"));
                        self->writes.pop_front();
                        self->write();
                      });
  }
};

CastSocket::CastSocket() : impl_(std::make_shared<Impl>()) {}

Ref<CastSocket> CastSocket::create() { return makeRef<CastSocket>(); }

CastSocket::~CastSocket() { close(); }

void CastSocket::connect(const std::string& host, std::uint16_t port, Seconds timeout,
                         Handlers handlers) {
  if (impl_->generation > 0) {  // one connection per socket
    DispatchQueue::main().async([closed = std::move(handlers.closed)] {
      if (closed) closed(Error::posix(EISCONN, "cast connect: the socket was used before"));
    });
    return;
  }
  asio::error_code ec;
  // Only literal addresses parse; "localhost" fails with EINVAL. generation is still 0 then, so
  // connect() can be tried again.
  const auto address = asio::ip::make_address(host, ec);
  if (ec) {
    DispatchQueue::main().async([closed = std::move(handlers.closed), host] {
      if (closed) closed(Error::posix(EINVAL, "cast connect: not a numeric address: " + host));
    });
    return;
  }
  impl_->handlers = std::move(handlers);
  impl_->open = true;
  ++impl_->generation;
  auto impl = impl_;
  asio::post(impl->io, [impl, endpoint = asio::ip::tcp::endpoint(address, port), timeout] {
    impl->start(endpoint, timeout);
  });
  impl->thread = std::thread([impl] { impl->io.run(); });
}

bool CastSocket::send(const CastMessage& message) {
  if (!impl_->open) return false;
  // Encoded on the calling thread so that an oversized message is reported at once; true means
  // queued, not delivered.
  auto frame = encodeFrame(message);
  if (!frame) return false;
  asio::post(impl_->io, [impl = impl_, frame = std::move(*frame)]() mutable {
    if (impl->ended) return;
    impl->writes.push_back(std::move(frame));
    // With more than one entry, either a write is running or the handshake is pending, and its
    // completion goes on to drain the queue.
    if (impl->writes.size() == 1) impl->write();
  });
  return true;
}

void CastSocket::close() {
  auto impl = impl_;
  // Done before the join, so callbacks already on the main queue find the socket closed. A second
  // close, or one without a connection, has no thread to join and returns early.
  impl->open = false;
  impl->handlers = {};
  if (!impl->thread.joinable()) return;
  asio::post(impl->io, [impl] {
    impl->ended = true;
    asio::error_code ignored;
    impl->timer.cancel();
    impl->stream->lowest_layer().close(ignored);
    // No stop(): the aborted handlers still run, and drop what they hold.
    impl->work.reset();
  });
  impl->thread.join();
}

bool CastSocket::isOpen() const { return impl_->open; }

std::string certificateFingerprint(const Bytes& der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!EVP_Digest(der.data(), der.size(), digest, &n, EVP_sha256(), nullptr)) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  // Two digits per byte, high half first: 0xA7 gives a7, and the 32-byte digest gives 64
  // characters. A failed digest has already returned an empty string.
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 15]);
  }
  return out;
}

}  // namespace platform::cast
