#ifndef SCORECONV_CONVERSION_DIGESTED_INPUT_H_
#define SCORECONV_CONVERSION_DIGESTED_INPUT_H_

#include <memory>

#include "common/content_digest.h"
#include "platform/file_system.h"

namespace scoreconv {

// An input file that keeps the digest of the bytes read from it since it
// was opened or last rewound: a pass that reads a file to its end has, in
// digest(), the digest of the whole file as that pass saw it.
class DigestedInput : public InputFile {
 public:
  explicit DigestedInput(std::unique_ptr<InputFile> file)
      : file_(std::move(file)) {}

  size_t Read(char* buffer, size_t size) override;
  void Rewind() override;
  const FileOwnership& ownership() const override { return file_->ownership(); }
  FileIdentity Identity() const override { return file_->Identity(); }

  const ContentDigest& digest() const { return digest_; }

  // Reads the file again from its first byte to its end: the digest of
  // what it holds now.
  ContentDigest ReadWhole();

 private:
  const std::unique_ptr<InputFile> file_;
  ContentDigest digest_;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_DIGESTED_INPUT_H_
