/*
 * Checks an in-memory file system that keeps two views: what a running program sees, and what
 * would be left after a power loss. The tests write files through it, with or without flushing
 * them, rename them over others, and compare both views. They also change or hold a file between
 * resolving a replace target and using it, and inject failures to see which steps had already
 * taken effect.
 */
#include "platform/memory/memory_file_system.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/run_error.h"

namespace scoreconv {
namespace {

using Files = std::map<std::string, std::string>;

// With `close` false the file is dropped unclosed: its bytes show in Files() but are not flushed,
// so a power loss loses them.
void WriteAndClose(FileSystem& files, const std::string& name,
                   const std::string& bytes, bool close = true) {
  auto file = files.Create(name, {});
  file->Write(bytes);
  if (close) file->Close();
}

// What reaches the disk is what was flushed: a file's bytes by its own
// flush, its name by the directory's, and nothing else.
TEST(MemoryFileSystem, APowerLossKeepsOnlyWhatWasFlushed) {
  MemoryFileSystem files;
  files.AddFile("OLD", "old");
  WriteAndClose(files, "NEW", "new");           // flushed, but not its name
  WriteAndClose(files, "OPEN", "open", false);  // neither
  EXPECT_EQ(files.FilesAfterPowerLoss(), (Files{{"OLD", "old"}}));

  files.Replace("NEW", "OLD");  // the rename flushes the directory
  // The directory flush covers every name in it, so OPEN now survives too, but empty, as its own
  // bytes were never flushed.
  EXPECT_EQ(files.FilesAfterPowerLoss(), (Files{{"OLD", "new"}, {"OPEN", ""}}));
  files.LosePower();
  EXPECT_EQ(files.Files(), (Files{{"OLD", "new"}, {"OPEN", ""}}));
}

TEST(MemoryFileSystem, ARenamedFileWhoseBytesWereNotFlushedIsEmptyAfter) {
  MemoryFileSystem files;
  files.AddFile("GAME.SCO", "old");
  WriteAndClose(files, "GAME.EXP", "new", false);
  files.Replace("GAME.EXP", "GAME.SCO");
  EXPECT_EQ(files.Files(), (Files{{"GAME.SCO", "new"}}));
  // The old bytes do not come back: the flushed name already leads to the new file.
  EXPECT_EQ(files.FilesAfterPowerLoss(), (Files{{"GAME.SCO", ""}}));
}

TEST(MemoryFileSystem, AReplaceTargetRefusesAFileThatChanged) {
  MemoryFileSystem files;
  files.AddFile("GAME.SCO", "old");
  const auto input = files.OpenForReading("GAME.SCO");
  const FileIdentity opened = input->Identity();
  auto target = files.ResolveReplaceTarget("GAME.SCO");
  EXPECT_TRUE(target->identity().SameFile(opened));
  // Comes after the target was resolved, so the identity it holds is out of date by the time of
  // the replace.
  files.ChangeFile("GAME.SCO", "old and more");
  WriteAndClose(files, "GAME.EXP", "new");
  try {
    target->Replace("GAME.EXP");
    ADD_FAILURE() << "replaced a changed file";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), FailureKind::kChanged);
  }
  EXPECT_EQ(files.Contents("GAME.SCO"), "old and more");
  // Resolved as it is now: fine, unless a game holds it for writing.
  target = files.ResolveReplaceTarget("GAME.SCO");
  files.held_for_writing.insert("GAME.SCO");
  try {
    target->Replace("GAME.EXP");
    ADD_FAILURE() << "replaced a file held for writing";
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), FailureKind::kInUse);
  }
  files.held_for_writing.clear();
  // The same target works after a refusal, and GAME.EXP is still there to be renamed.
  target->Replace("GAME.EXP");
  EXPECT_EQ(files.Contents("GAME.SCO"), "new");
}

TEST(MemoryFileSystem, AnyOperationCanFailAndEveryStepIsSeen) {
  MemoryFileSystem files;
  files.AddFile("A", "a");
  files.Fail(FileOperation::kRead, "A", "Input/output error");
  files.Fail(FileOperation::kDirectoryFlush, "B", "Input/output error");
  int steps = 0;
  files.after_operation = [&](FileOperation, const std::string&) { ++steps; };
  char byte;
  try {
    files.OpenForReading("A")->Read(&byte, 1);
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_STREQ(e.what(), "A: cannot read: Input/output error");
  }
  WriteAndClose(files, "B", "b");
  try {
    files.Replace("B", "C");
    ADD_FAILURE();
  } catch (const RunError& e) {
    EXPECT_EQ(e.kind(), FailureKind::kNotFlushed);
    EXPECT_EQ(e.reason(), "Input/output error");
  }
  // The directory flush fails after the rename, so B is already C although Replace threw.
  EXPECT_EQ(files.Files(), (Files{{"A", "a"}, {"C", "b"}}));
  // The failed read and the failed directory flush are not counted: the hook runs only after an
  // operation that succeeded.
  EXPECT_EQ(steps, 5);  // open, create, write, flush, rename
}

}  // namespace
}  // namespace scoreconv
