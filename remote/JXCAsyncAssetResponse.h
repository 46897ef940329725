// The answer body of one photo-library asset: the bytes of its stored file
// (its default representation), read piece by piece from the offset, so the
// whole asset is never in memory. Ranges set the offset first.
//
// Threads: one connection at a time; the offset is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/HTTPServer.h"
#include "platform/PhotoLibrary.h"

class JXCAsyncAssetResponse : public platform::HTTPStreamingResponse {
 public:
  // A null asset, or one whose file has gone, has length 0.
  explicit JXCAsyncAssetResponse(Ref<platform::PhotoAsset> asset);
  ~JXCAsyncAssetResponse() override;

  const Ref<platform::PhotoAsset>& asset() const { return asset_; }

  std::uint64_t contentLength() override { return length_; }
  std::uint64_t offset() override { return offset_.load(); }
  void setOffset(std::uint64_t offset) override { offset_.store(offset); }
  // Up to `length` bytes from the offset, which moves past them; empty data
  // (the offset unmoved) when the read fails.
  std::optional<platform::Bytes> readData(std::size_t length) override;
  bool isDone() override { return offset_.load() >= length_; }
  std::string description() const override;

 private:
  Ref<platform::PhotoAsset> asset_;
  Ref<platform::PhotoAssetRepresentation> representation_;
  std::uint64_t length_ = 0;
  std::atomic<std::uint64_t> offset_{0};
};
