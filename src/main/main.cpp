// The composition root: the one place that builds the real file system,
// terminal and clock, runs the conversion on them, and reports how it went.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/run_error.h"
#include "console/console.h"
#include "console/text_screen.h"
#include "conversion/command_line.h"
#include "conversion/conversion_run.h"
#include "conversion/messages.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"

namespace scoreconv {
namespace {

// How long a report waits for room on a standard error that does not take
// it, when the run was ended from elsewhere (SIGTERM, a hang-up): no
// longer than the terminal's restore did.
constexpr std::chrono::milliseconds kReportPatience{2000};

// The one error channel: what the program has to say, each line as
// messages::Reported makes it, gathered and written at once to the
// standard error.
class Report {
 public:
  void Say(std::string_view message) {
    lines_ += messages::Reported(message);
    lines_ += '\n';
  }

  // Starts the lines on a line of their own: for a terminal whose screen
  // could not be given back, where its cursor stands anywhere, or whose
  // last line was cut short.
  void OnALineOfItsOwn() { own_line_ = true; }

  // One write, so the lines are not torn apart by other output; a run
  // ended from elsewhere must end even when nothing reads them, and waits
  // no longer than the terminal's restore did.
  void Write() const {
    if (lines_.empty()) return;
    WriteToStandardError((own_line_ ? "\n" : "") + lines_,
                         EndRequestedFromElsewhere()
                             ? std::optional(kReportPatience)
                             : std::nullopt);
  }

 private:
  std::string lines_;
  bool own_line_ = false;
};

// Says `message` at once.
void ReportNow(std::string_view message) {
  Report report;
  report.Say(message);
  report.Write();
}

// Says what went wrong with the terminal, if anything. A screen that could
// not be written matters to a run that completed: the files are its work,
// and they are done.
void SayWhatTheTerminalLost(const Terminal::Failures& failure, bool converted,
                            Report* report) {
  if (converted && !failure.output.empty()) {
    report->Say(messages::ScreenNotWritten(failure.output));
  }
  if (!failure.GivenBack()) {
    report->Say(messages::TerminalNotGivenBack(failure.modes, failure.screen,
                                               converted));
  }
  if (!failure.screen.empty() || failure.inside_a_line) {
    report->OnALineOfItsOwn();
  }
}

// Writes `text` on the standard output and closes it; the exit status. As
// GNU tools do, a failure of either, a closed standard output among them,
// is a failure of the program. An end signal that came meanwhile (a pager
// that stopped reading, then SIGTERM) stops the program, which then dies
// from it, as a run does: `*stop_signal` is set.
int PrintOut(std::string_view text, int* stop_signal) {
  std::string problem = WriteToStandardOutput(text);
  if (problem.empty() && PendingEndSignal() != 0) {
    *stop_signal = PendingEndSignal();
    return 128 + *stop_signal;
  }
  if (!problem.empty()) {
    ReportNow(messages::StandardOutputNotWritten(problem));
    return kExitFailure;
  }
  problem = CloseStandardOutput();
  if (problem.empty()) return 0;
  ReportNow(messages::StandardOutputNotClosed(problem));
  return kExitFailure;
}

// The program but for dying from an end signal, so that everything it made
// is cleaned up first; sets `*stop_signal` when one stopped it.
int RunProgram(const std::vector<std::string>& arguments, int* stop_signal) {
  CommandLine command;
  const std::unique_ptr<FileSystem> files = NewSystemFileSystem();
  try {
    command = ParseCommandLine(arguments, FileNameEncoding(), ThisSystem());
    switch (command.action) {
      case CommandLine::Action::kHelp:
        return PrintOut(HelpText(ThisSystem()), stop_signal);
      case CommandLine::Action::kVersion:
        return PrintOut(VersionText(), stop_signal);
      case CommandLine::Action::kConvert:
        break;
    }
    // Before the screen or any file is touched: a second run in the same
    // directory would read a half-converted file or write over the first
    // one's files.
    if (!files->LockCurrentDirectory()) {
      throw RunError(messages::AnotherConversionRunning());
    }
  } catch (const RunError& e) {
    ReportNow(e.what());
    return e.exit_status();
  }
  const std::unique_ptr<Terminal> terminal =
      ProcessTerminal({TextScreen::kRows, TextScreen::kColumns});
  Console console(terminal.get(), DetectConsoleOptions(*terminal),
                  &CoarseClockNow);
  ConversionRun run(std::move(command.game), LocalDate(), &console, *files);
  // The terminal is given back before any report: on a terminal the line
  // must not land inside the screen.
  Report report;
  int status = 0;
  bool converted = false;
  try {
    run.Run();
    converted = true;
  } catch (const EndRequest& stop) {
    report.Say(stop.what());
    *stop_signal = stop.signal_number();
    status = 128 + stop.signal_number();
  } catch (const RunError& e) {
    report.Say(e.what());
    status = e.exit_status();
  } catch (const std::exception& e) {
    report.Say(messages::InternalError(e.what()));
    status = kExitFailure;
  }
  const Terminal::Failures failures = console.Finish();
  if (converted) {
    // An end signal that came while the terminal was given back (paused,
    // and ended from elsewhere): the run completed, and it dies from the
    // signal all the same, as the shell expects.
    try {
      run.EndIfSignalled();
    } catch (const EndRequest& stop) {
      report.Say(stop.what());
      *stop_signal = stop.signal_number();
      status = 128 + stop.signal_number();
    }
  }
  SayWhatTheTerminalLost(failures, converted && status == 0, &report);
  report.Write();
  return status;
}

int Main(int argc, char** argv) {
  PrepareStandardStreams();
  InstallSignalHandlers();
  // Names in messages as the user's system shows them: text where names
  // are text.
  ShowTextAs(FileNameEncoding());
  int stop_signal = 0;
  const int status = RunProgram(CommandLineArguments(argc, argv), &stop_signal);
  // As the shell's conventions ask: a run stopped by a signal dies from it,
  // so that a calling script stops too.
  if (stop_signal != 0) DieFromSignal(stop_signal);
  return status;
}

}  // namespace
}  // namespace scoreconv

int main(int argc, char** argv) { return scoreconv::Main(argc, argv); }
