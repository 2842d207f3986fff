#ifndef SCORECONV_CONVERSION_SCORE_FILE_H_
#define SCORECONV_CONVERSION_SCORE_FILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/byte_scan.h"
#include "platform/file_system.h"

namespace scoreconv {

// Width to which every player name is filled in both written layouts.
inline constexpr size_t kNameWidth = 30;

// One high-score entry as it moves through the utility.
struct ScoreRecord {
  std::string player_name;
  double score = 0;

  friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// Fills `name` with spaces to exactly kNameWidth characters. Returns false,
// leaving the name as it was, when it is already longer.
bool PadPlayerName(std::string* name);

// The records of a file in a layout this program writes (a backup): its
// lines that hold more than blanks (and Ctrl-Z bytes), the last one with or
// without its line end. Its records are its lines: a name in it may hold a
// comma.
std::int64_t CountRecordLines(InputFile& file);

// The date stamp of the line that `file_start` (the first bytes of a file)
// begins with, when that line has the converted layout exactly: a 30-byte
// name field without a line end, a comma in column 31, a number text (sign
// position, the number, one space), a comma, a stamp of four digits or
// MM-DD-YYYY, and a line end (CR LF, CR or LF). Otherwise nothing.
std::optional<std::string> ConvertedLineStamp(std::string_view file_start);

// Reads records from a score file in the old layout: fields separated by a
// comma or a line end (CR LF, CR or LF), taken two at a time, player name
// first, score second, wherever the line ends fall.
//
// A field starts after any blanks (space, tab) and line ends. A player name
// is either everything up to the next comma or line end, trailing blanks
// removed, or text in double quotes (which may hold commas but not a line
// end), optionally followed by blanks. A score is the text up to the next
// blank, comma or line end, in the grammar of ParseNumberText; blanks after
// it and then one comma or line end are consumed. A Ctrl-Z byte ends the
// input when nothing but blanks, line ends and more Ctrl-Z bytes follow it,
// as DOS editors leave them; text after it (records a game saved later)
// is a failure, on the line of the text. Bytes pass through unchanged.
//
// Every failure throws RunError naming the file and, for a bad record, the
// line on which the record starts.
class ScoreFieldReader {
 public:
  explicit ScoreFieldReader(FileSystem& files);
  ~ScoreFieldReader();
  ScoreFieldReader(const ScoreFieldReader&) = delete;
  ScoreFieldReader& operator=(const ScoreFieldReader&) = delete;

  // Opens an existing file for reading from its first byte. Fails when it
  // does not exist, cannot be read, or is not a regular file.
  void Open(const std::string& path);

  // Reads `file`, which stays the caller's and must outlive the reading,
  // naming it `path` in messages.
  void Attach(InputFile* file, const std::string& path);

  // Reads again from the first byte, from line 1.
  void Rewind();

  // True when no unread bytes remain. Blanks and empty lines are unread
  // bytes: after them AtEnd() is false and ReadRecord() fails.
  bool AtEnd();

  // Reads the next record into `record`, reusing its storage.
  void ReadRecord(ScoreRecord* record);
  ScoreRecord ReadRecord();
  // The same, with the name filled as PadPlayerName fills it; false, with
  // the name as read, when it is longer than kNameWidth.
  bool ReadPaddedRecord(ScoreRecord* record);

  // The line (from 1) on which the record last read started.
  std::int64_t record_line() const { return record_line_; }

  const std::string& path() const { return path_; }

  void Close();

 private:
  static constexpr int kEnd = -1;

  void Start();

  int Peek() {
    if (next_ == end_ && !Fill()) return kEnd;
    return static_cast<unsigned char>(buffer_[next_]);
  }
  bool Fill();
  // Looks at what follows a Ctrl-Z: `rest` of the buffer, then the rest of
  // the file.
  void LookPastCtrlZ(std::string_view rest);
  [[noreturn]] void FailTextAfterCtrlZ();
  // Moves the read position to the first of `Bytes` among the bytes read,
  // or to their end.
  template <char... Bytes>
  void SkipToAnyOf() {
    next_ += FindFirstOf<Bytes...>(buffer_.data() + next_, end_ - next_);
  }
  void SkipToScoreEnd() { SkipToAnyOf<',', '\r', '\n', ' ', '\t'>(); }
  void ConsumeLineEnd();
  // Consumes a comma or line end at the read position; false if none is.
  bool ConsumeDelimiter();
  void SkipBlanks();
  void SkipBlanksAndLineEnds();
  // Reads a record that is a line in one of its common shapes, NAME,SCORE
  // or "NAME",SCORE and a line end, within the next 64 bytes of the
  // buffer, as the general way would, its name filled to kNameWidth when
  // `padded` and it fits; false, with nothing read, for anything else.
  bool ReadPlainLine(ScoreRecord* record, bool padded);
  // Reads any record the general way.
  void ReadAnyRecord(ScoreRecord* record);
  void ReadPlayerName(std::string* name);
  void ReadQuotedName(std::string* name);
  void ReadUnquotedName(std::string* name);
  double ReadScore(const std::string& name);
  void AppendField(size_t from, std::string* field, std::string_view what);
  [[noreturn]] void Fail(std::string_view problem) const;

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<InputFile> owned_file_;
  InputFile* file_ = nullptr;
  std::vector<char> buffer_;
  size_t next_ = 0;  // first unread byte in buffer_
  size_t end_ = 0;   // end of the bytes read into buffer_
  bool input_ended_ = false;
  // Text found after a Ctrl-Z (a sample of it), and the line ends between
  // the two.
  std::optional<std::string> text_after_ctrl_z_;
  std::int64_t lines_before_text_ = 0;
  std::int64_t line_ = 1;  // line of the byte at next_
  std::int64_t record_line_ = 0;
  std::string score_text_;
};

// Writes the two record layouts, each line ended by CR LF:
//   backup line:     padded name "," number-text
//   converted line:  padded name "," number-text "," date-stamp
// The name is written as it is held, never quoted. Output is buffered; every
// write, the fsync and the close are checked, and a failure throws RunError
// with the file's name and the system's reason.
class ScoreLineWriter {
 public:
  explicit ScoreLineWriter(FileSystem& files);
  // Writes out whatever is buffered, as far as it goes, and closes the file:
  // a run that stops keeps what it had written.
  ~ScoreLineWriter();
  ScoreLineWriter(const ScoreLineWriter&) = delete;
  ScoreLineWriter& operator=(const ScoreLineWriter&) = delete;

  // Creates `path` afresh, as FileSystem::Create does.
  void Create(const std::string& path, const CreateOptions& options = {});

  void WriteBackupLine(const ScoreRecord& record);
  void WriteConvertedLine(const ScoreRecord& record,
                          std::string_view date_stamp);

  // Writes out the buffer, flushes the file to the disk and closes it.
  void Close();

  const std::string& path() const { return path_; }
  // Whom the file belongs to as it was created (OutputFile::Ownership);
  // only after Create().
  NewOwnership ownership() const { return file_->Ownership(); }

 private:
  // Room for `bytes` more after what is buffered, flushing it first when
  // the buffer would pass its size.
  char* Reserve(size_t bytes);
  // The record's name, a comma and its number text, at `at`.
  static char* PutRecordStart(const ScoreRecord& record, char* at);
  void Flush();
  void FlushQuietly();

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  bool failed_ = false;
  // Lines are laid out in place in buffer_, of which used_ bytes hold text.
  std::string buffer_;
  size_t used_ = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_SCORE_FILE_H_
