#include "conversion/digested_input.h"

namespace scoreconv {

size_t DigestedInput::Read(char* buffer, size_t size) {
  const size_t got = file_->Read(buffer, size);
  digest_.Add(std::string_view(buffer, got));
  return got;
}

void DigestedInput::Rewind() {
  file_->Rewind();
  digest_ = ContentDigest();
}

ContentDigest DigestedInput::ReadWhole() {
  // As large as the reader's reads: one call per 64 KiB, and nothing to
  // clear first.
  constexpr size_t kPiece = 64 * 1024;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kPiece);
  Rewind();
  while (Read(buffer.get(), kPiece) > 0) {
  }
  return digest_;
}

}  // namespace scoreconv
