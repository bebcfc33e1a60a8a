/*
 * decompress.cpp - decoder for the LZX normal method
 *
 * A stream is a run of blocks. Each block names its type and the number of
 * bytes it produces, and (except a reuse block) sends the main tree's 768
 * code lengths as changes to the previous block's lengths, themselves
 * coded with a small pretree. The main tree codes literals (0-255) and
 * matches (256-767: position slot in the low 5 bits, length slot above).
 * Matches reach up to 65535 bytes back into the output itself: the whole
 * result is decoded in one pass straight into the caller's buffer, so
 * there is no separate window.
 *
 * Why it is fast. Each choice below carries its own measured gain beside
 * its code; the history of those measurements is in the commit log.
 *   - The main tree is read through the decoder's own table
 *     (main_table.h): one 32-bit entry per lookup of the next 11 bits
 *     gives the symbol, its code's bits and a whole verbatim match's bits.
 *   - The fast loop (decode_fast) checks no bounds: it runs while the
 *     output has room for the longest match (FAST_ROOM) and the input for
 *     every refill of a step (FAST_MARGIN), and copies matches eight bytes
 *     at a time (16 in a literal-heavy block; a repeat of 2 to 7 bytes by
 *     one SSSE3 shuffle). Near either end decode_careful takes over, one
 *     symbol at a time, storing byte by byte.
 *   - The loop reads a stack copy of the input whose words are already
 *     byte-swapped, so a branchless refill (bit_reader.h) is one load.
 *   - One step per buffer width: decode_wide (64 bits) takes up to two
 *     literals, or a literal and a match, or a match, per refill, and looks
 *     the next code up before it knows which; decode_narrow (32 bits)
 *     takes a literal per refill, or a match in two.
 *   - An aligned tree whose codes all have 3 bits is read as the plain
 *     bits it amounts to (positions::FLAT).
 *   - A literal-heavy tree's table counts its bits two short, so the
 *     64-bit loop finds the next entry at a plain byte offset, a cycle
 *     sooner than at a scaled index (main_tree::bias).
 *   - The loop is built twice, for the baseline and for BMI2, and the
 *     processor picks per call (cpu_features.h).
 *
 * Where that stands (lzx-bench: medians of per-round ratios against
 * libdeflate on the same content, 1 MiB files, on a shared machine):
 * x86-64 text 1.54x, module 1.08x, executable 1.25x, literal-heavy 0.92x,
 * the soundfx.boot sample 0.90x; native32 text 1.03x, module 0.85x,
 * executable 1.02x, literal-heavy 0.78x, soundfx.boot 0.81x.
 *
 * Safety. The stream is outside input, so the decoder keeps three promises
 * whatever it contains: it never stores a byte at or past
 * destination_length, never reads the source at or past source_length
 * (words past the end read as zero), and stops as soon as the output
 * position passes destination_length. The last keeps the work bounded by
 * the destination's size (a reuse block over an empty tree produces bytes
 * without consuming bits) and keeps an overrun from counting on until it
 * wraps around to the expected total. For every stream that fits its
 * destination the result is unchanged. Every refusal of a stream is a
 * REFUSE_IF; what the fast loop takes on trust is asserted at its entry.
 */
#include "lzx_codec.h"
#include "lzx_decode.h"

#include "bit_reader.h"
#include "cpu_features.h"
#include "main_table.h"

#include <array>
#include <cassert>
#include <cstring>

#if LZX_X86
#include <tmmintrin.h>
#endif

namespace {

using lzx::bit_reader;

// A refusal of hostile input: decoding stops, and the caller sees a
// count short of what it expected. Every check that refuses a stream goes
// through this name.
#define REFUSE_IF(condition) \
    do {                     \
        if (condition)       \
            return false;    \
    } while (0)

// Bits one match can take: a 16-bit code, 11 plain bits and a 7-bit
// aligned code (or 14 plain bits), and 6 bits of length. FAST_MARGIN and
// the swapped chunk's size rest on it.
constexpr uint32_t MAX_SYMBOL_BITS = 16 + 18 + 6;
static_assert(MAX_SYMBOL_BITS ==
                  LZX_MAX_CODE_LENGTH +
                      (lzx::match_position_extra(lzx::match_info[LZX_POSITION_SLOTS - 1]) - 3 +
                       LZX_ALIGNED_TABLE_BITS) +
                      lzx::match_length_extra(lzx::match_info.back()),
              "a code, the farthest slot's position bits in an aligned block, the longest "
              "length's bits");

// Whether, after one refill of the fast loop, `consumed` bits can be
// dropped and the `then_looked_up` bits after them still lie among the
// valid ones (libdeflate asks CAN_CONSUME_AND_THEN_PRELOAD).
constexpr bool can_consume_and_then_look_up(uint32_t consumed, uint32_t then_looked_up)
{
    return consumed + then_looked_up <= lzx::SWAPPED_GUARANTEE;
}

// One refill serves a whole match and the lookup of the code behind it:
// the step is decode_wide, else decode_narrow.
constexpr bool WIDE_BUFFER = can_consume_and_then_look_up(MAX_SYMBOL_BITS, LZX_MAX_CODE_LENGTH);

// Whether the build's baseline has 16-byte vectors (x86-64: SSE2); the
// 32-bit build's BMI2 copy of the fast loop has them too.
constexpr bool BASELINE_SSE2 = sizeof(void *) == 8;

// Room the fast loop needs behind the output position: the longest match
// plus the overshoot of its copies (16-byte steps in a 64-bit build).
constexpr uint32_t FAST_ROOM = LZX_MAX_MATCH + (BASELINE_SSE2 ? 32 : 16);

// A tree's code lengths and the decode table built from them.
template <uint32_t SYMBOLS, uint32_t TABLE_BITS> struct tree {
    // The builder numbers nodes from 2^(TABLE_BITS - 1) up, so an entry
    // below SYMBOLS is a symbol and never a node (see decode).
    static_assert((1u << (TABLE_BITS - 1)) >= SYMBOLS, "entries below SYMBOLS are symbols");

    // The lengths start at 0. The table is read only after a build that
    // gave 1 has written every entry a code can reach.
    std::array<uint8_t, SYMBOLS> lengths{};
    std::array<uint16_t, LZX_DECODE_TABLE_ENTRIES(SYMBOLS, TABLE_BITS)> table;

    bool build()
    {
        return lzx_make_decode_table(SYMBOLS, TABLE_BITS, lengths.data(),
                                     table.data()) == 1;
    }

    // A symbol from at least 16 valid bits: one direct lookup, then one bit
    // per node for codes longer than the direct part.
    template <typename Bits> LZX_INLINE uint32_t decode(Bits &in) const
    {
        uint32_t entry = table[static_cast<uint32_t>(in.peek()) & lzx_bit_mask[TABLE_BITS]];
        if (entry < SYMBOLS) {
            in.consume(lengths[entry]);
            return entry;
        }
        in.consume(TABLE_BITS);
        do {
            entry = table[2 * entry + static_cast<uint32_t>(in.peek() & 1)];
            in.consume(1);
        } while (entry >= SYMBOLS);
        return entry;
    }
};

using pretree = tree<LZX_PRETREE_SYMBOLS, LZX_PRETREE_TABLE_BITS>;

/*
 * The aligned offset tree's codes are at most 7 bits, all in the direct
 * part, so its table is kept once more as one 16-bit entry per index,
 * code length in the low byte and symbol above, and an aligned symbol
 * costs one load; with the length in the low bits the entry itself is the
 * shift count, with no field to cut out first.
 */
struct aligned_tree : tree<LZX_ALIGNED_SYMBOLS, LZX_ALIGNED_TABLE_BITS> {
    std::array<uint16_t, 1u << LZX_ALIGNED_TABLE_BITS> packed;
    // All eight codes have 3 bits (see `positions` below).
    bool flat = false;

    bool build()
    {
        if (!tree::build())
            return false;
        for (uint32_t i = 0; i < packed.size(); i++)
            packed[i] = static_cast<uint16_t>(table[i] << 8 | lengths[table[i]]);
        flat = true;
        for (uint8_t length : lengths)
            flat = flat && length == 3;
        return true;
    }

    // The entry for the code at the front of `bits`.
    LZX_INLINE uint32_t lookup(lzx::bitbuf_t bits) const
    {
        return packed[static_cast<uint32_t>(bits) & (packed.size() - 1)];
    }

    template <typename Bits> LZX_INLINE uint32_t decode(Bits &in) const
    {
        const uint32_t entry = lookup(in.peek());
        in.consume(entry & 0xff);
        return entry >> 8;
    }
};

/*
 * The main tree: its lengths, and the decoder's own table (main_table.h),
 * whose entry tells the symbol, its code's bits and a whole verbatim
 * match's bits at once. The table's direct part is cleared only when a
 * reuse block comes before any tree, which then reads every code as
 * literal 0 taking no bits.
 */
struct main_tree {
    std::array<uint8_t, LZX_MAIN_SYMBOLS> lengths{};
    std::array<uint32_t, lzx::MAIN_TABLE_ENTRIES> table;
    bool built = false;
    // Literals take over half the code space: the 32-bit fast loop picks
    // its refill order by it, the 64-bit one its table's bias.
    bool literal_heavy = false;
    // The bias the table was built with (main_table.h): LOOKUP_BIAS for
    // literal-heavy trees in a 64-bit build, where it makes literals
    // faster; elsewhere 0, as module, executable and text lost 3-5% with
    // it.
    uint32_t bias = 0;

    // The 64-bit loop takes the bias only in a block long enough to repay
    // counting the literals' code space (a 64-byte member -6% with it).
    static constexpr uint32_t BIAS_MIN_BLOCK = 1024;

    bool build(uint32_t block_length)
    {
        literal_heavy = (!WIDE_BUFFER || block_length >= BIAS_MIN_BLOCK) &&
                        literal_space() > 1u << (LZX_MAX_CODE_LENGTH - 1);
        const bool biased = WIDE_BUFFER && literal_heavy;
        built = lzx::build_main_table(lengths.data(), table.data(), biased, &bias) == 1;
        return built;
    }

    // The code space the literals take, in units of 2^-16 of the whole;
    // by a table, as a branch per length would be a guess per length.
    uint32_t literal_space() const
    {
        static constexpr std::array<uint32_t, 256> space_of = [] {
            std::array<uint32_t, 256> space{};
            for (uint32_t length = 1; length <= LZX_MAX_CODE_LENGTH; length++)
                space[length] = 1u << (LZX_MAX_CODE_LENGTH - length);
            return space;
        }();
        uint32_t space = 0;
        for (uint32_t s = 0; s < LZX_FIRST_MATCH_SYMBOL; s++)
            space += space_of[lengths[s]];
        return space;
    }

    void clear_if_unbuilt()
    {
        if (!built) {
            std::memset(table.data(), 0, sizeof(uint32_t) << lzx::MAIN_TABLE_BITS);
            built = true;
            bias = 0;
        }
    }

    // The entry under the next code; needs 16 valid bits.
    uint32_t lookup(const bit_reader &in) const { return lzx::main_lookup(table.data(), in.peek()); }
};

// (old - change) mod 17, taken properly: a 19 run whose second symbol is
// 18 or 19 can ask for a change past the table's lower end.
uint8_t apply_change(uint8_t old, uint32_t change)
{
    int32_t index = int32_t{old} - static_cast<int32_t>(change) + 17;
    if (index < 0)
        index += 17;
    return lzx_delta_mod17[index];
}

// One pass of main-tree lengths, [first, end), sent as changes through a
// freshly sent pretree. `fix` is 1 in the first pass and 0 in the second:
// the first pass's runs are one longer. A run is cut at the pass's end.
bool read_length_pass(bit_reader &in, main_tree &main, uint32_t first, uint32_t end,
                      uint32_t fix)
{
    pretree pre;
    for (auto &length : pre.lengths)
        length = static_cast<uint8_t>(in.read(4));
    REFUSE_IF(!pre.build());

    uint8_t *lengths = main.lengths.data();
    uint32_t i = first;
    while (i < end) {
        in.ensure(16);
        uint32_t symbol = pre.decode(in);
        uint32_t run;
        uint8_t value = 0;
        if (symbol < 17) {
            lengths[i] = apply_change(lengths[i], symbol);
            i++;
            continue;
        } else if (symbol == 17) {
            run = 3 + fix + in.read(4);
        } else if (symbol == 18) {
            run = 19 + fix + in.read(6 - fix);
        } else {
            run = 3 + fix + in.read(1);
            in.ensure(16);
            value = apply_change(lengths[i], pre.decode(in));
        }
        for (uint32_t stop = i + run < end ? i + run : end; i < stop; i++)
            lengths[i] = value;
    }
    return true;
}

// False when a pretree or the main tree is no complete code.
bool read_main_tree(bit_reader &in, main_tree &main, uint32_t block_length)
{
    return read_length_pass(in, main, 0, LZX_FIRST_MATCH_SYMBOL, 1) &&
           read_length_pass(in, main, LZX_FIRST_MATCH_SYMBOL, LZX_MAIN_SYMBOLS, 0) &&
           main.build(block_length);
}

bool read_aligned_tree(bit_reader &in, aligned_tree &aligned)
{
    for (auto &length : aligned.lengths)
        length = static_cast<uint8_t>(in.read(3));
    REFUSE_IF(!aligned.build());
    return true;
}

/*
 * How a block sends its match positions, as the fast loop's copies know
 * it: VERBATIM, all extra bits plain; ALIGNED, from 3 extra bits on the
 * last three through the aligned tree; FLAT, the same through an aligned
 * tree whose eight codes all have 3 bits. A flat tree's code is its
 * symbol's own 3 bits, first bit highest, so there a match takes exactly
 * the bits it takes in a verbatim block and leaves the buffer with the
 * entry's one shift, without waiting for an aligned lookup; only its
 * position is put together differently. A packer sends a flat tree when
 * the low position bits are noise, as in 22 of the 32 blocks of the
 * literal-heavy bench stream (that stream +5% on x86-64, +4% native32,
 * +3% under Wine).
 */
enum class positions { VERBATIM, ALIGNED, FLAT };

// Whether the 64-bit loop looks the next code up before it knows if the
// symbol is a literal or a match: wherever the entry tells all of a
// match's bits. Not through an uneven aligned tree, where most matches
// would waste that lookup (module -2% with it).
template <positions P> [[maybe_unused]] constexpr bool LOOK_AHEAD = P != positions::ALIGNED;

// The symbol of a flat aligned code, whose 3 bits lie in `code`'s low
// bits in stream order: those bits reversed, nibble c of the constant.
LZX_INLINE uint32_t flat_symbol(uint32_t code)
{
    return (0x73516240u >> (4 * (code & 7))) & 7;
}

// Whether a match at position 2 to 7 is copied in eight-byte steps once
// its pattern is laid out, or byte by byte: native32 module +2%, but
// x86-64 text -7%, module -2%, so only in 32-bit builds.
constexpr bool SHORT_REPEAT_STEPS = sizeof(void *) == 4;

#if LZX_X86
// Sixteen bytes of the pattern of `position` (2 to 7) bytes at `from`, at
// `to`, by SSSE3's byte shuffle; reads 16 bytes at `from`. Not forced
// inline: inlined where the caller is built for SSSE3 too (the BMI2 copy
// of the fast loop), never called elsewhere.
__attribute__((target("ssse3"))) inline void repeat_pattern_ssse3(uint8_t *to, const uint8_t *from,
                                                                   uint32_t position)
{
    alignas(16) static constexpr uint8_t repeat[8][16] = {
        {},
        {},
        {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
        {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
        {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3},
        {0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0, 1, 2, 3, 4, 0},
        {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4, 5, 0, 1, 2, 3},
        {0, 1, 2, 3, 4, 5, 6, 0, 1, 2, 3, 4, 5, 6, 0, 1}};
    const __m128i pattern = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
    const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i *>(repeat[position]));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_shuffle_epi8(pattern, order));
}
#else
inline void repeat_pattern_ssse3(uint8_t *to, const uint8_t *from, uint32_t)
{
    for (uint32_t i = 0; i < 16; i++)
        to[i] = from[i];
}
#endif

// Copies a match whose source lies `position` bytes back inside the
// output, with room for FAST_ROOM bytes at `to`. Copies run from ascending
// addresses so that a match may read what it has just written (a short
// position repeats its bytes). Most matches are short, so the first two
// eight-byte steps are taken without asking; the steps may write up to 15
// bytes past the match (31 with WIDE), which later output overwrites.
// SSSE3: the caller is built for it; WIDE: a literal-heavy tree's block.
template <bool SSSE3, bool WIDE>
LZX_INLINE void copy_match_fast(uint8_t *to, uint32_t position, uint32_t length)
{
    const uint8_t *from = to - position;
    uint8_t *end = to + length;
    if (WIDE && position >= 16) {
        // Two 16-byte steps without asking, which take most of a
        // literal-heavy stream's longer matches (soundfx.boot +2%; text
        // -5% and executable -3% where it was taken for every tree).
        using bytes16 = uint8_t __attribute__((vector_size(16)));
        bytes16 step;
        std::memcpy(&step, from, sizeof step);
        std::memcpy(to, &step, sizeof step);
        std::memcpy(&step, from + 16, sizeof step);
        std::memcpy(to + 16, &step, sizeof step);
        to += 32;
        from += 32;
        while (to < end) {
            std::memcpy(&step, from, sizeof step);
            std::memcpy(to, &step, sizeof step);
            to += 16;
            from += 16;
        }
    } else if (position >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + 8, from + 8, 8);
        to += 16;
        from += 16;
        while (to < end) {
            std::memcpy(to, from, 8);
            to += 8;
            from += 8;
        }
    } else if (position == 1) {
        // One byte repeated: two stores of eight copies without a call,
        // and memset, which is wider, only for the rest of a long run
        // (runs +10%; eight-byte stores alone: -36%).
        const uint8_t byte = *from;
        const uint64_t repeated = 0x0101010101010101ull * byte;
        std::memcpy(to, &repeated, 8);
        std::memcpy(to + 8, &repeated, 8);
        if (length > 16)
            std::memset(to + 16, byte, length - 16);
    } else if (SSSE3 && length <= 16) {
        // 2 to 7: the pattern's bytes laid out by one shuffle and stored
        // at once, where the steps below take a loop whose end is a guess
        // (x86-64 executable +6%).
        repeat_pattern_ssse3(to, from, position);
    } else if (SHORT_REPEAT_STEPS) {
        // 2 to 7: four bytes one by one, four more from where the repeat
        // of the pattern lies, and the source moved back to a multiple of
        // the position at least eight behind, from where eight-byte steps
        // repeat it.
        static constexpr int8_t second_four[8] = {0, 0, 2, 1, 0, 4, 4, 4};
        static constexpr int8_t then_back[8] = {0, 0, 0, -1, -4, 1, 2, 3};
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        to[3] = from[3];
        from += second_four[position];
        std::memcpy(to + 4, from, 4);
        from -= then_back[position];
        to += 8;
        while (to < end) {
            std::memcpy(to, from, 8);
            to += 8;
            from += 8;
        }
    } else {
        do {
            *to++ = *from++;
        } while (to < end);
    }
}

// A match whose source lies inside the output, byte by byte.
inline void copy_match_careful(uint8_t *to, uint32_t position, uint32_t length)
{
    const uint8_t *from = to - position;
    for (uint32_t i = 0; i < length; i++)
        to[i] = from[i];
}

// A match reaching before the start of the output copies from its first
// byte on, each byte read just before it is written. At output position 0
// that means the zero bytes of an empty destination; the destination is
// not cleared beforehand, so those zeros are written here.
inline void copy_match_before_start(uint8_t *out, size_t pos, uint32_t length)
{
    if (pos == 0) {
        std::memset(out, 0, length);
        return;
    }
    for (uint32_t i = 0; i < length; i++)
        out[pos + i] = out[i];
}

struct decoder;
void decode_fast_generic(decoder &d, uint32_t type, size_t limit);
void decode_fast_bmi2(decoder &d, uint32_t type, size_t limit);

// 1: the tests ask for the generic loop even where BMI2 is there.
std::atomic<int> generic_forced{0};

bool use_bmi2()
{
    return (lzx::cpu_features() & lzx::CPU_BMI2) != 0 &&
           generic_forced.load(std::memory_order_relaxed) == 0;
}

// The decoder's state for one call; nothing outlives it.
struct decoder {
    decoder(const uint8_t *source, uint32_t source_length, uint8_t *destination,
            uint32_t destination_length)
        : in(source, source_length), out(destination), out_size(destination_length)
    {
    }

    bit_reader in;
    uint8_t *out;
    uint32_t out_size;
    const bool bmi2 = use_bmi2(); // which copy of the fast loop runs
    uint64_t out_pos = 0; // may run past out_size by one match; then we stop
    uint32_t last_position = 1;
    main_tree main;
    aligned_tree aligned;

    // A match's position and length from its symbol's extra fields, each
    // read after a refill. A position of 0 (slot 0) means the previous
    // match's position, `last`.
    static void read_match(bit_reader &bits, const aligned_tree &aligned, uint32_t symbol,
                           uint32_t type, uint32_t last, uint32_t *position, uint32_t *length)
    {
        const uint32_t info = lzx::match_info[symbol - LZX_FIRST_MATCH_SYMBOL];
        const uint32_t extra = lzx::match_position_extra(info);
        uint32_t p = lzx::match_position_base(info);
        if (type == LZX_BLOCK_ALIGNED && extra >= 3) {
            p += 8 * bits.read(extra - 3);
            bits.ensure(16);
            p += aligned.decode(bits);
        } else {
            p += bits.read(extra);
        }
        *position = p != 0 ? p : last;
        *length = lzx::match_length_base(info) + bits.read(lzx::match_length_extra(info));
    }

    // The same from a full 64-bit buffer, without a refill. The loop has
    // shifted the buffer by the entry's low byte, the whole match as a
    // verbatim block sends it, into `after`, and looked the next code up
    // from it into `ahead` (LOOK_AHEAD); this returns the next code's
    // entry. The match's fields are cut from the buffer as it was. Where
    // an aligned code stands for a position's last three bits, every
    // field is found from the entry, which counts the bits in front of
    // that code, and not from the slot's data loaded after it: the shift
    // to the aligned code waits for nothing else (module +8%), and nor
    // does the position, which the match's copy waits for (module +2%).
    template <positions P, uint32_t BIAS>
    LZX_INLINE static uint32_t take_match(lzx::fast_bits &bits, const aligned_tree &aligned,
                                          const uint32_t *table, uint32_t entry,
                                          lzx::bitbuf_t after, uint32_t ahead, uint32_t last,
                                          uint32_t *position, uint32_t *length)
    {
        const uint32_t info = lzx::match_info[lzx::entry_symbol(entry) - LZX_FIRST_MATCH_SYMBOL];
        const uint32_t length_extra = lzx::match_length_extra(info);
        const uint32_t code_bits = lzx::entry_code_bits(entry);
        const lzx::bitbuf_t saved = bits.peek();
        uint32_t p = lzx::match_position_base(info);
        const uint32_t before_aligned = lzx::entry_bits_before_aligned(entry);
        if (P != positions::VERBATIM && before_aligned != 0) {
            const uint32_t plain = static_cast<uint32_t>(saved >> code_bits) &
                                   ((1u << (before_aligned - code_bits)) - 1);
            uint32_t aligned_bits, aligned_symbol;
            if (P == positions::ALIGNED) {
                const uint32_t aligned_entry = aligned.lookup(saved >> before_aligned);
                aligned_bits = aligned_entry & 0xff;
                aligned_symbol = aligned_entry >> 8;
                // The entry's bits count three position bits that the
                // aligned code stands for. The match's other bits are
                // dropped while the aligned entry loads, and then the
                // aligned code by a shift that takes the whole entry,
                // whose symbol above bit 7 the shift's count ignores: the
                // next lookup waits for the load and one shift, not an add
                // too (module +2%, seven interleaved processes).
                const uint32_t other_bits = lzx::entry_symbol_bits<BIAS>(entry) - 3;
                bits.buffer = (saved >> other_bits) >> (aligned_entry & (lzx::BITBUF_BITS - 1));
                bits.avail -= other_bits + aligned_bits;
                ahead = lzx::main_lookup(table, bits.buffer);
            } else {
                aligned_bits = 3;
                aligned_symbol = flat_symbol(static_cast<uint32_t>(saved >> before_aligned));
                bits.drop_to(after, entry + BIAS);
            }
            p += 8 * plain + aligned_symbol;
            *length = lzx::match_length_base(info) +
                      (static_cast<uint32_t>(saved >> (before_aligned + aligned_bits)) &
                       ((1u << length_extra) - 1));
        } else {
            const uint32_t extra = lzx::match_position_extra(info);
            bits.drop_to(after, entry + BIAS);
            if (!LOOK_AHEAD<P>)
                ahead = lzx::main_lookup(table, after);
            const auto fields = static_cast<uint32_t>(saved >> code_bits);
            p += fields & ((1u << extra) - 1);
            *length = lzx::match_length_base(info) + ((fields >> extra) & ((1u << length_extra) - 1));
        }
        *position = p != 0 ? p : last;
        return ahead;
    }

    // A match's fields from a 32-bit buffer after its code has been
    // dropped and the buffer refilled: 24 valid bits hold them all (up to
    // 14 position and 6 length bits, or 11 position bits, a 7-bit aligned
    // code and 6 length bits), so they are cut from a saved copy as in
    // take_match, and one refill serves the whole match after its code.
    template <positions P>
    LZX_INLINE static void take_fields(lzx::fast_bits &bits, const aligned_tree &aligned,
                                       uint32_t entry, uint32_t last, uint32_t *position,
                                       uint32_t *length)
    {
        const uint32_t info = lzx::match_info[lzx::entry_symbol(entry) - LZX_FIRST_MATCH_SYMBOL];
        const uint32_t extra = lzx::match_position_extra(info);
        const uint32_t code_bits = lzx::entry_code_bits(entry);
        const auto fields = static_cast<uint32_t>(bits.peek());
        uint32_t p = lzx::match_position_base(info);
        const uint32_t before_aligned = lzx::entry_bits_before_aligned(entry);
        if (P != positions::VERBATIM && before_aligned != 0) {
            const uint32_t plain_bits = before_aligned - code_bits;
            p += 8 * (fields & ((1u << plain_bits) - 1));
            if (P == positions::ALIGNED) {
                bits.consume(plain_bits);
                p += aligned.decode(bits);
                *length = lzx::match_length_base(info) + bits.take(lzx::match_length_extra(info));
            } else {
                bits.consume(lzx::entry_symbol_bits(entry) - code_bits);
                p += flat_symbol(fields >> plain_bits);
                *length = lzx::match_length_base(info) +
                          ((fields >> (plain_bits + 3)) & ((1u << lzx::match_length_extra(info)) - 1));
            }
        } else {
            bits.consume(lzx::entry_symbol_bits(entry) - code_bits);
            p += fields & ((1u << extra) - 1);
            *length = lzx::match_length_base(info) +
                      ((fields >> extra) & ((1u << lzx::match_length_extra(info)) - 1));
        }
        *position = p != 0 ? p : last;
    }

    // Refills one fast-loop iteration may do: one before its first symbol
    // (or, in a 32-bit buffer, after a literal), and in a 32-bit buffer
    // two more for a match, after its code and after its fields. The loop
    // starts with one more.
    static constexpr uint32_t FAST_REFILLS = WIDE_BUFFER ? 1 : 3;

    // Input bytes behind an iteration's start that its refills may load:
    // each but the last moves on by at most SWAPPED_STEP, the last loads a
    // whole buffer; even, as the stack copy holds whole words. Then the
    // stack copy of the input the fast loop reads from.
    static constexpr uint32_t FAST_MARGIN =
        ((FAST_REFILLS - 1) * lzx::SWAPPED_STEP + sizeof(lzx::bitbuf_t) + 1) & ~1u;
    static constexpr uint32_t SWAP_CHUNK = 2048;

    // Literals one fast-loop iteration may store: two from a 64-bit
    // buffer, one from a 32-bit one.
    static constexpr uint32_t LITERALS_PER_ITERATION = WIDE_BUFFER ? 2 : 1;

    /*
     * One step of the 64-bit loop from the entry of the code at the front
     * of `bits`: one refill, then up to two literals (true), or a match's
     * position and length, behind a literal or not (false); *entry is the
     * next code's entry after.
     *
     * The refill comes before the entry's bits are dropped: it waits only
     * for the count, so it runs beside the table load instead of between
     * the shift and the next load. After a refill every bit of the buffer
     * is the stream's own, more than the count of valid bits says: 64 of
     * them hold two literals of up to 16 bits and the 16 bits the next
     * lookup may read, or a whole match and the next lookup (literal-heavy
     * +3%, text +4%, module -1% against three literals per refill after
     * the shift; a third literal per refill gained nothing).
     *
     * The buffer is shifted by the entry's low byte, which is a literal's
     * code or a whole verbatim match, and the next code is looked up from
     * that before the branch between literal and match (LOOK_AHEAD), so
     * the lookup runs while the branch is still in doubt: literal-only
     * streams +7%, text +0-5%, module, executable +1-2%, literal-heavy
     * +2% (five interleaved processes). When the second symbol is a match,
     * it is taken in this step with its look-ahead, as long as the
     * literal's bits, the match's and the 16 of the next lookup fit in the
     * 64 (literal-heavy +3%, module, executable +2%, text -2%); else the
     * next step refills and looks again.
     */
    template <positions P, uint32_t BIAS>
    LZX_INLINE bool decode_wide(lzx::fast_bits &bits, const uint32_t *table, uint32_t *entry,
                                uint8_t **to, uint32_t last, uint32_t *position,
                                uint32_t *length) const
    {
        static_assert(!WIDE_BUFFER ||
                          can_consume_and_then_look_up(2 * LZX_MAX_CODE_LENGTH, LZX_MAX_CODE_LENGTH),
                      "two literals and the next lookup from one refill");
        bits.refill_swapped();
        // `pre`: the buffer shifted by the entry's low field, BIAS bits
        // short of `after`, the buffer past the symbol.
        lzx::bitbuf_t pre = bits.buffer >> (*entry & lzx::ENTRY_LOW_MASK);
        lzx::bitbuf_t after = pre >> BIAS;
        uint32_t ahead = LOOK_AHEAD<P> ? lzx::main_lookup_from<BIAS>(table, pre) : 0;
        if (*entry >= lzx::MAIN_LITERAL_LIMIT) {
            *entry = take_match<P, BIAS>(bits, aligned, table, *entry, after, ahead, last,
                                         position, length);
            return false;
        }
        if (!LOOK_AHEAD<P>)
            ahead = lzx::main_lookup_from<BIAS>(table, pre);
        const uint32_t first_bits = lzx::entry_symbol_bits<BIAS>(*entry);
        bits.drop_to(after, *entry + BIAS);
        *(*to)++ = static_cast<uint8_t>(lzx::entry_symbol(*entry));
        *entry = ahead;
        pre = bits.buffer >> (*entry & lzx::ENTRY_LOW_MASK);
        after = pre >> BIAS;
        ahead = lzx::main_lookup_from<BIAS>(table, pre);
        if (*entry < lzx::MAIN_LITERAL_LIMIT) {
            bits.drop_to(after, *entry + BIAS);
            *(*to)++ = static_cast<uint8_t>(lzx::entry_symbol(*entry));
            *entry = ahead;
            return true;
        }
        // An aligned code takes up to 7 bits where the entry counts 3.
        constexpr uint32_t aligned_slack = P == positions::ALIGNED ? LZX_ALIGNED_TABLE_BITS - 3 : 0;
        if (first_bits + lzx::entry_symbol_bits<BIAS>(*entry) + aligned_slack + 16 >
            lzx::BITBUF_BITS)
            return true;
        *entry = take_match<P, BIAS>(bits, aligned, table, *entry, after, ahead, last, position,
                                     length);
        return false;
    }

    /*
     * One step of the 32-bit loop from the entry of the code at the front
     * of `bits`: a literal (true), or a match's position and length
     * (false); *entry is the next code's entry after. Every entry's low
     * byte is its code's length here. A 32-bit buffer holds 24 counted
     * bits after a refill, so a literal takes one refill, and a match one
     * after its code and one after its fields. The next code's entry is
     * looked up right after a literal's bits are dropped: a refill only
     * adds bits above the valid ones, so the entry stays good across it.
     *
     * LITERALS_FIRST: the refill comes before a literal's shift, as in
     * decode_wide, where all 32 bits then serve it and the next lookup;
     * but a match then needs three refills instead of two, so this order
     * is taken only for trees whose literals take over half the code
     * space (literal-heavy +12% native32, +8% under Wine, where module,
     * executable and text lost 4-6% with it).
     */
    template <positions P, bool LITERALS_FIRST>
    LZX_INLINE bool decode_narrow(lzx::fast_bits &bits, const uint32_t *table, uint32_t *entry,
                                  uint8_t **to, uint32_t last, uint32_t *position,
                                  uint32_t *length) const
    {
        static_assert(can_consume_and_then_look_up(0, LZX_MAX_CODE_LENGTH) &&
                          can_consume_and_then_look_up(MAX_SYMBOL_BITS - LZX_MAX_CODE_LENGTH, 0),
                      "a lookup, or a match's fields, from one refill");
        if (LITERALS_FIRST)
            bits.refill_swapped();
        if (*entry < lzx::MAIN_LITERAL_LIMIT) {
            bits.drop_code(*entry);
            *(*to)++ = static_cast<uint8_t>(lzx::entry_symbol(*entry));
            if (!LITERALS_FIRST)
                bits.refill_swapped();
            *entry = lzx::main_lookup(table, bits.peek());
            return true;
        }
        bits.drop_code(*entry);
        bits.refill_swapped();
        take_fields<P>(bits, aligned, *entry, last, position, length);
        bits.refill_swapped();
        *entry = lzx::main_lookup(table, bits.peek());
        return false;
    }

    // Symbols while the output stays FAST_ROOM bytes inside the
    // destination and the source has room for the iteration's refills,
    // until fewer than LITERALS_PER_ITERATION bytes are left before
    // `limit` (so the second literal needs no check of its own: x86-64
    // executable +4%, literal-heavy +1%); at least one symbol, and the
    // caller leaves at least that many bytes. Refills are branchless
    // (bit_reader.h). The reader and the output position live in locals:
    // stores through a byte pointer may alias anything, so members would
    // be reloaded around every output byte.
    template <positions P, bool SSE2, bool SSSE3, bool LITERALS_FIRST, uint32_t BIAS>
    LZX_INLINE void decode_fast(size_t limit)
    {
        // The caller's promises, on which no bound is checked below.
        assert(limit + FAST_ROOM <= out_size && limit - out_pos >= LITERALS_PER_ITERATION);
        assert(in.room_for(lzx::REFILL_STEP + FAST_MARGIN));
        lzx::fast_bits bits = in.fast();
        const uint8_t *const input_end = in.fast_end(FAST_MARGIN);
        const uint8_t *const source = in.source();
        const uint8_t *const source_end = in.source_end();
        uint8_t *const base = out;
        uint8_t *to = base + out_pos; // pointers, not indexes: one register
        uint8_t *const to_limit = base + limit;
        // An iteration may store LITERALS_PER_ITERATION literals, so
        // iterations start only while that many bytes are left before the
        // limit.
        uint8_t *const to_stop = to_limit - (LITERALS_PER_ITERATION - 1);
        uint32_t last = last_position;
        const uint32_t *table = main.table.data();
        // Every iteration ends by refilling and looking up the next
        // symbol's entry, so a match's copy overlaps that lookup (x86-64:
        // module and executable +2%; native32: text, module +4%,
        // executable +6%).
        bits.refill();
        uint32_t entry = lzx::main_lookup(table, bits.peek());
        // The input is read from a copy on the stack, SWAP_CHUNK bytes at
        // a time with each word's bytes already swapped (x86-64: 16 bytes
        // in three SSE2 instructions; i686's baseline lacks SSE2 and swaps
        // byte pairs), so a refill is one plain load instead of a load
        // and two (i686) to seven instructions of swapping (x86-64: text
        // +13%, executable +10%; native32 text +5%). A chunk holds no more
        // than the output left could ask for (a symbol takes at most
        // MAX_SYMBOL_BITS and gives at least one byte), so a short block
        // does not swap input it will not read. A chunk starts at a word.
        alignas(16) uint8_t swapped[SWAP_CHUNK];
        for (;;) {
            const uint8_t *const chunk_source = bits.next;
            size_t chunk = static_cast<size_t>(source_end - chunk_source);
            const size_t wanted =
                static_cast<size_t>(to_limit - to) * (MAX_SYMBOL_BITS / 8 + 1) + FAST_MARGIN;
            chunk = chunk < wanted ? chunk : wanted;
            chunk = (chunk < SWAP_CHUNK ? chunk : SWAP_CHUNK) & ~size_t{1};
            lzx::swap_words<SSE2>(swapped, chunk_source, chunk);
            bits.next = swapped;
            const uint8_t *const chunk_end = swapped + (chunk - FAST_MARGIN);
            do {
                uint32_t position, length;
                if constexpr (WIDE_BUFFER) {
                    if (decode_wide<P, BIAS>(bits, table, &entry, &to, last, &position, &length))
                        continue;
                } else if (decode_narrow<P, LITERALS_FIRST>(bits, table, &entry, &to, last,
                                                            &position, &length)) {
                    continue;
                }
                last = position;
                if (position <= static_cast<size_t>(to - base))
                    copy_match_fast<SSSE3, BASELINE_SSE2 && BIAS != 0>(to, position, length);
                else
                    copy_match_before_start(base, static_cast<size_t>(to - base), length);
                to += length;
            } while (to < to_stop && bits.next <= chunk_end);
            bits.next = chunk_source + (bits.next - swapped);
            bits.to_word(source);
            if (!(to < to_stop && bits.next <= input_end))
                break;
        }
        in.resume(bits);
        out_pos = static_cast<uint64_t>(to - base);
        last_position = last;
    }
    // The fast loop's copy for the block: how its positions are sent and,
    // for a literal-heavy tree, the 32-bit loop's refill order or the
    // bias the 64-bit loop's table was built with.
    template <bool SSE2, bool SSSE3> LZX_INLINE void decode_fast_for(uint32_t type, size_t limit)
    {
        if (!main.literal_heavy) {
            decode_fast_block<SSE2, SSSE3, false, 0>(type, limit);
        } else if constexpr (!WIDE_BUFFER) {
            decode_fast_block<SSE2, SSSE3, true, 0>(type, limit);
        } else if (main.bias != 0) {
            decode_fast_block<SSE2, SSSE3, false, lzx::LOOKUP_BIAS>(type, limit);
        } else {
            decode_fast_block<SSE2, SSSE3, false, 0>(type, limit);
        }
    }

    template <bool SSE2, bool SSSE3, bool LITERALS_FIRST, uint32_t BIAS>
    LZX_INLINE void decode_fast_block(uint32_t type, size_t limit)
    {
        if (type != LZX_BLOCK_ALIGNED)
            decode_fast<positions::VERBATIM, SSE2, SSSE3, LITERALS_FIRST, BIAS>(limit);
        else if (aligned.flat)
            decode_fast<positions::FLAT, SSE2, SSSE3, LITERALS_FIRST, BIAS>(limit);
        else
            decode_fast<positions::ALIGNED, SSE2, SSSE3, LITERALS_FIRST, BIAS>(limit);
    }

    // One symbol, storing only what falls inside the destination.
    void decode_careful(uint32_t type)
    {
        in.ensure(16);
        const uint32_t entry = main.lookup(in);
        in.consume(lzx::entry_code_bits(entry));
        const uint32_t symbol = lzx::entry_symbol(entry);
        if (symbol < LZX_FIRST_MATCH_SYMBOL) {
            if (out_pos < out_size)
                out[out_pos] = static_cast<uint8_t>(symbol);
            out_pos++;
            return;
        }
        uint32_t position, length;
        read_match(in, aligned, symbol, type, last_position, &position, &length);
        last_position = position;
        uint64_t end = out_pos + length;
        auto stored = static_cast<uint32_t>((end < out_size ? end : out_size) - out_pos);
        if (position <= out_pos)
            copy_match_careful(out + out_pos, position, stored);
        else
            copy_match_before_start(out, static_cast<size_t>(out_pos), stored);
        out_pos = end;
    }

    // Decodes symbols until the block has produced its length (at least
    // one symbol, also for a block of length 0). Returns false once the
    // output has passed the destination's end.
    bool decode_symbols(uint32_t type, uint32_t block_length)
    {
        const uint64_t block_end = out_pos + block_length;
        do {
            if (out_pos + FAST_ROOM <= out_size && in.room_for(lzx::REFILL_STEP + FAST_MARGIN)) {
                uint64_t fast_end = out_size - FAST_ROOM;
                auto limit = static_cast<size_t>(block_end < fast_end ? block_end : fast_end);
                if (limit - out_pos >= LITERALS_PER_ITERATION) {
                    (bmi2 ? decode_fast_bmi2 : decode_fast_generic)(*this, type, limit);
                    continue;
                }
            }
            decode_careful(type);
            REFUSE_IF(out_pos > out_size);
        } while (out_pos < block_end);
        return true;
    }

    // One block: header, trees, symbols. False ends decoding.
    bool decode_block()
    {
        uint32_t type = in.read(3);
        if (type == LZX_BLOCK_ALIGNED && !read_aligned_tree(in, aligned))
            return false;
        uint32_t block_length = in.read(8) << 16;
        block_length |= in.read(8) << 8;
        block_length |= in.read(8);
        if (type == LZX_BLOCK_REUSE)
            main.clear_if_unbuilt();
        else
            REFUSE_IF(!read_main_tree(in, main, block_length));
        return decode_symbols(type, block_length);
    }
};

/*
 * The fast loop twice: as the build's baseline allows, and for processors
 * with BMI2, whose shifts by a register count (shrx) take one instruction
 * without the count in CL and leave the flags alone, and whose bzhi cuts
 * an n-bit field in one; chosen per call from CPUID's answer, kept. That
 * copy may use SSE2 too, which every processor with BMI2 has and which a
 * 32-bit build's baseline lacks: 16-byte swaps of the input copy, and one
 * instruction per eight-byte step of a match copy. A 64-bit build's copy
 * also takes SSSE3's shuffle for a match that repeats 2 to 7 bytes; not a
 * 32-bit one, where SSSE3 in the copy's target cost literal-heavy 3%.
 */
void decode_fast_generic(decoder &d, uint32_t type, size_t limit)
{
    d.decode_fast_for<BASELINE_SSE2, false>(type, limit);
}

#if LZX_X86 && defined(__x86_64__)
__attribute__((target("bmi2,sse2,ssse3"))) void decode_fast_bmi2(decoder &d, uint32_t type, size_t limit)
{
    d.decode_fast_for<true, true>(type, limit);
}
#elif LZX_X86
__attribute__((target("bmi2,sse2"))) void decode_fast_bmi2(decoder &d, uint32_t type, size_t limit)
{
    d.decode_fast_for<true, false>(type, limit);
}
#else
void decode_fast_bmi2(decoder &d, uint32_t type, size_t limit) { decode_fast_generic(d, type, limit); }
#endif

} // namespace

extern "C" int lzx_decode_force_generic(int force)
{
    generic_forced.store(force != 0, std::memory_order_relaxed);
    return (lzx::cpu_features() & lzx::CPU_BMI2) != 0;
}

extern "C" uint32_t lzx_decode(const uint8_t *source, uint8_t *destination,
                               uint32_t source_length, uint32_t destination_length)
{
    decoder d(source, source_length, destination, destination_length);
    while (d.decode_block() && d.in.input_left()) {
    }
    // Whatever the stream did not produce reads as zero. Clearing only this
    // tail, after decoding, gives the same bytes as clearing the whole
    // destination first (the output never writes behind its position) and
    // also wipes what eight-byte match copies wrote past the last match.
    if (d.out_pos < destination_length)
        std::memset(destination + d.out_pos, 0,
                    static_cast<size_t>(destination_length - d.out_pos));
    // Past the end only by one match, so the count cannot wrap back to
    // destination_length.
    return static_cast<uint32_t>(d.out_pos);
}

extern "C" uint32_t lzx_decompress(const uint8_t *source, uint8_t *destination,
                                   uint32_t source_length, uint32_t destination_length)
{
    if (source == nullptr || destination == nullptr || source_length == 0 ||
        destination_length == 0)
        return 0;
    return lzx_decode(source, destination, source_length, destination_length);
}
