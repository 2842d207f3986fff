#include "conversion/score_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "common/number_text.h"
#include "common/run_error.h"
#include "conversion/messages.h"
#include "platform/memory/memory_file_system.h"

namespace scoreconv {

void PrintTo(const ScoreRecord& record, std::ostream* out) {
  *out << "{\"" << record.player_name << "\", " << record.score << '}';
}

namespace {

using ::testing::HasSubstr;

// Reads and writes files in memory, named as the utility names them.
class ScoreFileTest : public ::testing::Test {
 protected:
  void WriteFile(const std::string& name, std::string_view bytes) {
    files_.AddFile(name, bytes);
  }
  std::string ReadFile(const std::string& name) {
    return files_.Contents(name).value_or("");
  }

  struct ReadResult {
    std::vector<ScoreRecord> records;
    std::string error;  // empty when every record was read
  };

  // Reads every record of a file holding `bytes`, the way the run does.
  ReadResult ReadAll(std::string_view bytes) {
    WriteFile("GAME.SCO", bytes);
    ReadResult result;
    ScoreFieldReader reader(files_);
    try {
      reader.Open("GAME.SCO");
      while (!reader.AtEnd()) result.records.push_back(reader.ReadRecord());
    } catch (const RunError& e) {
      result.error = e.what();
    }
    return result;
  }

  // The backup and converted files that the records of `bytes` make.
  std::pair<std::string, std::string> Convert(std::string_view bytes,
                                              std::string_view stamp) {
    WriteFile("GAME.SCO", bytes);
    ScoreFieldReader reader(files_);
    ScoreLineWriter backup(files_);
    ScoreLineWriter converted(files_);
    reader.Open("GAME.SCO");
    backup.Create("GAME.BKP");
    converted.Create("GAME.EXP");
    while (!reader.AtEnd()) {
      ScoreRecord record = reader.ReadRecord();
      EXPECT_TRUE(PadPlayerName(&record.player_name));
      backup.WriteBackupLine(record);
      converted.WriteConvertedLine(record, stamp);
    }
    backup.Close();
    converted.Close();
    return {ReadFile("GAME.BKP"), ReadFile("GAME.EXP")};
  }

  MemoryFileSystem files_;
};

std::string Padded(std::string name) {
  name.resize(kNameWidth, ' ');
  return name;
}

TEST_F(ScoreFileTest, WritesBothLayoutsByteForByte) {
  struct Case {
    const char* input;
    const char* stamp;
    std::string backup;
    std::string converted;
  };
  const std::string kThirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
  const Case kCases[] = {
      {"ANN,250\r\n", "1220", Padded("ANN") + ", 250 \r\n",
       Padded("ANN") + ", 250 ,1220\r\n"},
      {"ANN,250\r\n", "12-20-2026", Padded("ANN") + ", 250 \r\n",
       Padded("ANN") + ", 250 ,12-20-2026\r\n"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234,7\r\n", "1220", kThirty + ", 7 \r\n",
       kThirty + ", 7 ,1220\r\n"},
      {"ZERO,0\r\nMINUS,-5\r\n", "1220",
       Padded("ZERO") + ", 0 \r\n" + Padded("MINUS") + ",-5 \r\n",
       Padded("ZERO") + ", 0 ,1220\r\n" + Padded("MINUS") + ",-5 ,1220\r\n"},
      {"\"SMITH, JOHN\",100\r\n", "1220", Padded("SMITH, JOHN") + ", 100 \r\n",
       Padded("SMITH, JOHN") + ", 100 ,1220\r\n"},
      {"ANN\r\n250\r\nBOB\r\n300\r\n", "1220",
       Padded("ANN") + ", 250 \r\n" + Padded("BOB") + ", 300 \r\n",
       Padded("ANN") + ", 250 ,1220\r\n" + Padded("BOB") + ", 300 ,1220\r\n"},
      {"ANN,250,BOB,300\r\n", "1220",
       Padded("ANN") + ", 250 \r\n" + Padded("BOB") + ", 300 \r\n",
       Padded("ANN") + ", 250 ,1220\r\n" + Padded("BOB") + ", 300 ,1220\r\n"},
      {"ANN,250\r\nBOB,300", "1220",
       Padded("ANN") + ", 250 \r\n" + Padded("BOB") + ", 300 \r\n",
       Padded("ANN") + ", 250 ,1220\r\n" + Padded("BOB") + ", 300 ,1220\r\n"},
      {"", "1220", "", ""},
      {"HALF,.5\r\n", "1220", Padded("HALF") + ", 0.5 \r\n",
       Padded("HALF") + ", 0.5 ,1220\r\n"},
      // Too small for a double: the nearest, zero (of either sign) or the
      // smallest subnormal.
      {"TINY,-1e-400\r\nSUB,3e-324\r\n", "1220",
       Padded("TINY") + ", 0 \r\n" + Padded("SUB") + ", 5e-324 \r\n",
       Padded("TINY") + ", 0 ,1220\r\n" + Padded("SUB") + ", 5e-324 ,1220\r\n"},
      {"\x82l\xE8ve,1\r\n", "1220", Padded("\x82l\xE8ve") + ", 1 \r\n",
       Padded("\x82l\xE8ve") + ", 1 ,1220\r\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const auto [backup, converted] = Convert(c.input, c.stamp);
    EXPECT_EQ(backup, c.backup);
    EXPECT_EQ(converted, c.converted);
  }
}

TEST_F(ScoreFileTest, TheAnnExampleHasTheDocumentedLengths) {
  const auto [backup, short_stamp] = Convert("ANN,250\r\n", "1220");
  EXPECT_EQ(backup.size(), 36u + 2);
  EXPECT_EQ(short_stamp.size(), 41u + 2);
  EXPECT_EQ(Convert("ANN,250\r\n", "12-20-2026").second.size(), 47u + 2);
  EXPECT_EQ(backup.find(','), 30u);  // column 31
}

TEST_F(ScoreFileTest, ReadsFieldsTwoAtATime) {
  struct Case {
    std::string input;
    std::vector<ScoreRecord> records;
  };
  const Case kCases[] = {
      {"ANN,250\r\n", {{"ANN", 250}}},
      {"ANN,250", {{"ANN", 250}}},
      {"ANN,250\nBOB,300\n", {{"ANN", 250}, {"BOB", 300}}},
      {"ANN,250\rBOB,300\r", {{"ANN", 250}, {"BOB", 300}}},
      {"ANN\r\n250\r\n", {{"ANN", 250}}},
      {"ANN,\r\n\r\n250\r\n", {{"ANN", 250}}},
      {"ANN,250,BOB,300\r\n", {{"ANN", 250}, {"BOB", 300}}},
      {"  ANN  ,\t 250  \r\n", {{"ANN", 250}}},
      {"ANN B,1\r\n", {{"ANN B", 1}}},
      {"AN\"N,5\r\n", {{"AN\"N", 5}}},
      {"\"SMITH, JOHN\",100\r\n", {{"SMITH, JOHN", 100}}},
      {"\"ANN\"  ,5\r\n", {{"ANN", 5}}},
      {"\"ANN\"\r\n5\r\n", {{"ANN", 5}}},
      {"\"  ANN  \",5\r\n", {{"  ANN  ", 5}}},
      {"\"\",5\r\n", {{"", 5}}},
      {",5\r\n", {{"", 5}}},
      {"ANN,250 \r\n", {{"ANN", 250}}},
      {"ANN,250 BOB,300", {{"ANN", 250}, {"BOB", 300}}},
      {"ANN,+5\r\nBOB,-2.5D3\r\n", {{"ANN", 5}, {"BOB", -2500}}},
      // A Ctrl-Z ends the file when nothing but filler follows it.
      {"ANN,250\r\n\x1A", {{"ANN", 250}}},
      {"ANN,250\r\n\x1A \t\r\n\x1A\x1A\r\n", {{"ANN", 250}}},
      {"ANN,250\x1A", {{"ANN", 250}}},
      {"\x1A", {}},
      {"", {}},
      {std::string("N\0L,1\r\n", 7), {{std::string("N\0L", 3), 1}}},
  };
  for (const Case& c : kCases) {
    const ReadResult result = ReadAll(c.input);
    EXPECT_EQ(result.error, "") << c.input;
    EXPECT_EQ(result.records, c.records) << c.input;
  }
}

TEST_F(ScoreFileTest, PassesEveryByteOfANameThrough) {
  std::string name;
  for (int byte = 1; byte < 256; ++byte) {
    if (byte != ',' && byte != '\r' && byte != '\n' && byte != 26 &&
        byte != ' ' && byte != '\t') {
      name += static_cast<char>(byte);
    }
  }
  name += std::string("\0", 1);
  const ReadResult result = ReadAll("X" + name + ",1\r\n");
  ASSERT_EQ(result.error, "");
  ASSERT_EQ(result.records.size(), 1u);
  EXPECT_EQ(result.records[0].player_name, "X" + name);
}

TEST_F(ScoreFileTest, RefusesBrokenRecordsNamingTheirLine) {
  struct Case {
    const char* input;
    size_t records_before;
    const char* error;
  };
  const Case kCases[] = {
      {"ANN,250\r\n\r\n", 1,
       "GAME.SCO line 2: the file ends where a player name should be"},
      {"ANN,250\r\n  \r\n\r\n", 1,
       "GAME.SCO line 2: the file ends where a player name should be"},
      {"ANN", 0,
       "GAME.SCO line 1: the file ends after the player name \"ANN\" with no "
       "score"},
      {"A,1\r\nB,2\r\nBOB,\r\n", 2,
       "GAME.SCO line 3: the file ends after the player name \"BOB\" with no "
       "score"},
      {"A,1\r\nB,2\r\nC,abc\r\n", 2,
       "GAME.SCO line 3: score \"abc\" is not a number"},
      {"A\r\n1\r\nB\r\n\r\nx\r\n", 1,
       "GAME.SCO line 3: score \"x\" is not a number"},
      {"A,1\rB,12abc\r", 1, "GAME.SCO line 2: score \"12abc\" is not a number"},
      {"A,1\nB,inf\n", 1, "GAME.SCO line 2: score \"inf\" is not a number"},
      {"ANN,1e999\r\n", 0, "GAME.SCO line 1: score \"1e999\" is out of range"},
      {"ANN,,5\r\n", 0,
       "GAME.SCO line 1: the score of the player \"ANN\" is missing"},
      {"\"ANN,5", 0,
       "GAME.SCO line 1: the file ends inside the quoted player name "
       "\"ANN,5\""},
      {"\"ANN,5\r\nBOB,3\r\n", 0,
       "GAME.SCO line 1: the quoted player name \"ANN,5\" has no closing "
       "quote on its line"},
      {"\"ANN\"x,5\r\n", 0,
       "GAME.SCO line 1: unexpected \"x\" after the quoted player name "
       "\"ANN\""},
      {"ESC\x1B[2J,oops\x07\r\n", 0,
       "GAME.SCO line 1: score \"oops\\x07\" is not a number"},
      // Records a game saved after a DOS editor's Ctrl-Z are not dropped:
      // the line of the text after it is named.
      {"ANN,250\r\nBOB,-5\r\n\x1A"
       "CARL,777\r\n",
       2,
       "GAME.SCO line 3: a Ctrl-Z byte, which ends a file written on DOS, "
       "stands before more text, \"CARL,777\"; remove the Ctrl-Z, or the "
       "text if it is not the game's"},
      {"ANN,250\r\n\x1A\r\n\r\n  garbage,,,\r\n", 1,
       "GAME.SCO line 4: a Ctrl-Z byte, which ends a file written on DOS, "
       "stands before more text, \"garbage,,,\"; remove the Ctrl-Z, or the "
       "text if it is not the game's"},
      {"ANN,250\x1A"
       "BOB,300\r\n",
       0,
       "GAME.SCO line 1: a Ctrl-Z byte, which ends a file written on DOS, "
       "stands before more text, \"BOB,300\"; remove the Ctrl-Z, or the "
       "text if it is not the game's"},
  };
  for (const Case& c : kCases) {
    const ReadResult result = ReadAll(c.input);
    EXPECT_EQ(result.error, c.error) << c.input;
    EXPECT_EQ(result.records.size(), c.records_before) << c.input;
  }
}

TEST_F(ScoreFileTest, EmptyLinesAfterTheLastRecordAreUnreadInput) {
  WriteFile("GAME.SCO", "ANN,250\r\n\r\n");
  ScoreFieldReader reader(files_);
  reader.Open("GAME.SCO");
  ASSERT_FALSE(reader.AtEnd());
  reader.ReadRecord();
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_THROW(reader.ReadRecord(), RunError);
}

// A score as a field of a score file: its number text without the sign
// position's space.
std::string ScoreField(double score) {
  std::string text = NumberText(score);
  if (text.front() == ' ') text.erase(0, 1);
  return text;
}

// Records with every kind of separator and blank, many times over, so that
// fields, quotes and CR LF pairs fall across the reader's buffer boundaries.
TEST_F(ScoreFileTest, ReadsALargeFileAcrossItsBufferBoundaries) {
  std::mt19937 random(7);
  const char* const kSeparators[] = {",",  "\r\n", "\n",
                                     "\r", " ,  ", "\r\n\r\n"};
  std::string bytes;
  std::vector<ScoreRecord> expected;
  int line = 1;
  for (int i = 0; i < 60'000; ++i) {
    ScoreRecord record;
    record.player_name = std::string(static_cast<size_t>(random() % 31),
                                     static_cast<char>('a' + i % 26));
    record.score =
        static_cast<double>(static_cast<int>(random() % 200001) - 100000) / 4;
    const bool quoted = random() % 4 == 0;
    if (quoted) {
      record.player_name.insert(0, random() % 3, ' ');
      bytes += "\"" + record.player_name + "\"";
    } else {
      bytes += std::string(random() % 3, ' ') + record.player_name;
      while (!record.player_name.empty() && record.player_name.back() == ' ') {
        record.player_name.pop_back();
      }
    }
    for (const std::string& field : {std::string(), ScoreField(record.score)}) {
      // Line ends before a field are skipped, so only a comma can end an
      // empty unquoted name.
      const bool only_comma =
          field.empty() && !quoted && record.player_name.empty();
      const char* separator = only_comma ? "," : kSeparators[random() % 6];
      bytes += field + separator;
      for (const char* c = separator; *c; ++c) {
        if (*c == '\n' || (*c == '\r' && c[1] != '\n')) ++line;
      }
    }
    expected.push_back(record);
  }
  bytes += "LAST,none\r\n";
  const ReadResult result = ReadAll(bytes);
  ASSERT_EQ(result.records.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(result.records[i], expected[i]) << "record " << i;
  }
  EXPECT_EQ(result.error, "GAME.SCO line " + std::to_string(line) +
                              ": score \"none\" is not a number");
}

// A file of more than 2^31 lines is no problem of the disk's: the line a
// message names is counted in 64 bits wherever it goes. (Reading that many
// lines takes seconds; the types say it.)
TEST(ScoreFieldReader, CountsLinesInSixtyFourBits) {
  static_assert(
      std::is_same_v<decltype(std::declval<ScoreFieldReader&>().record_line()),
                     std::int64_t>);
  EXPECT_EQ(messages::OnLine("G.SCO", std::int64_t{1} << 33, "x"),
            "G.SCO line 8589934592: x");
}

TEST_F(ScoreFileTest, AReadErrorNamesTheFileAndTheReason) {
  WriteFile("GAME.SCO", "A,1\r\n");
  files_.Fail(FileOperation::kRead, "GAME.SCO", "Input/output error");
  ScoreFieldReader reader(files_);
  reader.Open("GAME.SCO");
  try {
    reader.AtEnd();
    ADD_FAILURE() << "read error not reported";
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "GAME.SCO: cannot read: Input/output error");
  }
}

TEST(PadPlayerName, FillsToThirtyAndRefusesLonger) {
  std::string name = "ANN";
  EXPECT_TRUE(PadPlayerName(&name));
  EXPECT_EQ(name, "ANN" + std::string(27, ' '));
  std::string thirty(30, 'X');
  EXPECT_TRUE(PadPlayerName(&thirty));
  EXPECT_EQ(thirty, std::string(30, 'X'));
  std::string empty;
  EXPECT_TRUE(PadPlayerName(&empty));
  EXPECT_EQ(empty, std::string(30, ' '));
  std::string long_name(31, 'X');
  EXPECT_FALSE(PadPlayerName(&long_name));
  EXPECT_EQ(long_name, std::string(31, 'X'));
}

// ---------------------------------------------------------------------------
// Writing and its failures

ScoreRecord Record(const char* name, double score) {
  ScoreRecord record{name, score};
  PadPlayerName(&record.player_name);
  return record;
}

TEST_F(ScoreFileTest, AWriterDroppedWithoutCloseKeepsWhatItWrote) {
  {
    ScoreLineWriter writer(files_);
    writer.Create("GAME.BKP");
    writer.WriteBackupLine(Record("ANN", 1));
    writer.WriteBackupLine(Record("BOB", 2));
  }
  EXPECT_EQ(ReadFile("GAME.BKP"),
            Padded("ANN") + ", 1 \r\n" + Padded("BOB") + ", 2 \r\n");
}

// A write that fails after others leaves the file with the lines written
// before it, each one whole: what the run's message says the file holds.
TEST_F(ScoreFileTest, AFailedWriteLeavesTheLinesBeforeItWhole) {
  int writes = 0;
  files_.before_operation = [&](FileOperation operation,
                                const std::string& path) {
    if (operation == FileOperation::kWrite && ++writes == 2) {
      files_.Fail(FileOperation::kWrite, path, "Input/output error");
    }
  };
  std::string expected;
  std::string error;
  {
    ScoreLineWriter writer(files_);
    try {
      writer.Create("GAME.EXP");
      for (int i = 0; i < 60'000; ++i) {
        // Lines of several lengths, so that no write ends by chance on a
        // line's end.
        const ScoreRecord record = Record("ANN", i * 37 % 100'003 - 50);
        writer.WriteConvertedLine(record, "12-21-2026");
        expected += record.player_name + "," + NumberText(record.score) +
                    ",12-21-2026\r\n";
      }
      writer.Close();
    } catch (const RunError& e) {
      error = e.what();
    }
  }
  EXPECT_EQ(error, "GAME.EXP: cannot write: Input/output error");
  const std::string written = ReadFile("GAME.EXP");
  ASSERT_GE(written.size(), 2u) << "the first write did not go through";
  EXPECT_EQ(expected.compare(0, written.size(), written), 0);
  EXPECT_EQ(written.substr(written.size() - 2), "\r\n");
}

// Writes `lines` backup lines and closes; returns the error, if any.
std::string WriteLines(ScoreLineWriter* writer, int lines) {
  try {
    writer->Create("GAME.BKP");
    for (int i = 0; i < lines; ++i) writer->WriteBackupLine(Record("ANN", i));
    writer->Close();
  } catch (const RunError& e) {
    return e.what();
  }
  return "";
}

// Short writes, EINTR and a failing close() are the platform's to handle
// (see its own tests, the file-size limit among them); here, that a failure
// of either step reaches the caller with the file's name.
TEST_F(ScoreFileTest, EveryWriteStepIsChecked) {
  const struct {
    FileOperation operation;
    const char* reason;
    const char* error;
  } kCases[] = {
      {FileOperation::kWrite, "No space left on device",
       "GAME.BKP: cannot write: No space left on device"},
      {FileOperation::kFlush, "Input/output error",
       "GAME.BKP: cannot flush to disk: Input/output error"},
  };
  for (const auto& c : kCases) {
    files_.ClearFaults();
    files_.Fail(c.operation, "GAME.BKP", c.reason);
    ScoreLineWriter writer(files_);
    EXPECT_EQ(WriteLines(&writer, 3), c.error);
  }
}

// Input handed over a few bytes at a time crosses every refill boundary:
// each layout must read as it does whole.
// The reader's message for text after a Ctrl-Z, on `line`.
std::string TextAfterCtrlZ(int line, const std::string& text) {
  return "GAME.SCO line " + std::to_string(line) +
         ": a Ctrl-Z byte, which ends a file written on DOS, stands before "
         "more text, \"" +
         text + "\"; remove the Ctrl-Z, or the text if it is not the game's";
}

TEST(ScoreFieldReader, ReadsTheSameWhenTheInputArrivesInSmallPieces) {
  const std::string blanks(70 * 1024, ' ');
  // More than one 64 KiB buffer of records before the Ctrl-Z.
  std::string many;
  std::vector<ScoreRecord> many_records;
  for (int i = 0; i < 15'000; ++i) {
    many += "A,1\r\n";
    many_records.push_back({"A", 1});
  }
  const struct {
    std::string input;
    std::vector<ScoreRecord> records;
    std::string error;
  } kCases[] = {
      {"ANN,250\r\n\"SMITH, JOHN\",1200\r\nBOB\r\n-5\r\n",
       {{"ANN", 250}, {"SMITH, JOHN", 1200}, {"BOB", -5}},
       ""},
      // Ctrl-Z ends the input, also after a refill has happened, when
      // only filler follows it, however far; text far after it is found.
      {"ANN,1\r\n\x1A" + blanks, {{"ANN", 1}}, ""},
      {many + "\x1A" + blanks, many_records, ""},
      {"ANN,1\r\n\x1A" + blanks + "BOB,2\r\n",
       {{"ANN", 1}},
       "GAME.SCO line 2: a Ctrl-Z byte, which ends a file written on DOS, "
       "stands before more text, \"BOB,2\"; remove the Ctrl-Z, or the text "
       "if it is not the game's"},
      {"ANN,12345.5e1\r\n", {{"ANN", 123455}}, ""},
      // The file ends in a field that a refill moved: the end found as
      // there, not past it.
      {"N,9,0\xFA",
       {{"N", 9}},
       "GAME.SCO line 1: the file ends after the player name \"0\\xFA\" with "
       "no score"},
      // A score cut by a Ctrl-Z with text after it: the Ctrl-Z is said,
      // wherever a read ends.
      {"A,BAD\x1AX", {}, TextAfterCtrlZ(1, "X")},
      {"A,5\x1AX", {}, TextAfterCtrlZ(1, "X")},
      // The sample of that text is whole, though a read ends inside it
      // after a line end that comes before it.
      {"A,1\r\n\x1A\r\n" + std::string(65530 - 8, ' ') +
           "ABCDEFGHIJKLMNOPQRST\r\n",
       {{"A", 1}},
       TextAfterCtrlZ(3, "ABCDEFGHIJKLMNOPQRST")},
  };
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{4096}, size_t{65535}}) {
    for (const auto& c : kCases) {
      MemoryFileSystem files;
      files.AddFile("GAME.SCO", c.input);
      files.chunk = chunk;
      ScoreFieldReader reader(files);
      reader.Open("GAME.SCO");
      std::vector<ScoreRecord> records;
      std::string error;
      try {
        while (!reader.AtEnd()) records.push_back(reader.ReadRecord());
      } catch (const RunError& e) {
        error = e.what();
      }
      EXPECT_EQ(records, c.records) << "chunk " << chunk;
      EXPECT_EQ(error, c.error) << "chunk " << chunk;
    }
  }
}

// A read may end anywhere, inside a field, a quoted name or a CR LF pair:
// every input reads alike whatever the pieces the file is handed over in,
// whole, a byte at a time, or in pieces of a few bytes.
TEST(ScoreFieldReader, ReadsEveryShapeAlikeInWhateverPiecesItArrives) {
  struct Reading {
    std::vector<ScoreRecord> records;
    std::vector<std::int64_t> lines;
    std::string error;
  };
  const auto read = [](const std::string& input, size_t chunk) {
    MemoryFileSystem files;
    files.AddFile("GAME.SCO", input);
    files.chunk = chunk;
    ScoreFieldReader reader(files);
    reader.Open("GAME.SCO");
    Reading reading;
    try {
      while (!reader.AtEnd()) {
        reading.records.push_back(reader.ReadRecord());
        reading.lines.push_back(reader.record_line());
      }
    } catch (const RunError& e) {
      reading.error = e.what();
    }
    return reading;
  };
  const std::vector<std::string> kNames = {
      "A", "BOB SMITH", "\"SMITH, JOHN\"", "\"  ANN \"", "\"\"", "AN\"N",
      "ANN  ", "\"ANN\"  ", "\"A\tB\"", "\"AB", "\"AB\rC\"", "\"AB\r",
      std::string(30, 'X'), "\"" + std::string(30, 'Q') + "\"",
      std::string(31, 'Y'),
      // Blanks on either side of the
      // 32nd byte.
      std::string(29, 'X') + " \t  ", "\"" + std::string(29, 'Q') + "\"  \t ",
      std::string(33, 'Z') + "\t", "\"" + std::string(31, 'Q') + "\""};
  const std::vector<std::string> kScores = {"5",
                                            "-5",
                                            "0",
                                            "-0",
                                            "007",
                                            "12345678",
                                            "123456789",
                                            "123456789012345",
                                            "1234567890123456",
                                            "1.5",
                                            "2E3",
                                            "+5",
                                            "5 ",
                                            " 5",
                                            "5x",
                                            "-",
                                            "1,5",
                                            "\"5\""};
  const std::vector<std::string> kEnds = {"\r\n", "\n",   "\r", "\r\r\n",
                                          ",",    "\n\n", ""};
  const std::vector<std::string> kNoise = {" ",  "\t", ",",    "\"",
                                           "\r", "\n", ",\r\n"};
  std::mt19937 random(11);
  const auto pick = [&random](const std::vector<std::string>& from) {
    return from[random() % from.size()];
  };
  for (int trial = 0; trial < 400; ++trial) {
    std::string input;
    for (int line = 0; line < 30; ++line) {
      // Mostly lines of the common shapes, with near misses among them.
      const bool common = random() % 4 != 0;
      input += pick(kNames) + (common ? "," : pick({",", " ,", "\r\n"}));
      input += (common ? pick({"5", "250", "-42", "4938268"}) : pick(kScores));
      input += common ? pick({"\r\n", "\n"}) : pick(kEnds);
      if (random() % 20 == 0) input += pick(kNoise);
    }
    const Reading whole = read(input, 1 << 20);
    for (const size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
      const Reading pieces = read(input, chunk);
      ASSERT_EQ(pieces.error, whole.error) << input << " chunk " << chunk;
      ASSERT_EQ(pieces.records, whole.records) << input << " chunk " << chunk;
      ASSERT_EQ(pieces.lines, whole.lines) << input << " chunk " << chunk;
    }
  }
}

// A file converted before is recognised by its first line; the near misses
// are not.
TEST(ConvertedLineStamp, KnowsTheConvertedLayoutExactly) {
  const std::string name = Padded("ANN");
  const struct {
    std::string start;
    std::optional<std::string> stamp;
  } kCases[] = {
      {name + ", 250 ,12-20-2026\r\nBOB", "12-20-2026"},
      {name + ", 250 ,1220\r\n", "1220"},
      {name + ",-5 ,1220\n", "1220"},
      {name + ", 0.5 ,1220\r", "1220"},
      {Padded("SMITH, JOHN") + ", 1e+16 ,01-02-2027\r\n", "01-02-2027"},
      {std::string(29, 'A') + ", 250 ,1220\r\n", std::nullopt},
      {std::string(31, 'A') + ", 250 ,1220\r\n", std::nullopt},
      {name + ", 250 ,12-20-26\r\n", std::nullopt},
      {name + ", 250 ,2026-12-20\r\n", std::nullopt},
      {name + ", 250 ,122\r\n", std::nullopt},
      {name + ", 250 ,12205\r\n", std::nullopt},
      {name + ", 250 ,12a0\r\n", std::nullopt},
      {name + ", 250 ,1220", std::nullopt},       // no line end
      {name + ", 250 ,1220 \r\n", std::nullopt},  // a blank after the stamp
      {name + ", 250,1220\r\n", std::nullopt},    // no space after the number
      {name + ",250 ,1220\r\n", std::nullopt},    // no sign position
      {name + ", abc ,1220\r\n", std::nullopt},
      {name + ", 250 \r\n", std::nullopt},  // a backup line
      {"ANN,250\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ConvertedLineStamp(c.start), c.stamp) << c.start;
  }
}

}  // namespace
}  // namespace scoreconv
