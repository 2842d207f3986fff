#ifndef SCORECONV_CONVERSION_SCORE_FILE_H_
#define SCORECONV_CONVERSION_SCORE_FILE_H_

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// A record as the reader and the writers hand it on: the name and the
// score's text are views of bytes that someone else holds (the reader's
// buffer, a padded name), valid as long as they do.
struct RecordView {
  std::string_view player_name;
  double score = 0;
  // The score's text as read, when it is the digits of its number text
  // (ParseNumberText's own digits); else "".
  std::string_view score_digits;
  // The name is printable ASCII throughout, which the screen shows as it
  // is; false where it may not be.
  bool plain_name = false;

  RecordView() = default;
  RecordView(std::string_view name, double value, std::string_view digits = {})
      : player_name(name), score(value), score_digits(digits) {}
  // A record kept is seen as it is.
  RecordView(const ScoreRecord& record)
      : player_name(record.player_name), score(record.score) {}
};

// Fills `name` with spaces to exactly kNameWidth characters. Returns false,
// leaving the name as it was, when it is already longer.
bool PadPlayerName(std::string* name);

// A name filled with spaces to kNameWidth characters, held in place: the
// form in which the run hands a name to the writers and the screen.
class PaddedName {
 public:
  // False, with nothing held, when `name` is longer than kNameWidth.
  bool Fill(std::string_view name);
  std::string_view view() const { return {text_, kNameWidth}; }

 private:
  char text_[kNameWidth];
};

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

// The number text of the record's score, written at `out` (room for
// kMaxNumberTextLength): from the digits as read where they are its own.
std::string_view NumberTextOf(const RecordView& record, char* out);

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
// The file is read in large pieces into a buffer of the reader's, and each
// record is read where it stands there: its name is handed on as a view of
// the buffer. Every failure throws RunError naming the file and, for a bad
// record, the line on which the record starts.
// What each byte is to a name: whether it ends one (unquoted, or quoted),
// and whether it is printable ASCII, which the screen shows as it is. A
// zero byte, which the reader keeps after its buffer's end, stops a scan
// of either.
enum NameByte : std::uint8_t {
  kEndsName = 1,
  kEndsQuotedName = 2,
  kNotPlain = 4,
};
inline constexpr std::array<std::uint8_t, 256> kNameBytes = [] {
  std::array<std::uint8_t, 256> classes = {};
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) classes[static_cast<size_t>(c)] = kNotPlain;
  }
  classes[','] |= kEndsName;
  classes['"'] |= kEndsQuotedName;
  for (const char c : {'\r', '\n', '\0'}) {
    classes[static_cast<unsigned char>(c)] |= kEndsName | kEndsQuotedName;
  }
  return classes;
}();

class ScoreFieldReader {
 public:
  // No real name or score comes near this; it only keeps a file without
  // any separator from growing one field without bound.
  static constexpr size_t kMaxFieldLength = 64 * 1024;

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
  // bytes: after them AtEnd() is false and Read() fails.
  bool AtEnd();

  // Reads the next record. Its name and its score's text are views of the
  // reader's buffer, valid until the reader is next called.
  RecordView Read();
  // The same, kept: the name copied into `record`, reusing its storage.
  void ReadRecord(ScoreRecord* record);
  ScoreRecord ReadRecord();

  // The line (from 1) on which the record last read started.
  std::int64_t record_line() const { return record_line_; }

  const std::string& path() const { return path_; }

  void Close();

 private:
  void Start();
  // Makes more of the file readable after end_: keeps what was read of the
  // record (name_, score_digits_) and the bytes from `*keep` (or from
  // next_) on, moving them to the front, and reads into the room after
  // them; each is moved with its bytes. False at the end of the input; at a
  // Ctrl-Z with text after it, the failure that is.
  bool Refill(const char** keep = nullptr);
  // Reads from the file into the room at `into`, and ends the input at a
  // Ctrl-Z among what it read.
  void ReadInto(char* into, size_t room);
  // Looks at what follows a Ctrl-Z: `rest` of the read, then the rest of
  // the file.
  void LookPastCtrlZ(std::string_view rest);
  [[noreturn]] void FailTextAfterCtrlZ();
  // The bytes from next_ on to the first of `ends`, or to the end of the
  // input, with next_ left there; past kMaxFieldLength, `field` is said to
  // be too long. Nearly always they end within the buffer.
  std::string_view Scan(const char* ends, std::string_view field) {
    const char* const start = next_;
    const char* const at = start + std::strcspn(start, ends);
    if (*at == '\0' || static_cast<size_t>(at - start) > kMaxFieldLength) {
      return ScanOn(start, at, ends, field);
    }
    next_ = at;
    return std::string_view(start, static_cast<size_t>(at - start));
  }
  // Scan() for a name, to the first byte of the class `ends` (kEndsName,
  // kEndsQuotedName), seeing as it goes whether the name is plain ASCII
  // (plain_name_). Nearly always the name ends within the buffer.
  std::string_view ScanName(std::uint8_t ends) {
    const char* at = next_;
    std::uint8_t seen = 0;
    // Where the name ends and what it holds, from one look at each byte.
    for (std::uint8_t byte;
         ((byte = kNameBytes[static_cast<unsigned char>(*at)]) & ends) == 0;
         ++at) {
      seen |= byte;
    }
    if (*at == '\0' || static_cast<size_t>(at - next_) > kMaxFieldLength) {
      return ScanNameOn(next_, at, ends, seen);
    }
    plain_name_ = (seen & kNotPlain) == 0;
    const std::string_view name(next_, static_cast<size_t>(at - next_));
    next_ = at;
    return name;
  }
  // ScanName() from `at`, where a zero byte or the end of the buffer
  // stopped it, for the name from `start` (whose bytes so far are `seen`).
  std::string_view ScanNameOn(const char* start, const char* at,
                              std::uint8_t ends, std::uint8_t seen);
  // Scan() from `at`, where a zero byte or the end of the buffer stopped
  // it, for the field from `start`.
  std::string_view ScanOn(const char* start, const char* at, const char* ends,
                          std::string_view field);
  void SkipBlanks();
  void SkipBlanksAndLineEnds();
  // The blanks and line ends before a field, of which there are nearly
  // always none: looked at here, skipped out of line.
  void SkipGap() {
    const char c = *next_;
    if (next_ == end_ || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      SkipBlanksAndLineEnds();
    }
  }
  // After a score: its blanks, and the comma or line end.
  void EndScore();
  // Consumes the line end at next_; CR LF counts as one.
  void ConsumeLineEnd();
  // Consumes a comma or a line end at next_; false when none is there.
  bool ConsumeDelimiter() {
    if (*next_ != ',') return ConsumeOtherDelimiter();
    ++next_;
    return true;
  }
  bool ConsumeOtherDelimiter();
  void ReadPlayerName();
  double ReadScore();
  // Moves `*text` to `to`, if it is not empty; past it.
  static char* MoveTo(char* to, std::string_view* text);
  [[noreturn]] void Fail(std::string_view problem) const;

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<InputFile> owned_file_;
  InputFile* file_ = nullptr;
  // The unread bytes are [next_, end_) of buffer_.
  const std::unique_ptr<char[]> buffer_;
  const char* next_ = nullptr;
  char* end_ = nullptr;  // kept a zero byte (kSentinel)
  // Of the record being read, once read: its name, its score's own digits.
  std::string_view name_;
  std::string_view score_digits_;
  bool plain_name_ = false;
  bool input_ended_ = false;
  // Text found after a Ctrl-Z (a sample of it), and the line ends between
  // the two.
  std::optional<std::string> text_after_ctrl_z_;
  std::int64_t lines_before_text_ = 0;
  std::int64_t line_ = 1;  // line of the byte at next_
  std::int64_t record_line_ = 0;
};

// Writes the two record layouts, each line ended by CR LF:
//   backup line:     padded name "," number-text
//   converted line:  padded name "," number-text "," date-stamp
// The name is written as it is held (the run fills it to kNameWidth), never
// quoted. Output is buffered, in a buffer that grows with what is written,
// up to a megabyte, so that a file of a few lines costs a few lines; every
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

  void WriteBackupLine(const RecordView& record);
  void WriteConvertedLine(const RecordView& record,
                          std::string_view date_stamp);
  // The same, with the score's number text made already (NumberTextOf), for
  // a caller that shows it too.
  void WriteConvertedLine(std::string_view name, std::string_view number_text,
                          std::string_view date_stamp);

  // Writes out the buffer, flushes the file to the disk and closes it.
  void Close();

  const std::string& path() const { return path_; }
  // Whom the file belongs to as it was created (OutputFile::Ownership);
  // only after Create().
  NewOwnership ownership() const { return file_->Ownership(); }

 private:
  // Room for `bytes` more after what is buffered: the buffer grows, or is
  // written out first once it has reached its largest size.
  char* Reserve(size_t bytes) {
    return used_ + bytes <= capacity_ ? buffer_.get() + used_ : MakeRoom(bytes);
  }
  char* MakeRoom(size_t bytes);
  // Puts the name at `at`; past it.
  static char* PutName(std::string_view name, char* at);
  void Flush();
  void FlushQuietly();

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<OutputFile> file_;
  bool failed_ = false;
  // Lines are laid out in place in buffer_, of which used_ bytes hold text.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace scoreconv

#endif  // SCORECONV_CONVERSION_SCORE_FILE_H_
