/*
 * Serves an asset's stored file in successive pieces: the length is fixed at construction, and a
 * successful read moves the offset by the bytes returned, not by the bytes asked for.
 */
#include "remote/JXCAsyncAssetResponse.h"

#include <algorithm>

JXCAsyncAssetResponse::JXCAsyncAssetResponse(Ref<platform::PhotoAsset> asset) : asset_(std::move(asset)) {
  if (asset_) representation_ = asset_->defaultRepresentation();
  if (representation_) length_ = representation_->size();
}

JXCAsyncAssetResponse::~JXCAsyncAssetResponse() = default;

std::optional<platform::Bytes> JXCAsyncAssetResponse::readData(std::size_t length) {
  const std::uint64_t from = offset_.load();
  if (!representation_ || from >= length_) return platform::Bytes{};
  // Clamped in 64 bits before narrowing: with 10 bytes left and 4096 asked for, 10 are read.
  const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, length_ - from));
  auto bytes = representation_->getBytes(from, want);
  if (!bytes) return platform::Bytes{};
  offset_.store(from + bytes->size());
  return bytes;
}

std::string JXCAsyncAssetResponse::description() const {
  return "<JXCAsyncAssetResponse " + (asset_ ? asset_->url() : std::string("(no asset)")) + ">";
}
