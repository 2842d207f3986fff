#include "conversion/score_file.h"

#include <bit>
#include <cstring>

#include "common/number_text.h"
#include "common/run_error.h"
#include "conversion/messages.h"

namespace scoreconv {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
// The new files go out a megabyte at a time: the system takes such writes
// into its cache in large pieces, for a third less of its time than writes
// of 64 KiB.
constexpr size_t kWriteFlushSize = 1024 * 1024;
// No real name or score comes near this; it only keeps a file without any
// separator from growing one field without bound.
constexpr size_t kMaxFieldLength = 64 * 1024;
constexpr char kCtrlZ = 26;
// The longest line the reader takes the fast way: two windows of marks.
constexpr size_t kLineWindow = 2 * kMarkWindow;
static_assert(kLineWindow == 64);

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }
// What DOS editors leave around the end of a file's text: a line of it
// holds no record, and after a Ctrl-Z nothing else may follow.
bool IsFiller(int c) { return IsBlank(c) || IsLineEnd(c) || c == kCtrlZ; }

void TrimTrailingBlanks(std::string* text) {
  size_t keep = text->size();
  while (keep > 0 && IsBlank((*text)[keep - 1])) --keep;
  text->resize(keep);
}

}  // namespace

std::int64_t CountRecordLines(InputFile& file) {
  std::int64_t lines = 0;
  bool line_has_text = false;
  std::vector<char> buffer(kReadBufferSize);
  for (size_t got; (got = file.Read(buffer.data(), buffer.size())) > 0;) {
    for (size_t i = 0; i < got; ++i) {
      const char c = buffer[i];
      if (IsLineEnd(c)) {
        if (line_has_text) ++lines;
        line_has_text = false;
      } else if (!IsFiller(c)) {
        line_has_text = true;
      }
    }
  }
  return lines + (line_has_text ? 1 : 0);
}

bool PadPlayerName(std::string* name) {
  if (name->size() > kNameWidth) return false;
  name->resize(kNameWidth, ' ');
  return true;
}

namespace {

bool AllDigits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsStampShape(std::string_view stamp) {
  if (stamp.size() == 4) return AllDigits(stamp);
  return stamp.size() == 10 && stamp[2] == '-' && stamp[5] == '-' &&
         AllDigits(stamp.substr(0, 2)) && AllDigits(stamp.substr(3, 2)) &&
         AllDigits(stamp.substr(6, 4));
}

}  // namespace

std::optional<std::string> ConvertedLineStamp(std::string_view file_start) {
  const std::string_view line =
      file_start.substr(0, file_start.find_first_of("\r\n"));
  if (line.size() == file_start.size()) return std::nullopt;  // no line end
  if (line.size() < kNameWidth + 1 || line[kNameWidth] != ',') {
    return std::nullopt;
  }
  std::string_view rest = line.substr(kNameWidth + 1);
  if (rest.empty() || (rest[0] != ' ' && rest[0] != '-')) return std::nullopt;
  rest.remove_prefix(1);
  const size_t number_end = rest.find(' ');
  if (number_end == std::string_view::npos || number_end == 0) {
    return std::nullopt;
  }
  const std::string_view number = rest.substr(0, number_end);
  double value = 0;
  if (number[0] == '+' || number[0] == '-' ||
      ParseNumberText(number, &value) != NumberParse::kOk) {
    return std::nullopt;
  }
  rest.remove_prefix(number_end + 1);
  if (rest.empty() || rest[0] != ',' || !IsStampShape(rest.substr(1))) {
    return std::nullopt;
  }
  return std::string(rest.substr(1));
}

// ---------------------------------------------------------------------------
// ScoreFieldReader

ScoreFieldReader::ScoreFieldReader(FileSystem& files) : files_(files) {}

ScoreFieldReader::~ScoreFieldReader() { Close(); }

void ScoreFieldReader::Open(const std::string& path) {
  Close();
  owned_file_ = files_.OpenForReading(path);
  path_ = path;
  file_ = owned_file_.get();
  Start();
}

void ScoreFieldReader::Attach(InputFile* file, const std::string& path) {
  Close();
  path_ = path;
  file_ = file;
  Start();
}

void ScoreFieldReader::Rewind() {
  if (file_ == nullptr) return;
  file_->Rewind();
  Start();
}

void ScoreFieldReader::Start() {
  buffer_.resize(kReadBufferSize);
  next_ = end_ = 0;
  input_ended_ = false;
  text_after_ctrl_z_.reset();
  lines_before_text_ = 0;
  line_ = 1;
  record_line_ = 0;
}

void ScoreFieldReader::Close() {
  file_ = nullptr;
  owned_file_.reset();
}

bool ScoreFieldReader::Fill() {
  // The reader has come to a Ctrl-Z that does not end the file.
  if (text_after_ctrl_z_) FailTextAfterCtrlZ();
  if (input_ended_ || !file_) return false;
  const size_t got = file_->Read(buffer_.data(), buffer_.size());
  next_ = 0;
  end_ = got;
  if (got == 0) {
    input_ended_ = true;
    return false;
  }
  // Files edited on DOS often end with Ctrl-Z; it ends the scores when
  // nothing but filler follows it.
  if (const void* stop = std::memchr(buffer_.data(), kCtrlZ, end_)) {
    const auto at =
        static_cast<size_t>(static_cast<const char*>(stop) - buffer_.data());
    LookPastCtrlZ(std::string_view(buffer_.data() + at + 1, end_ - at - 1));
    end_ = at;
    input_ended_ = true;
    if (next_ == end_ && text_after_ctrl_z_) FailTextAfterCtrlZ();
  }
  return next_ < end_;
}

void ScoreFieldReader::LookPastCtrlZ(std::string_view rest) {
  // Line ends are counted as the reader counts them: CR LF is one.
  std::int64_t lines = 0;
  bool after_cr = false;
  // Text after the Ctrl-Z (a game that saved after a DOS editor: records
  // the Ctrl-Z would hide), to the end of its line or as much of it as a
  // message shows.
  constexpr size_t kSample = 41;
  std::optional<std::string> text;
  bool text_ended = false;  // its line ended within what was looked at
  std::vector<char> more;
  for (;;) {
    for (const char c : rest) {
      if (text) {
        text_ended = IsLineEnd(c);
        if (text_ended || text->size() == kSample) break;
        *text += c;
      } else if (c == '\n') {
        if (!after_cr) ++lines;
        after_cr = false;
      } else if (c == '\r') {
        ++lines;
        after_cr = true;
      } else if (!IsFiller(c)) {
        text = std::string(1, c);
      } else {
        after_cr = false;
      }
    }
    // A text that goes on past what was read goes on in the next read.
    if (text && (text_ended || text->size() == kSample)) break;
    // On to the end of the file, past what the buffer holds.
    more.resize(kReadBufferSize);
    const size_t got = file_->Read(more.data(), more.size());
    if (got == 0) break;
    rest = std::string_view(more.data(), got);
  }
  text_after_ctrl_z_ = std::move(text);
  lines_before_text_ = lines;
}

void ScoreFieldReader::FailTextAfterCtrlZ() {
  record_line_ = line_ + lines_before_text_;
  Fail(messages::TextAfterCtrlZ(*text_after_ctrl_z_));
}

bool ScoreFieldReader::AtEnd() { return Peek() == kEnd; }

// Consumes the line end at next_; CR LF counts as one.
void ScoreFieldReader::ConsumeLineEnd() {
  const char first = buffer_[next_++];
  ++line_;
  if (first == '\r' && Peek() == '\n') ++next_;
}

bool ScoreFieldReader::ConsumeDelimiter() {
  const int c = Peek();
  if (c == ',') {
    ++next_;
    return true;
  }
  if (IsLineEnd(c)) {
    ConsumeLineEnd();
    return true;
  }
  return false;
}

void ScoreFieldReader::SkipBlanks() {
  while (IsBlank(Peek())) ++next_;
}

void ScoreFieldReader::SkipBlanksAndLineEnds() {
  for (int c = Peek(); IsBlank(c) || IsLineEnd(c); c = Peek()) {
    if (IsBlank(c)) {
      ++next_;
    } else {
      ConsumeLineEnd();
    }
  }
}

void ScoreFieldReader::AppendField(size_t from, std::string* field,
                                   std::string_view what) {
  const size_t length = next_ - from;
  if (field->size() + length > kMaxFieldLength) {
    Fail(messages::FieldTooLong(what, kMaxFieldLength));
  }
  field->append(buffer_.data() + from, length);
}

void ScoreFieldReader::Fail(std::string_view problem) const {
  throw RunError(messages::OnLine(path_, record_line_, problem), kExitFailure,
                 FailureKind::kBadRecord);
}

ScoreRecord ScoreFieldReader::ReadRecord() {
  ScoreRecord record;
  ReadRecord(&record);
  return record;
}

namespace {

// The index of the lowest set bit of `marks` at or above `from`, or 64.
int NextMark(std::uint64_t marks, int from) {
  const std::uint64_t above = from >= 64 ? 0 : marks >> from;
  return above == 0 ? 64 : from + std::countr_zero(above);
}

bool Marked(std::uint64_t marks, int at) {
  return at < 64 && ((marks >> at) & 1) != 0;
}

}  // namespace

bool ScoreFieldReader::ReadPlainLine(ScoreRecord* record, bool padded) {
  // The line, read as the general way reads it, from masks of where the
  // bytes that matter stand in the next kLineWindow bytes; more must follow
  // them, so that the window and the score's words hold read bytes only.
  if (end_ - next_ < kLineWindow + kNumberReadAhead) return false;
  const char* const start = buffer_.data() + next_;
  std::uint64_t quotes = MarksOf<'"'>(start);
  std::uint64_t commas = MarksOf<','>(start);
  std::uint64_t line_ends = MarksOf<'\r', '\n'>(start);
  std::uint64_t blanks = MarksOf<' ', '\t'>(start);
  // A line that ends in the first half, as nearly every one does, is all
  // there; the marks past its end are never asked for.
  if (line_ends == 0) {
    const char* const half = start + kMarkWindow;
    quotes |= MarksOf<'"'>(half) << kMarkWindow;
    commas |= MarksOf<','>(half) << kMarkWindow;
    line_ends |= MarksOf<'\r', '\n'>(half) << kMarkWindow;
    blanks |= MarksOf<' ', '\t'>(half) << kMarkWindow;
  }
  int name_start = 0;
  int name_end = 0;
  int delimiter = 0;  // the comma after the name
  if ((quotes & 1) != 0) {
    // "NAME", blanks, a comma: the name is what the quotes hold.
    const int closing = NextMark(quotes | line_ends, 1);
    if (!Marked(quotes, closing)) return false;
    name_start = 1;
    name_end = closing;
    delimiter = NextMark(~blanks, closing + 1);
  } else {
    // NAME, a comma: the name without its trailing blanks, and not blank
    // or empty at its start (where the general way skips more).
    if (((commas | line_ends | blanks) & 1) != 0) return false;
    delimiter = NextMark(commas | line_ends, 0);
    const std::uint64_t before = delimiter >= 64
                                     ? ~std::uint64_t{0}
                                     : (std::uint64_t{1} << delimiter) - 1;
    name_end = 64 - std::countl_zero(~blanks & before);
  }
  if (!Marked(commas, delimiter)) return false;
  // SCORE, then a line end (CR LF or LF): no blanks around it.
  const int score = delimiter + 1;
  const int score_end = NextMark(commas | line_ends | blanks, score);
  if (score_end == score || !Marked(line_ends, score_end)) return false;
  int after = 0;  // past the line end
  if (start[score_end] == '\n') {
    after = score_end + 1;
  } else if (start[score_end + 1] == '\n') {
    after = score_end + 2;
  } else {
    return false;  // a CR alone: a line end the general way counts
  }
  double value = 0;
  if (ParseNumberTextInBuffer(
          std::string_view(start + score,
                           static_cast<size_t>(score_end - score)),
          &value) != NumberParse::kOk) {
    return false;  // the general way says what is wrong
  }
  const auto length = static_cast<size_t>(name_end - name_start);
  if (padded && length <= kNameWidth) {
    // Nearly always of that size already: the resize is skipped, not only
    // a no-op.
    if (record->player_name.size() != kNameWidth) {
      record->player_name.resize(kNameWidth);
    }
    CopyPadded<kNameWidth>(record->player_name.data(), start + name_start,
                           length);
  } else {
    // resize and copy: cheaper than assign() for a string this short.
    record->player_name.resize(length);
    CopyShort(record->player_name.data(), start + name_start, length);
  }
  record->score = value;
  record_line_ = line_;
  ++line_;
  next_ += static_cast<size_t>(after);
  return true;
}

void ScoreFieldReader::ReadRecord(ScoreRecord* record) {
  // Nearly every record is a line of the common shape.
  if (!ReadPlainLine(record, false)) ReadAnyRecord(record);
}

bool ScoreFieldReader::ReadPaddedRecord(ScoreRecord* record) {
  if (ReadPlainLine(record, true)) {
    return record->player_name.size() == kNameWidth;
  }
  ReadAnyRecord(record);
  return PadPlayerName(&record->player_name);
}

void ScoreFieldReader::ReadAnyRecord(ScoreRecord* record) {
  record_line_ = line_;
  SkipBlanksAndLineEnds();
  if (Peek() == kEnd) Fail(messages::EndsBeforeAName());
  record_line_ = line_;
  ReadPlayerName(&record->player_name);
  record->score = ReadScore(record->player_name);
}

void ScoreFieldReader::ReadPlayerName(std::string* name) {
  name->clear();
  if (Peek() == '"') {
    ++next_;
    ReadQuotedName(name);
  } else {
    ReadUnquotedName(name);
  }
}

void ScoreFieldReader::ReadUnquotedName(std::string* name) {
  while (next_ < end_ || Fill()) {
    const size_t from = next_;
    SkipToAnyOf<',', '\r', '\n'>();
    AppendField(from, name, messages::kPlayerNameField);
    if (next_ < end_) {
      ConsumeDelimiter();
      break;
    }
  }
  TrimTrailingBlanks(name);
}

void ScoreFieldReader::ReadQuotedName(std::string* name) {
  for (;;) {
    if (next_ == end_ && !Fill()) {
      Fail(messages::EndsInsideAQuotedName(*name));
    }
    const size_t from = next_;
    SkipToAnyOf<'"', '\r', '\n'>();
    AppendField(from, name, messages::kPlayerNameField);
    if (next_ < end_) {
      // A line break inside a name would break the line it is written to.
      if (buffer_[next_] != '"') {
        Fail(messages::NoClosingQuote(*name));
      }
      ++next_;
      break;
    }
  }
  SkipBlanks();
  if (!ConsumeDelimiter() && Peek() != kEnd) {
    Fail(
        messages::UnexpectedAfterAQuotedName(static_cast<char>(Peek()), *name));
  }
}

double ScoreFieldReader::ReadScore(const std::string& name) {
  SkipBlanksAndLineEnds();
  if (Peek() == kEnd) {
    Fail(messages::EndsBeforeTheScore(name));
  }
  // The score is read where it stands in the buffer; it is copied only when
  // it runs on past the buffer's end.
  const size_t from = next_;
  SkipToScoreEnd();
  std::string_view text(buffer_.data() + from, next_ - from);
  // A score that runs into a Ctrl-Z with text after it is cut by it, and
  // the Ctrl-Z is what is wrong, wherever the reads happened to end.
  if (next_ == end_ && text_after_ctrl_z_) FailTextAfterCtrlZ();
  if (next_ == end_ && !input_ended_) {
    score_text_.assign(text);
    while (next_ == end_ && Fill()) {
      const size_t rest = next_;
      SkipToScoreEnd();
      AppendField(rest, &score_text_, messages::kScoreField);
    }
    text = score_text_;
  }
  if (text.empty()) {
    Fail(messages::ScoreMissing(name));
  }
  double score = 0;
  switch (ParseNumberText(text, &score)) {
    case NumberParse::kOk:
      break;
    case NumberParse::kNotANumber:
      Fail(messages::ScoreNotANumber(text));
    case NumberParse::kOutOfRange:
      Fail(messages::ScoreOutOfRange(text));
  }
  SkipBlanks();
  ConsumeDelimiter();
  return score;
}

// ---------------------------------------------------------------------------
// ScoreLineWriter

ScoreLineWriter::ScoreLineWriter(FileSystem& files) : files_(files) {}

ScoreLineWriter::~ScoreLineWriter() {
  if (file_) FlushQuietly();
}

void ScoreLineWriter::Create(const std::string& path,
                             const CreateOptions& options) {
  path_ = path;
  failed_ = false;
  used_ = 0;
  file_ = files_.Create(path, options);
  buffer_.resize(kWriteFlushSize);
}

char* ScoreLineWriter::Reserve(size_t bytes) {
  if (used_ + bytes > buffer_.size()) {
    Flush();
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  return buffer_.data() + used_;
}

char* ScoreLineWriter::PutRecordStart(const ScoreRecord& record, char* at) {
  const std::string& name = record.player_name;
  CopyShort(at, name.data(), name.size());
  at += name.size();
  *at++ = ',';
  return at + WriteNumberText(record.score, at);
}

void ScoreLineWriter::WriteBackupLine(const ScoreRecord& record) {
  char* const start =
      Reserve(record.player_name.size() + kMaxNumberTextLength + 3);
  char* at = PutRecordStart(record, start);
  *at++ = '\r';
  *at++ = '\n';
  used_ += static_cast<size_t>(at - start);
}

void ScoreLineWriter::WriteConvertedLine(const ScoreRecord& record,
                                         std::string_view date_stamp) {
  char* const start = Reserve(record.player_name.size() + kMaxNumberTextLength +
                              date_stamp.size() + 4);
  char* at = PutRecordStart(record, start);
  *at++ = ',';
  CopyShort(at, date_stamp.data(), date_stamp.size());
  at += date_stamp.size();
  *at++ = '\r';
  *at++ = '\n';
  used_ += static_cast<size_t>(at - start);
}

void ScoreLineWriter::Flush() {
  const std::string_view text(buffer_.data(), used_);
  used_ = 0;
  // What did not fit is dropped: the file keeps what reached it.
  try {
    file_->Write(text);
  } catch (const RunError&) {
    failed_ = true;
    throw;
  }
}

void ScoreLineWriter::FlushQuietly() {
  if (failed_) return;
  try {
    Flush();
  } catch (const RunError&) {
    // Already stopping for another failure; that one is the one reported.
  }
}

void ScoreLineWriter::Close() {
  if (!file_) return;
  Flush();
  const std::unique_ptr<OutputFile> file = std::move(file_);
  file->Close();
}

}  // namespace scoreconv
