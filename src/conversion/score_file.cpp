#include "conversion/score_file.h"

#include <algorithm>
#include <cstring>

#include "common/number_text.h"
#include "common/run_error.h"
#include "conversion/messages.h"

namespace scoreconv {
namespace {

// The file is read this much at a time.
constexpr size_t kReadSize = 64 * 1024;
// Room for a record's name and its score, each as long as a field may be,
// and a read after them: a record is read where it stands in the buffer.
constexpr size_t kBufferSize =
    2 * ScoreFieldReader::kMaxFieldLength + 2 * kReadSize;
// The new files go out a megabyte at a time once they are that large: the
// system takes such writes into its cache in large pieces, for a third less
// of its time than writes of 64 KiB. A small file is written in one piece
// of its own size.
constexpr size_t kWriteFlushSize = 1024 * 1024;
constexpr size_t kFirstWriteBuffer = 4 * 1024;
constexpr char kCtrlZ = 26;

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsScoreEnd(int c) {
  return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }
// What DOS editors leave around the end of a file's text: a line of it
// holds no record, and after a Ctrl-Z nothing else may follow.
bool IsFiller(int c) { return IsBlank(c) || IsLineEnd(c) || c == kCtrlZ; }

// The bytes each kind of field ends at. The byte after the buffer's last
// is kept a zero byte, which ends every scan (strcspn) without a test of
// where the buffer ends; a zero byte in a field goes on with it.
constexpr char kScoreEnds[] = " \t,\r\n";
constexpr char kSentinel = '\0';

}  // namespace

std::int64_t CountRecordLines(InputFile& file) {
  std::int64_t lines = 0;
  bool line_has_text = false;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadSize);
  for (size_t got; (got = file.Read(buffer.get(), kReadSize)) > 0;) {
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

bool PaddedName::Fill(std::string_view name) {
  if (name.size() > kNameWidth) return false;
  // Spaces over the whole width, then the name: a fill of known size.
  std::memset(text_, ' ', kNameWidth);
  std::memcpy(text_, name.data(), name.size());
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

std::string_view NumberTextOf(const RecordView& record, char* out) {
  return std::string_view(
      out, WriteNumberText(record.score, record.score_digits, out));
}

// ---------------------------------------------------------------------------
// ScoreFieldReader

ScoreFieldReader::ScoreFieldReader(FileSystem& files)
    : files_(files),
      buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize + 1)) {
  Start();
}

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
  char* const start = buffer_.get();
  next_ = end_ = start;
  *start = kSentinel;
  name_ = score_digits_ = {};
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

bool ScoreFieldReader::Refill(const char** keep) {
  // The reader has come to a Ctrl-Z that does not end the file.
  if (text_after_ctrl_z_) FailTextAfterCtrlZ();
  if (input_ended_ || file_ == nullptr) return false;
  // What is still needed goes to the front, the name first: it comes
  // before what is kept in the file.
  char* to = MoveTo(buffer_.get(), &name_);
  to = MoveTo(to, &score_digits_);
  const char* const from = keep != nullptr ? *keep : next_;
  const auto kept = static_cast<size_t>(end_ - from);
  std::memmove(to, from, kept);
  next_ = to + (next_ - from);
  if (keep != nullptr) *keep = to;
  end_ = to + kept;
  ReadInto(end_, static_cast<size_t>(buffer_.get() + kBufferSize - end_));
  if (next_ == end_ && text_after_ctrl_z_) FailTextAfterCtrlZ();
  return next_ != end_;
}

char* ScoreFieldReader::MoveTo(char* to, std::string_view* text) {
  if (text->empty()) return to;
  std::memmove(to, text->data(), text->size());
  *text = std::string_view(to, text->size());
  return to + text->size();
}

void ScoreFieldReader::ReadInto(char* into, size_t room) {
  const size_t got = file_->Read(into, std::min(room, kReadSize));
  if (got == 0) {
    input_ended_ = true;
    // What was kept was moved here: the byte after it ends the scans again.
    *end_ = kSentinel;
    return;
  }
  // Files edited on DOS often end with Ctrl-Z; it ends the scores when
  // nothing but filler follows it.
  if (char* const at = static_cast<char*>(std::memchr(into, kCtrlZ, got))) {
    LookPastCtrlZ(
        std::string_view(at + 1, got - static_cast<size_t>(at + 1 - into)));
    end_ = at;
    input_ended_ = true;
  } else {
    end_ = into + got;
  }
  *end_ = kSentinel;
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
  std::unique_ptr<char[]> more;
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
    if (!more) more = std::make_unique_for_overwrite<char[]>(kReadSize);
    const size_t got = file_->Read(more.get(), kReadSize);
    if (got == 0) break;
    rest = std::string_view(more.get(), got);
  }
  text_after_ctrl_z_ = std::move(text);
  lines_before_text_ = lines;
}

void ScoreFieldReader::FailTextAfterCtrlZ() {
  record_line_ = line_ + lines_before_text_;
  Fail(messages::TextAfterCtrlZ(*text_after_ctrl_z_));
}

void ScoreFieldReader::Fail(std::string_view problem) const {
  throw RunError(messages::OnLine(path_, record_line_, problem), kExitFailure,
                 FailureKind::kBadRecord);
}

bool ScoreFieldReader::AtEnd() { return next_ == end_ && !Refill(); }

std::string_view ScoreFieldReader::ScanOn(const char* start, const char* at,
                                          const char* ends,
                                          std::string_view field) {
  for (;;) {
    // A zero byte of the field's own, or the end of the buffer.
    while (*at == kSentinel && at != end_) {
      ++at;
      at += std::strcspn(at, ends);
    }
    next_ = at;
    if (static_cast<size_t>(at - start) > ScoreFieldReader::kMaxFieldLength) {
      Fail(messages::FieldTooLong(field, ScoreFieldReader::kMaxFieldLength));
    }
    if (at != end_ || !Refill(&start)) {
      return std::string_view(start, static_cast<size_t>(next_ - start));
    }
    at = next_ + std::strcspn(next_, ends);
  }
}

void ScoreFieldReader::SkipBlanks() {
  do {
    while (IsBlank(*next_)) ++next_;
  } while (next_ == end_ && Refill());
}

void ScoreFieldReader::ConsumeLineEnd() {
  const char first = *next_++;
  ++line_;
  if (first == '\r' && (next_ != end_ || Refill()) && *next_ == '\n') ++next_;
}

void ScoreFieldReader::SkipBlanksAndLineEnds() {
  do {
    for (char c = *next_; next_ != end_; c = *next_) {
      if (IsBlank(c)) {
        ++next_;
      } else if (IsLineEnd(c)) {
        ConsumeLineEnd();
      } else {
        return;
      }
    }
  } while (Refill());
}

bool ScoreFieldReader::ConsumeOtherDelimiter() {
  if (next_ == end_ && !Refill()) return false;
  if (*next_ == ',') {
    ++next_;
    return true;
  }
  if (!IsLineEnd(*next_)) return false;
  ConsumeLineEnd();
  return true;
}

RecordView ScoreFieldReader::Read() {
  record_line_ = line_;
  SkipGap();
  if (next_ == end_) Fail(messages::EndsBeforeAName());
  record_line_ = line_;
  ReadPlayerName();
  const double score = ReadScore();
  // Held until here, through the refills that reading on may need; the
  // caller's from here on.
  RecordView record(name_, score, score_digits_);
  record.plain_name = plain_name_;
  name_ = score_digits_ = {};
  return record;
}

void ScoreFieldReader::ReadRecord(ScoreRecord* record) {
  const RecordView read = Read();
  record->player_name.assign(read.player_name);
  record->score = read.score;
}

ScoreRecord ScoreFieldReader::ReadRecord() {
  ScoreRecord record;
  ReadRecord(&record);
  return record;
}

std::string_view ScoreFieldReader::ScanNameOn(const char* start, const char* at,
                                              std::uint8_t ends,
                                              std::uint8_t seen) {
  for (;;) {
    next_ = at;
    if (static_cast<size_t>(at - start) > kMaxFieldLength) {
      Fail(messages::FieldTooLong(messages::kPlayerNameField, kMaxFieldLength));
    }
    if (*at == kSentinel && at != end_) {
      seen |= kNotPlain;  // a zero byte of the name's own
      ++at;
    } else if (at == end_ && Refill(&start)) {
      at = next_;
    } else {
      break;
    }
    for (std::uint8_t byte;
         ((byte = kNameBytes[static_cast<unsigned char>(*at)]) & ends) == 0;
         ++at) {
      seen |= byte;
    }
  }
  plain_name_ = (seen & kNotPlain) == 0;
  return std::string_view(start, static_cast<size_t>(next_ - start));
}

void ScoreFieldReader::ReadPlayerName() {
  if (*next_ != '"') {
    std::string_view name = ScanName(kEndsName);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    name_ = name;
    ConsumeDelimiter();
    return;
  }
  ++next_;
  const std::string_view quoted = ScanName(kEndsQuotedName);
  if (next_ == end_) Fail(messages::EndsInsideAQuotedName(quoted));
  // A line break inside a name would break the line it is written to.
  if (*next_ != '"') Fail(messages::NoClosingQuote(quoted));
  ++next_;
  name_ = quoted;
  SkipBlanks();
  if (!ConsumeDelimiter() && next_ != end_) {
    Fail(messages::UnexpectedAfterAQuotedName(*next_, name_));
  }
}

double ScoreFieldReader::ReadScore() {
  SkipGap();
  if (next_ == end_) Fail(messages::EndsBeforeTheScore(name_));
  // Nearly always plain digits, their end the field's, found as they are
  // read: there the score's bytes are looked at once.
  const PlainDigits plain = ReadPlainDigits(next_, end_);
  if (plain.stop != nullptr && plain.stop != end_ && IsScoreEnd(*plain.stop)) {
    if (plain.own_digits) {
      score_digits_ =
          std::string_view(next_, static_cast<size_t>(plain.stop - next_));
    }
    next_ = plain.stop;
    EndScore();
    return plain.value;
  }
  const std::string_view text = Scan(kScoreEnds, messages::kScoreField);
  if (text.empty()) Fail(messages::ScoreMissing(name_));
  double score = 0;
  bool own_digits = false;
  switch (ParseNumberText(text, &score, &own_digits)) {
    case NumberParse::kOk:
      if (own_digits) score_digits_ = text;
      break;
    case NumberParse::kNotANumber:
      Fail(messages::ScoreNotANumber(text));
    case NumberParse::kOutOfRange:
      Fail(messages::ScoreOutOfRange(text));
  }
  EndScore();
  return score;
}

void ScoreFieldReader::EndScore() {
  // Nearly always the line's end at once.
  if (next_[0] == '\r' && next_[1] == '\n') {
    next_ += 2;
    ++line_;
    return;
  }
  SkipBlanks();
  ConsumeDelimiter();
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
}

char* ScoreLineWriter::MakeRoom(size_t bytes) {
  if (capacity_ >= kWriteFlushSize) Flush();
  if (used_ + bytes > capacity_) {
    // A small file's few lines fit the first buffer; a file that outgrows
    // it gets the buffer of a whole write at once. Its pages are taken only
    // as they are written, and a single step frees no chain of ever larger
    // buffers, which the allocator would keep.
    const size_t capacity = std::max(
        used_ + bytes, capacity_ == 0 ? kFirstWriteBuffer : kWriteFlushSize);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  return buffer_.get() + used_;
}

char* ScoreLineWriter::PutName(std::string_view name, char* at) {
  // Padded, as the run hands it on: a copy of known size.
  if (name.size() == kNameWidth) {
    std::memcpy(at, name.data(), kNameWidth);
  } else {
    std::memcpy(at, name.data(), name.size());
  }
  return at + name.size();
}

void ScoreLineWriter::WriteBackupLine(const RecordView& record) {
  const std::string_view name = record.player_name;
  char* const start = Reserve(name.size() + kMaxNumberTextLength + 3);
  char* at = PutName(name, start);
  *at++ = ',';
  at += WriteNumberText(record.score, record.score_digits, at);
  *at++ = '\r';
  *at++ = '\n';
  used_ += static_cast<size_t>(at - start);
}

void ScoreLineWriter::WriteConvertedLine(std::string_view name,
                                         std::string_view number_text,
                                         std::string_view date_stamp) {
  char* const start =
      Reserve(name.size() + number_text.size() + date_stamp.size() + 4);
  char* at = PutName(name, start);
  *at++ = ',';
  std::memcpy(at, number_text.data(), number_text.size());
  at += number_text.size();
  *at++ = ',';
  std::memcpy(at, date_stamp.data(), date_stamp.size());
  at += date_stamp.size();
  *at++ = '\r';
  *at++ = '\n';
  used_ += static_cast<size_t>(at - start);
}

void ScoreLineWriter::WriteConvertedLine(const RecordView& record,
                                         std::string_view date_stamp) {
  char number_text[kMaxNumberTextLength];
  WriteConvertedLine(record.player_name, NumberTextOf(record, number_text),
                     date_stamp);
}

void ScoreLineWriter::Flush() {
  const std::string_view text(buffer_.get(), used_);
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
