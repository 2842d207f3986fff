#include "conversion/digested_input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/memory/memory_file_system.h"

namespace scoreconv {
namespace {

ContentDigest DigestOf(std::string_view bytes) {
  ContentDigest digest;
  digest.Add(bytes);
  return digest;
}

// What a pass read is what the file held; read again, what it holds now.
TEST(DigestedInput, DigestsWhatWasReadSinceTheStart) {
  const std::string bytes = "ANN,250\r\nBOB,300\r\nZOE,100\r\n";
  MemoryFileSystem memory;
  memory.AddFile("G.SCO", bytes);
  memory.chunk = 5;
  DigestedInput input(memory.OpenForReading("G.SCO"));
  char buffer[64];
  EXPECT_EQ(input.Read(buffer, 8), 5u);
  EXPECT_EQ(input.digest(), DigestOf(bytes.substr(0, 5)));
  // Rewound, it starts again.
  input.Rewind();
  EXPECT_EQ(input.digest(), ContentDigest());
  while (input.Read(buffer, sizeof buffer) > 0) {
  }
  EXPECT_EQ(input.digest(), DigestOf(bytes));

  memory.ChangeFile("G.SCO", "ANN,999\r\nBOB,300\r\nZOE,100\r\n");
  EXPECT_EQ(input.ReadWhole(), DigestOf("ANN,999\r\nBOB,300\r\nZOE,100\r\n"));
  EXPECT_EQ(input.digest(), input.ReadWhole());
}

}  // namespace
}  // namespace scoreconv
