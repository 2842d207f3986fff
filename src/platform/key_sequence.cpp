#include "platform/key_sequence.h"

namespace scoreconv {
namespace {

constexpr char kEscape = '\x1B';

unsigned char Byte(std::string_view bytes, size_t at) {
  return static_cast<unsigned char>(bytes[at]);
}

bool IsParameter(unsigned char byte) { return byte >= 0x30 && byte <= 0x3F; }
bool IsIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x2F; }
bool IsFinal(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The bytes of the UTF-8 character a lead byte begins; 1 for a byte that
// is no lead (ASCII, a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
size_t CharacterLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

KeyScan Whole(size_t length) { return {length, true}; }
KeyScan GoesOn(size_t length) { return {length, false}; }

// A byte, or a UTF-8 character: a lead byte followed by something else
// than its continuation bytes ends there, and that byte starts the next.
KeyScan ScanCharacter(std::string_view bytes) {
  const size_t length = CharacterLength(Byte(bytes, 0));
  for (size_t at = 1; at < length; ++at) {
    if (at == bytes.size()) return GoesOn(at);
    if (!IsContinuation(Byte(bytes, at))) return Whole(at);
  }
  return Whole(length);
}

// The parameter and intermediate bytes from `at` on, up to the final byte.
KeyScan ScanToFinalByte(std::string_view bytes, size_t at) {
  bool intermediates = false;
  for (; at < bytes.size(); ++at) {
    if (at == kLongestKey) return Whole(at);
    const unsigned char byte = Byte(bytes, at);
    if (IsFinal(byte)) return Whole(at + 1);
    if (IsIntermediate(byte)) {
      intermediates = true;
    } else if (!IsParameter(byte) || intermediates) {
      return Whole(at);  // broken: this byte is the next key's
    }
  }
  return GoesOn(bytes.size());
}

// `bytes` begin with ESC [.
KeyScan ScanControlSequence(std::string_view bytes) {
  // A fixed number of bytes follow, whatever they are: the X10 mouse
  // report's button and cell, the Linux console's function key.
  size_t fixed = 0;
  if (bytes.size() > 2 && bytes[2] == 'M') fixed = 6;
  if (bytes.size() > 2 && bytes[2] == '[') fixed = 4;
  if (fixed != 0) {
    return bytes.size() >= fixed ? Whole(fixed) : GoesOn(bytes.size());
  }
  return ScanToFinalByte(bytes, 2);
}

// `bytes` begin with ESC. `alt`: ESC may stand for Alt before a key.
KeyScan ScanEscapeLed(std::string_view bytes, bool alt) {
  if (bytes.size() == 1) return GoesOn(1);
  if (bytes[1] == '[') return ScanControlSequence(bytes);
  if (bytes[1] == 'O') return ScanToFinalByte(bytes, 2);
  if (!alt) return Whole(1);  // Alt and Esc: the Esc ends the key
  const std::string_view key = bytes.substr(1);
  const KeyScan scan =
      key[0] == kEscape ? ScanEscapeLed(key, false) : ScanCharacter(key);
  return {scan.length + 1, scan.whole};
}

}  // namespace

KeyScan ScanKey(std::string_view bytes) {
  return bytes[0] == kEscape ? ScanEscapeLed(bytes, true)
                             : ScanCharacter(bytes);
}

bool IsStatusReport(std::string_view key) {
  return key == "\x1B[0n" || key == "\x1B[3n";
}

KeysTaken TakeWholeKeys(std::string* pending) {
  KeysTaken taken;
  const std::string_view bytes = *pending;
  size_t at = 0;
  while (at < bytes.size()) {
    const KeyScan key = ScanKey(bytes.substr(at));
    if (!key.whole) break;
    if (IsStatusReport(bytes.substr(at, key.length))) {
      ++taken.status_reports;
    } else {
      ++taken.keys;
    }
    at += key.length;
  }
  pending->erase(0, at);
  return taken;
}

}  // namespace scoreconv
