// The inner loops alone, in memory: reading records, writing both line
// layouts, the number text both ways, and echoing a record on the screen
// model. Catches regressions that the whole-run timings would blur.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "common/number_text.h"
#include "console/screen_renderer.h"
#include "console/text_screen.h"
#include "conversion/score_file.h"
#include "platform/memory/memory_file_system.h"
#include "platform/vt_display.h"

namespace scoreconv {
namespace {

constexpr int kRecords = 100'000;

std::string ScoreFile() {
  std::mt19937 random(42);
  const char* const names[] = {
      "ANN", "BOB SMITH", "\"SMITH, JOHN\"", "ZOE", "BARTHOLOMEW HIGGINBOTTOM",
      "LI"};
  std::string bytes;
  for (int i = 0; i < kRecords; ++i) {
    bytes += names[random() % 6];
    bytes += ',';
    bytes += std::to_string(static_cast<int>(random() % 10'000'000) - 1000);
    bytes += "\r\n";
  }
  return bytes;
}

void BM_ReadRecords(benchmark::State& state) {
  const std::string file = ScoreFile();
  MemoryFileSystem files;
  files.AddFile("BENCH.SCO", file);
  ScoreRecord record;
  for (auto _ : state) {
    ScoreFieldReader reader(files);
    reader.Open("BENCH.SCO");
    while (!reader.AtEnd()) reader.ReadRecord(&record);
    benchmark::DoNotOptimize(record.score);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);

void BM_WriteConvertedLines(benchmark::State& state) {
  MemoryFileSystem files;
  files.discard_writes = true;
  ScoreRecord record{std::string("SMITH, JOHN") + std::string(19, ' '), 0};
  for (auto _ : state) {
    ScoreLineWriter writer(files);
    writer.Create("BENCH.EXP");
    for (int i = 0; i < kRecords; ++i) {
      record.score = i * 37 - 1000;
      writer.WriteConvertedLine(record, "12-20-2026");
    }
    writer.Close();
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_WriteConvertedLines)->Unit(benchmark::kMillisecond);

void BM_NumberText(benchmark::State& state) {
  // Two values in turn: the number text remembers the last one it made.
  const double values[2] = {static_cast<double>(state.range(0)) / 4,
                            static_cast<double>(state.range(0) + 8) / 4};
  std::string text;
  size_t turn = 0;
  for (auto _ : state) {
    text.clear();
    AppendNumberText(values[turn++ & 1], &text);
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_NumberText)->Arg(4 * 1234567)->Arg(4 * 1234567 + 1);

void BM_ParseNumberText(benchmark::State& state) {
  const std::string text = state.range(0) == 0 ? "1234567" : "-2.5D3";
  double value = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseNumberText(text, &value));
  }
}
BENCHMARK(BM_ParseNumberText)->Arg(0)->Arg(1);

// One echoed record on the model, as each kind of output sees it: drawn,
// the line held by the model (and written into its cells at the next
// frame, see BM_Frame); plain, the line as text.
void BM_EchoLine(benchmark::State& state) {
  const bool terminal = state.range(0) == 1;
  TextScreen screen;
  if (terminal) screen.StopRecordingLines();
  std::string out;
  screen.SetWindow(5, 23);
  const std::string name = std::string("SMITH, JOHN") + std::string(19, ' ');
  double score = 0;
  char number_text[kMaxNumberTextLength];
  for (auto _ : state) {
    const std::string_view text(number_text,
                                WriteNumberText(score++, number_text));
    screen.ShowEchoLine(name, text, "12-20-2026");
    if (!terminal) {
      out.clear();
      RenderPlainLines(screen.shown_lines(), true, &out);
      screen.ClearShownLines();
    }
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_EchoLine)->ArgName("terminal")->Arg(0)->Arg(1);

// One frame on a terminal after `records` echoed lines, with the writing
// of those the model held.
void BM_Frame(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  TextScreen screen;
  screen.StopRecordingLines();
  ScreenRenderer renderer(true);
  std::string out;
  VtDisplay display([&out](std::string_view bytes, bool) { out.append(bytes); },
                    TextScreen::kColumns);
  screen.SetWindow(5, 23);
  const std::string name = std::string("SMITH, JOHN") + std::string(19, ' ');
  double score = 0;
  char number_text[kMaxNumberTextLength];
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < records; ++i) {
      const std::string_view text(number_text,
                                  WriteNumberText(score++, number_text));
      screen.ShowEchoLine(name, text, "12-20-2026");
    }
    out.clear();
    state.ResumeTiming();
    screen.Settle();
    renderer.Render(screen, display);
    screen.ClearDamage();
    display.Present();
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Frame)->ArgName("records")->Arg(1)->Arg(5)->Arg(1000);

}  // namespace
}  // namespace scoreconv

BENCHMARK_MAIN();
