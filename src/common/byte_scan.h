#ifndef SCORECONV_COMMON_BYTE_SCAN_H_
#define SCORECONV_COMMON_BYTE_SCAN_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scoreconv {

// Byte searches and short copies for the inner loops of the reader, the
// writers and the screen, sixteen bytes at a time with SSE2 (and two of the
// searches eight at a time without): a byte-by-byte loop costs a few cycles
// per byte, and every record passes through several of them.

namespace byte_scan_internal {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

inline std::uint64_t Load(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// High bit set in the byte lanes of `word` that are zero. Lanes above the
// first zero may be marked wrongly, so only the lowest mark is meaningful.
constexpr std::uint64_t ZeroLanes(std::uint64_t word) {
  return (word - kOnes) & ~word & kHighs;
}

// The index of the lowest marked lane.
inline size_t FirstLane(std::uint64_t marks) {
  return static_cast<size_t>(std::countr_zero(marks)) / 8;
}

inline bool IsPrintable(char c) { return c >= 0x20 && c < 0x7F; }

#if defined(__SSE2__)
// All ones in the lanes of `block` that hold printable ASCII (0x20 to
// 0x7E): one up, as signed bytes, those are above 0x20, and 0x7F and
// everything from 0x80 become 0x80 to 0x00.
inline __m128i PrintableLanes(__m128i block) {
  return _mm_cmpgt_epi8(_mm_add_epi8(block, _mm_set1_epi8(1)),
                        _mm_set1_epi8(0x20));
}
#endif

}  // namespace byte_scan_internal

// The index of the first byte in data[0, size) equal to one of `Bytes`, or
// `size` when there is none.
template <char... Bytes>
size_t FindFirstOf(const char* data, size_t size) {
  using namespace byte_scan_internal;
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)) | ...);
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      const std::uint64_t word = Load(data + at);
      const std::uint64_t marks =
          (ZeroLanes(word ^ (kOnes * static_cast<unsigned char>(Bytes))) | ...);
      if (marks != 0) return at + FirstLane(marks);
    }
  }
  for (; at < size; ++at) {
    if (((data[at] == Bytes) || ...)) return at;
  }
  return size;
}

// Copies `size` bytes from `from` to `to` (which do not overlap), inline
// for the short lengths of names, stamps and screen lines: a call to memcpy
// costs more than the copy of a few bytes does.
inline void CopyShort(char* to, const char* from, size_t size) {
  // Two copies of a power of two, overlapping in the middle.
  const auto pair = [to, from, size](auto word) {
    using Word = decltype(word);
    std::memcpy(&word, from, sizeof(Word));
    Word last;
    std::memcpy(&last, from + size - sizeof(Word), sizeof(Word));
    std::memcpy(to, &word, sizeof(Word));
    std::memcpy(to + size - sizeof(Word), &last, sizeof(Word));
  };
  struct Block {
    char bytes[16];
  };
  struct DoubleBlock {
    char bytes[32];
  };
  if (size > 64) {
    std::memcpy(to, from, size);
  } else if (size >= 32) {
    pair(DoubleBlock{});
  } else if (size >= 16) {
    pair(Block{});
  } else if (size >= 8) {
    pair(std::uint64_t{});
  } else if (size >= 4) {
    pair(std::uint32_t{});
  } else {
    for (size_t i = 0; i < size; ++i) to[i] = from[i];
  }
}

// Copies `size` bytes (at most kWidth, which is 16 to 32) from `from` to
// `to` and fills the rest of kWidth bytes at `to` with spaces. All kWidth
// bytes at `from` must be readable: the copy takes whole blocks of them,
// rather than a copy and a fill.
template <size_t kWidth>
void CopyPadded(char* to, const char* from, size_t size) {
  static_assert(kWidth >= 16 && kWidth <= 32);
#if defined(__SSE2__)
  const __m128i count = _mm_set1_epi8(static_cast<char>(size));
  const auto put_block = [from, to, count](size_t at) {
    const __m128i lanes = _mm_add_epi8(
        _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
        _mm_set1_epi8(static_cast<char>(at)));
    const __m128i kept = _mm_cmpgt_epi8(count, lanes);  // below `size`
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_or_si128(_mm_and_si128(kept, bytes),
                                  _mm_andnot_si128(kept, _mm_set1_epi8(' '))));
  };
  // The second block overlaps the first below a width of 32.
  put_block(0);
  put_block(kWidth - 16);
#else
  CopyShort(to, from, size);
  std::memset(to + size, ' ', kWidth - size);
#endif
}

// How many bytes MarksOf looks at.
inline constexpr size_t kMarkWindow = 32;

// A mask with bit i set where data[i], for i in [0, kMarkWindow), equals one
// of `Bytes`. All kMarkWindow bytes at `data` must be readable.
template <char... Bytes>
std::uint64_t MarksOf(const char* data) {
  static_assert(kMarkWindow == 32);
#if defined(__SSE2__)
  // The blocks written out, so that the shift is a constant and a caller
  // asking for several sets of bytes loads each block once.
  const auto block_marks = [data](size_t at) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    const __m128i found = (_mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)) | ...);
    return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(found))};
  };
  return block_marks(0) | block_marks(16) << 16;
#else
  std::uint64_t marks = 0;
  for (size_t at = 0; at < kMarkWindow; ++at) {
    if (((data[at] == Bytes) || ...)) marks |= std::uint64_t{1} << at;
  }
  return marks;
#endif
}

// The length of the longest prefix of data[0, size) that is printable
// ASCII (0x20 to 0x7E).
inline size_t PlainAsciiPrefix(const char* data, size_t size) {
  using namespace byte_scan_internal;
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i plain = PrintableLanes(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)));
    const auto marks =
        static_cast<unsigned>(~_mm_movemask_epi8(plain)) & 0xFFFF;
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; at + 8 <= size; at += 8) {
      const std::uint64_t word = Load(data + at);
      // A lane below 0x20 borrows into its high bit; one at 0x7F or above
      // carries into it (or has it already). Neither crosses into a lower
      // lane, so the lowest mark is the first byte that is not plain.
      const std::uint64_t below = (word - kOnes * 0x20) & ~word & kHighs;
      const std::uint64_t above = ((word & ~kHighs) + kOnes * 0x01) | word;
      const std::uint64_t marks = below | (above & kHighs);
      if (marks != 0) return at + FirstLane(marks);
    }
  }
  while (at < size && IsPrintable(data[at])) ++at;
  return at;
}

// The length of the longest prefix of data[0, size), which starts a line,
// that plain lines can go out as they are: printable ASCII and line feeds,
// and no line feed right after a space (a line that ends in blanks).
inline size_t PlainLinesPrefix(const char* data, size_t size) {
  using namespace byte_scan_internal;
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i block =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    // Each lane's byte before it; before the first line there is none.
    const __m128i previous =
        at == 0
            ? _mm_slli_si128(block, 1)
            : _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
    const __m128i line_feeds = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
    const __m128i after_blank =
        _mm_and_si128(line_feeds, _mm_cmpeq_epi8(previous, _mm_set1_epi8(' ')));
    const __m128i plain = _mm_andnot_si128(
        after_blank, _mm_or_si128(PrintableLanes(block), line_feeds));
    const auto marks =
        static_cast<unsigned>(~_mm_movemask_epi8(plain)) & 0xFFFF;
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
  }
#endif
  for (; at < size; ++at) {
    const char c = data[at];
    const bool plain =
        c == '\n' ? at == 0 || data[at - 1] != ' ' : IsPrintable(c);
    if (!plain) return at;
  }
  return size;
}

namespace byte_scan_internal {

enum class Match { kDiffer, kSame };

// The index of the first i in [0, size) where a[i] and b[i] match as asked,
// or `size` when there is none.
template <Match kWanted>
size_t FirstWhere(const char* a, const char* b, size_t size) {
  constexpr bool kEqual = kWanted == Match::kSame;
  size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= size; at += 16) {
    const __m128i same = _mm_cmpeq_epi8(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    auto marks = static_cast<unsigned>(_mm_movemask_epi8(same));
    if (!kEqual) marks = ~marks & 0xFFFF;
    if (marks != 0) return at + static_cast<size_t>(std::countr_zero(marks));
  }
#endif
  for (; at < size; ++at) {
    if ((a[at] == b[at]) == kEqual) return at;
  }
  return size;
}

}  // namespace byte_scan_internal

// The index of the first i in [0, size) where a[i] != b[i], or `size` when
// there is none.
inline size_t FirstDifference(const char* a, const char* b, size_t size) {
  return byte_scan_internal::FirstWhere<byte_scan_internal::Match::kDiffer>(
      a, b, size);
}

// The index of the first i in [0, size) where a[i] == b[i], or `size` when
// there is none.
inline size_t FirstSame(const char* a, const char* b, size_t size) {
  return byte_scan_internal::FirstWhere<byte_scan_internal::Match::kSame>(a, b,
                                                                          size);
}

}  // namespace scoreconv

#endif  // SCORECONV_COMMON_BYTE_SCAN_H_
