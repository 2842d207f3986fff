#ifndef SCORECONV_PLATFORM_KEY_SEQUENCE_H_
#define SCORECONV_PLATFORM_KEY_SEQUENCE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace scoreconv {

// What a terminal's keyboard sends, read by its grammar: where one key
// ends and the next begins, so that a key is taken whole and nothing after
// it is taken with it.
//
// A key is one of:
// - a byte that starts no longer key: a letter, a digit, Enter, Space, a
//   control byte, DEL, a byte that is no UTF-8 lead;
// - a UTF-8 character: its lead byte and its continuation bytes;
// - a control sequence, ESC [ then parameter bytes (0x30-0x3F) and
//   intermediate bytes (0x20-0x2F) up to a final byte (0x40-0x7E): the
//   cursor and editing keys, function keys, the SGR mouse report
//   (ESC [ < ... M or m), the answer to a status report (ESC [ 0 n);
// - the X10 mouse report, ESC [ M and three bytes;
// - the Linux console's function keys, ESC [ [ and one byte;
// - SS3, ESC O then parameter bytes and a final byte (ESC O A, the keypad);
// - Alt and a key: ESC and one of the keys above (a UTF-8 character, or an
//   Esc-led key itself, as some terminals send Alt with an arrow key);
// - a lone ESC, which cannot be told from the start of one of these until
//   nothing more comes for a while.
// A sequence broken by a byte that cannot go on in it ends before that
// byte, which starts the next key; one longer than kLongestKey ends there.
struct KeyScan {
  // The bytes of the key that the scanned bytes begin with: when it is
  // whole, its length; when it may go on, all the bytes scanned.
  size_t length = 0;
  bool whole = false;
};

// No key a keyboard sends is this long; a longer "sequence" is noise.
inline constexpr size_t kLongestKey = 32;

// The key `bytes` begin with (`bytes` not empty). Not whole means that
// every byte of `bytes` belongs to a key that more bytes may complete; it
// is whole as it stands only once no more come (a lone Esc, a sequence cut
// short).
KeyScan ScanKey(std::string_view bytes);

// Whether `key`, a whole key, is a terminal's answer to a device status
// report (ESC [ 5 n): ESC [ 0 n, "ready", or ESC [ 3 n, "malfunction".
bool IsStatusReport(std::string_view key);

// What TakeWholeKeys() found.
struct KeysTaken {
  int keys = 0;            // whole keys, status reports not counted
  int status_reports = 0;  // answers to a device status report
};

// Takes the whole keys from the front of `*pending` and counts them,
// leaving in it only a key that may still go on (or nothing).
KeysTaken TakeWholeKeys(std::string* pending);

}  // namespace scoreconv

#endif  // SCORECONV_PLATFORM_KEY_SEQUENCE_H_
