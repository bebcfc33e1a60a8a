/*
 * tree_encode.cpp - planning the pretree passes
 *
 * Each length of a pass can be sent as a change (pretree symbols 0-16,
 * the difference modulo 17 against the length the decoder holds), or
 * several at once: 17 and 18 send runs of zero lengths, 19 a short run of
 * one value. In the first pass every run is one longer than in the
 * second, and 18 has a five-bit field instead of six; that offset is `fix`
 * below, as the decoder calls it.
 *
 * The cheapest way through a pass depends on the pretree's code lengths,
 * which depend on the way taken. The plan is a shortest path over the
 * pass's positions (cost[j]: the cheapest way from length j to the end)
 * priced with guessed pretree costs, then re-priced with the pretree that
 * the path itself would build, a few times; the cheapest path seen wins.
 * A run of zeros is tried only at the few lengths that can be best (see
 * the landings below), so a pass costs a few thousand steps: little next
 * to the block it describes, also when the block splitter prices trees
 * for every chunk.
 *
 * Runs are never planned past the end of their pass: the decoder would
 * cut them there, but a packer that never leans on that is the safer
 * reference for other readers of the format.
 */
#include "tree_encode.h"

#include <string.h>

#include "huffman_encode.h"

namespace lzx {

namespace {

constexpr uint32_t ZERO_RUN_SHORT = 17; // 4-bit field
constexpr uint32_t ZERO_RUN_LONG = 18;  // 5-bit (first pass) or 6-bit field
constexpr uint32_t SAME_RUN = 19;       // 1-bit field and a change
constexpr uint32_t UNUSED_SYMBOL_BITS = 7;
constexpr uint32_t NO_COST = 0xffffffffu;

constexpr uint32_t make_op(uint32_t symbol, uint32_t field = 0, uint32_t second = 0)
{
    return symbol | field << 8 | second << 16;
}
constexpr uint32_t op_symbol(uint32_t op) { return op & 0xff; }
constexpr uint32_t op_field(uint32_t op) { return (op >> 8) & 0xff; }
constexpr uint32_t op_second(uint32_t op) { return (op >> 16) & 0xff; }

uint32_t change_symbol(uint8_t held, uint8_t wanted)
{
    return (uint32_t{held} + 17 - wanted) % 17;
}

struct pass_shape {
    uint32_t fix;
    uint32_t long_field_bits;
    uint32_t short_min, short_max; // zero lengths a 17 writes
    uint32_t long_min, long_max;   // zero lengths an 18 writes
    uint32_t same_min;             // a 19 writes same_min or same_min + 1
};

pass_shape shape_of(uint32_t first)
{
    uint32_t fix = first == 0 ? 1 : 0;
    uint32_t long_bits = 6 - fix;
    return {fix,           long_bits,
            3 + fix,       18 + fix,
            19 + fix,      19 + fix + (1u << long_bits) - 1,
            3 + fix};
}

uint32_t op_bits(uint32_t op, const pass_shape &shape, const uint32_t *symbol_bits)
{
    uint32_t symbol = op_symbol(op);
    uint32_t bits = symbol_bits[symbol];
    if (symbol == ZERO_RUN_SHORT)
        bits += 4;
    else if (symbol == ZERO_RUN_LONG)
        bits += shape.long_field_bits;
    else if (symbol == SAME_RUN)
        bits += 1 + symbol_bits[op_second(op)];
    return bits;
}

// Shortest path through the pass with the given pretree costs; writes the
// ops in order and returns their count.
uint32_t cheapest_ops(const uint8_t *held, const uint8_t *wanted, uint32_t n,
                      const pass_shape &shape, const uint32_t *symbol_bits, uint32_t *ops)
{
    uint32_t cost[MAX_PASS_SYMBOLS + 1];
    uint32_t choice[MAX_PASS_SYMBOLS + 1];
    uint32_t zeros_from[MAX_PASS_SYMBOLS + 1];
    uint32_t same_from[MAX_PASS_SYMBOLS + 1];
    zeros_from[n] = same_from[n] = 0;
    cost[n] = 0;
    const uint32_t short_run_bits = symbol_bits[ZERO_RUN_SHORT] + 4;
    const uint32_t long_run_bits = symbol_bits[ZERO_RUN_LONG] + shape.long_field_bits;
    const uint32_t same_run_bits = symbol_bits[SAME_RUN] + 1;
    for (uint32_t j = n; j-- > 0;) {
        zeros_from[j] = wanted[j] == 0 ? zeros_from[j + 1] + 1 : 0;
        same_from[j] = j + 1 < n && wanted[j + 1] == wanted[j] ? same_from[j + 1] + 1 : 1;

        uint32_t change = change_symbol(held[j], wanted[j]);
        uint32_t best_op = make_op(change);
        uint32_t best = symbol_bits[change] + cost[j + 1];
        // A run's price does not depend on its length, so only where it
        // lands matters: at the end of the zeros, as far as it reaches, or
        // where one more run of either kind can finish the zeros.
        const uint32_t zeros_end = j + zeros_from[j];
        const uint32_t landings[] = {zeros_end, zeros_end - shape.short_min,
                                     zeros_end - shape.long_min, j + shape.short_max,
                                     j + shape.long_max};
        auto best_landing = [&](uint32_t symbol, uint32_t min_run, uint32_t max_run,
                                uint32_t price) {
            for (uint32_t to : landings) {
                if (to > zeros_end || to < j + min_run || to > j + max_run)
                    continue;
                if (price + cost[to] < best) {
                    best = price + cost[to];
                    best_op = make_op(symbol, to - j - min_run);
                }
            }
        };
        if (zeros_from[j] >= shape.short_min) {
            best_landing(ZERO_RUN_SHORT, shape.short_min, shape.short_max, short_run_bits);
            best_landing(ZERO_RUN_LONG, shape.long_min, shape.long_max, long_run_bits);
        }
        for (uint32_t x = 0; x < 2 && shape.same_min + x <= same_from[j]; x++) {
            uint32_t c = same_run_bits + symbol_bits[change] + cost[j + shape.same_min + x];
            if (c < best) {
                best = c;
                best_op = make_op(SAME_RUN, x, change);
            }
        }
        cost[j] = best;
        choice[j] = best_op;
    }

    uint32_t count = 0;
    for (uint32_t j = 0; j < n;) {
        uint32_t op = choice[j];
        ops[count++] = op;
        switch (op_symbol(op)) {
        case ZERO_RUN_SHORT: j += shape.short_min + op_field(op); break;
        case ZERO_RUN_LONG: j += shape.long_min + op_field(op); break;
        case SAME_RUN: j += shape.same_min + op_field(op); break;
        default: j += 1; break;
        }
    }
    return count;
}

} // namespace

void plan_length_pass(const uint8_t *held, const uint8_t *wanted, uint32_t first,
                      uint32_t end, length_pass &pass, uint32_t rounds)
{
    const pass_shape shape = shape_of(first);
    const uint32_t n = end - first;
    uint32_t guess[LZX_PRETREE_SYMBOLS];
    for (uint32_t &bits : guess)
        bits = 5;

    uint32_t ops[MAX_PASS_SYMBOLS];
    pass.bits = NO_COST;
    for (uint32_t round = 0; round < rounds; round++) {
        uint32_t count = cheapest_ops(held + first, wanted + first, n, shape, guess, ops);

        uint32_t frequencies[LZX_PRETREE_SYMBOLS] = {};
        for (uint32_t i = 0; i < count; i++) {
            frequencies[op_symbol(ops[i])]++;
            if (op_symbol(ops[i]) == SAME_RUN)
                frequencies[op_second(ops[i])]++;
        }
        uint8_t lengths[LZX_PRETREE_SYMBOLS];
        build_code_lengths(frequencies, LZX_PRETREE_SYMBOLS, 15, lengths);

        uint32_t actual[LZX_PRETREE_SYMBOLS];
        for (uint32_t s = 0; s < LZX_PRETREE_SYMBOLS; s++)
            actual[s] = lengths[s];
        uint32_t bits = 4 * LZX_PRETREE_SYMBOLS;
        for (uint32_t i = 0; i < count; i++)
            bits += op_bits(ops[i], shape, actual);

        if (bits < pass.bits) {
            pass.bits = bits;
            pass.op_count = count;
            memcpy(pass.ops, ops, count * sizeof ops[0]);
            memcpy(pass.pretree_lengths, lengths, sizeof lengths);
        }
        for (uint32_t s = 0; s < LZX_PRETREE_SYMBOLS; s++)
            guess[s] = lengths[s] != 0 ? lengths[s] : UNUSED_SYMBOL_BITS;
    }
    build_codes(pass.pretree_lengths, LZX_PRETREE_SYMBOLS, pass.pretree_codes);
}

void write_length_pass(bit_writer &out, const length_pass &pass, uint32_t first)
{
    const pass_shape shape = shape_of(first);
    for (uint8_t length : pass.pretree_lengths)
        out.put(length, 4);
    auto put_symbol = [&](uint32_t symbol) {
        out.put(pass.pretree_codes[symbol], pass.pretree_lengths[symbol]);
    };
    for (uint32_t i = 0; i < pass.op_count; i++) {
        uint32_t op = pass.ops[i];
        uint32_t symbol = op_symbol(op);
        put_symbol(symbol);
        if (symbol == ZERO_RUN_SHORT) {
            out.put(op_field(op), 4);
        } else if (symbol == ZERO_RUN_LONG) {
            out.put(op_field(op), shape.long_field_bits);
        } else if (symbol == SAME_RUN) {
            out.put(op_field(op), 1);
            put_symbol(op_second(op));
        }
    }
}

} // namespace lzx
