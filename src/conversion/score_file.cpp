#include "conversion/score_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "conversion/number_text.h"
#include "conversion/run_error.h"

namespace scoreconv {
namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr size_t kWriteFlushSize = 64 * 1024;
// No real name or score comes near this; it only keeps a file without any
// separator from growing one field without bound.
constexpr size_t kMaxFieldLength = 64 * 1024;
constexpr char kCtrlZ = 26;

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n'; }

void TrimTrailingBlanks(std::string* text) {
  size_t keep = text->size();
  while (keep > 0 && IsBlank((*text)[keep - 1])) --keep;
  text->resize(keep);
}

}  // namespace

bool PadPlayerName(std::string* name) {
  if (name->size() > kNameWidth) return false;
  name->append(kNameWidth - name->size(), ' ');
  return true;
}

// ---------------------------------------------------------------------------
// ScoreFieldReader

ScoreFieldReader::ScoreFieldReader(const FileOps& ops) : ops_(ops) {}

ScoreFieldReader::~ScoreFieldReader() { Close(); }

void ScoreFieldReader::Open(const std::string& path) {
  Close();
  path_ = path;
  const int fd = ops_.Open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) ThrowSystemError(path, "open", errno);
  struct stat info;
  int problem = 0;
  if (ops_.Fstat(fd, &info) != 0) {
    problem = errno;
  } else if (S_ISDIR(info.st_mode)) {
    // open() takes a directory for reading; say so now rather than fail on
    // the first read, after the backup has been created.
    problem = EISDIR;
  }
  if (problem != 0) {
    ops_.Close(fd);
    ThrowSystemError(path, "open", problem);
  }
  fd_ = fd;
  permissions_ = info.st_mode & 07777;
  buffer_.resize(kReadBufferSize);
  next_ = end_ = 0;
  input_ended_ = false;
  line_ = 1;
  record_line_ = 0;
}

void ScoreFieldReader::Close() {
  if (fd_ >= 0) ops_.Close(fd_);  // nothing was written; nothing to check
  fd_ = -1;
}

bool ScoreFieldReader::Fill() {
  if (input_ended_ || fd_ < 0) return false;
  ssize_t got;
  do {
    got = ops_.Read(fd_, buffer_.data(), buffer_.size());
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowSystemError(path_, "read", errno);
  next_ = 0;
  end_ = static_cast<size_t>(got);
  if (got == 0) {
    input_ended_ = true;
    return false;
  }
  // Files edited on DOS often end with Ctrl-Z; it and what follows are not
  // part of the scores.
  if (const void* stop = std::memchr(buffer_.data(), kCtrlZ, end_)) {
    end_ = static_cast<size_t>(static_cast<const char*>(stop) - buffer_.data());
    input_ended_ = true;
  }
  return next_ < end_;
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
    Fail(std::string(what) + " is longer than " +
         std::to_string(kMaxFieldLength) + " characters");
  }
  field->append(buffer_.data() + from, length);
}

void ScoreFieldReader::Fail(std::string_view problem) const {
  throw RunError(Printable(path_, std::string::npos) + " line " +
                 std::to_string(record_line_) + ": " + std::string(problem));
}

ScoreRecord ScoreFieldReader::ReadRecord() {
  ScoreRecord record;
  ReadRecord(&record);
  return record;
}

void ScoreFieldReader::ReadRecord(ScoreRecord* record) {
  record_line_ = line_;
  SkipBlanksAndLineEnds();
  if (Peek() == kEnd) Fail("the file ends where a player name should be");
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
    AppendField(from, name, "the player name");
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
      Fail("the file ends inside the quoted player name " + Quoted(*name));
    }
    const size_t from = next_;
    SkipToAnyOf<'"', '\r', '\n'>();
    AppendField(from, name, "the player name");
    if (next_ < end_) {
      // A line break inside a name would break the line it is written to.
      if (buffer_[next_] != '"') {
        Fail("the quoted player name " + Quoted(*name) +
             " has no closing quote on its line");
      }
      ++next_;
      break;
    }
  }
  SkipBlanks();
  if (!ConsumeDelimiter() && Peek() != kEnd) {
    Fail("unexpected " + Quoted(std::string(1, static_cast<char>(Peek()))) +
         " after the quoted player name " + Quoted(*name));
  }
}

double ScoreFieldReader::ReadScore(const std::string& name) {
  SkipBlanksAndLineEnds();
  if (Peek() == kEnd) {
    Fail("the file ends after the player name " + Quoted(name) +
         " with no score");
  }
  // The score is read where it stands in the buffer; it is copied only when
  // it runs on past the buffer's end.
  const size_t from = next_;
  SkipToScoreEnd();
  std::string_view text(buffer_.data() + from, next_ - from);
  if (next_ == end_ && !input_ended_) {
    score_text_.assign(text);
    while (next_ == end_ && Fill()) {
      const size_t rest = next_;
      SkipToScoreEnd();
      AppendField(rest, &score_text_, "the score");
    }
    text = score_text_;
  }
  if (text.empty()) {
    Fail("the score of the player " + Quoted(name) + " is missing");
  }
  double score = 0;
  switch (ParseNumberText(text, &score)) {
    case NumberParse::kOk:
      break;
    case NumberParse::kNotANumber:
      Fail("score " + Quoted(text) + " is not a number");
    case NumberParse::kOutOfRange:
      Fail("score " + Quoted(text) + " is out of range");
  }
  SkipBlanks();
  ConsumeDelimiter();
  return score;
}

// ---------------------------------------------------------------------------
// ScoreLineWriter

ScoreLineWriter::ScoreLineWriter(const FileOps& ops) : ops_(ops) {}

ScoreLineWriter::~ScoreLineWriter() {
  if (fd_ < 0) return;
  FlushQuietly();
  ops_.Close(fd_);
}

void ScoreLineWriter::Create(const std::string& path,
                             std::optional<mode_t> permissions) {
  path_ = path;
  failed_ = false;
  buffer_.clear();
  struct stat info;
  if (ops_.Lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) ThrowSystemError(path, "create", EISDIR);
    // Writing into an existing file would also write through a link, or
    // into a file shared with another name; start from a new one instead.
    if (ops_.Unlink(path.c_str()) != 0 && errno != ENOENT) {
      ThrowSystemError(path, "create", errno);
    }
  } else if (errno != ENOENT) {
    ThrowSystemError(path, "create", errno);
  }
  const int fd =
      ops_.Open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) ThrowSystemError(path, "create", errno);
  // umask does not apply to fchmod, so the bits come out exactly.
  if (permissions && ops_.Fchmod(fd, *permissions) != 0) {
    const int problem = errno;
    ops_.Close(fd);
    ThrowSystemError(path, "set the permissions of", problem);
  }
  fd_ = fd;
  buffer_.reserve(kWriteFlushSize + 256);
}

void ScoreLineWriter::AppendRecordStart(const ScoreRecord& record) {
  buffer_ += record.player_name;
  buffer_ += ',';
  AppendNumberText(record.score, &buffer_);
}

void ScoreLineWriter::EndLine() {
  buffer_ += "\r\n";
  if (buffer_.size() >= kWriteFlushSize) Flush();
}

void ScoreLineWriter::WriteBackupLine(const ScoreRecord& record) {
  AppendRecordStart(record);
  EndLine();
}

void ScoreLineWriter::WriteConvertedLine(const ScoreRecord& record,
                                         std::string_view date_stamp) {
  AppendRecordStart(record);
  buffer_ += ',';
  buffer_ += date_stamp;
  EndLine();
}

void ScoreLineWriter::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t wrote =
        ops_.Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int problem = wrote < 0 ? errno : ENOSPC;
      // What did not fit is dropped: the file keeps what reached it.
      failed_ = true;
      buffer_.clear();
      ThrowSystemError(path_, "write", problem);
    }
    done += static_cast<size_t>(wrote);
  }
  buffer_.clear();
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
  if (fd_ < 0) return;
  Flush();
  const int fd = fd_;
  fd_ = -1;
  int synced;
  do {
    synced = ops_.Fsync(fd);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0) {
    const int problem = errno;
    ops_.Close(fd);
    ThrowSystemError(path_, "flush to disk", problem);
  }
  // Linux releases the descriptor even when close() reports EINTR, and the
  // data is on the disk already.
  if (ops_.Close(fd) != 0 && errno != EINTR) {
    ThrowSystemError(path_, "close", errno);
  }
}

}  // namespace scoreconv
