/*
 * Keeps one process-wide set of factories, allocated on first use and never deleted; installing
 * replaces the whole set.
 */
#include "ui/kit/JXFramePieces.h"

#include <utility>

namespace {

JXFramePieces& framePieces() {
  static auto* pieces = new JXFramePieces();
  return *pieces;
}

}  // namespace

void JXFramePieces::install(JXFramePieces pieces) { framePieces() = std::move(pieces); }
const JXFramePieces& JXFramePieces::installed() { return framePieces(); }
