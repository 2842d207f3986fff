// libFuzzer target for the score-file reader and the number text.
//
// The first input byte sets how many bytes each read() hands over (1 to
// 256), so that fields, quotes and CR LF pairs fall across buffer refills;
// the rest is the score file. Any input must either fail with a RunError or
// give records whose scores read back bit for bit from their number text,
// and whose backup lines read back as the same record.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "common/run_error.h"
#include "conversion/score_file.h"
#include "platform/memory/memory_file_system.h"

namespace scoreconv {
namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckRoundTrip(double score) {
  std::string text = NumberText(score);
  Check(text.size() >= 3 && text.back() == ' ');
  Check(text.front() == ' ' || text.front() == '-');
  text.pop_back();
  if (text.front() == ' ') text.erase(0, 1);
  double back = 0;
  Check(ParseNumberText(text, &back) == NumberParse::kOk);
  std::uint64_t a;
  std::uint64_t b;
  std::memcpy(&a, &score, sizeof a);
  std::memcpy(&b, &back, sizeof b);
  Check(score == 0 ? back == 0 : a == b);
}

// A backup line, read back, gives the record again, when the name is one
// the layout can hold unquoted.
void CheckBackupLine(const ScoreRecord& record) {
  const std::string& name = record.player_name;
  if (name.size() > kNameWidth || name.find(',') != std::string::npos ||
      (!name.empty() &&
       (name.front() == '"' || name.front() == ' ' || name.front() == '\t'))) {
    return;
  }
  ScoreRecord padded = record;
  Check(PadPlayerName(&padded.player_name));
  MemoryFileSystem files;
  {
    ScoreLineWriter writer(files);
    writer.Create("FUZZ.BKP");
    writer.WriteBackupLine(padded);
    writer.Close();
  }
  ScoreFieldReader reader(files);
  reader.Open("FUZZ.BKP");
  const ScoreRecord back = reader.ReadRecord();
  Check(reader.AtEnd());
  std::string trimmed = name;
  while (!trimmed.empty() &&
         (trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.pop_back();
  }
  Check(back.player_name == trimmed);
  Check(back.score == record.score || (back.score == 0 && record.score == 0));
}

}  // namespace
}  // namespace scoreconv

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace scoreconv;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1,
                               size - 1);
  MemoryFileSystem files;
  files.AddFile("FUZZ.SCO", bytes);
  files.chunk = static_cast<size_t>(data[0]) + 1;
  try {
    ScoreFieldReader reader(files);
    reader.Open("FUZZ.SCO");
    ScoreRecord record;
    while (!reader.AtEnd()) {
      reader.ReadRecord(&record);
      Check(record.player_name.find_first_of("\r\n\x1A") == std::string::npos);
      CheckRoundTrip(record.score);
      CheckBackupLine(record);
    }
  } catch (const RunError&) {
    // A refused file is a correct outcome.
  }
  double value = 0;
  if (ParseNumberText(bytes, &value) == NumberParse::kOk) CheckRoundTrip(value);
  return 0;
}
