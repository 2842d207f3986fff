/*
 * Maps a console control event to a stop and the stop to what the handler does;
 * ActionOnConsoleEvent judges the stop, not the event's number, so an unlisted number such as 3 is
 * handled as a closed window.
 */
#include "platform/windows/console_events.h"

namespace scoreconv {
namespace {

// The events' numbers, as wincon.h has them.
constexpr unsigned kCtrlCEvent = 0;
constexpr unsigned kCtrlBreakEvent = 1;
constexpr unsigned kCloseEvent = 2;
constexpr unsigned kLogoffEvent = 5;
constexpr unsigned kShutdownEvent = 6;

}  // namespace

int StopOfConsoleEvent(unsigned event) {
  switch (event) {
    case kCtrlCEvent:
      return kCtrlC;
    case kCtrlBreakEvent:
      return kCtrlBreak;
    case kLogoffEvent:
      return kLoggedOff;
    case kShutdownEvent:
      return kShutDown;
    case kCloseEvent:
    default:
      return kConsoleClosed;
  }
}

bool StopEndsTheSession(int stop) {
  return stop == kConsoleClosed || stop == kLoggedOff || stop == kShutDown;
}

ConsoleEventAction ActionOnConsoleEvent(unsigned event, bool already_stopping) {
  const int stop = StopOfConsoleEvent(event);
  if (StopEndsTheSession(stop)) {
    return ConsoleEventAction::kStopAndWaitForCleanup;
  }
  // Ctrl-C and Ctrl-Break alone get here: event 0 gives kStop, or kEndAtOnce when a stop was asked
  // for before.
  return already_stopping ? ConsoleEventAction::kEndAtOnce
                          : ConsoleEventAction::kStop;
}

}  // namespace scoreconv
