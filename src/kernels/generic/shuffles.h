// The controls of the byte shuffles that pack a register's kept bytes and
// write a compact listing's texts: one table for every set whose shuffle
// takes a register of 16 bytes and makes 0 of an index from 0x80 up
// (SSSE3's pshufb, NEON's tbl).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace varnox::kernels::generic {

// For each 8-bit mask of dropped bytes: the positions of the kept ones in
// order (then 0x80 or more, which a byte shuffle makes 0), in the low half of a
// register and in the high half, and how many there are.
struct PackingTable {
    std::array<std::array<std::uint64_t, 256>, 2> positions{};
    std::array<std::uint8_t, 256> kept{};
};

constexpr PackingTable MakePackingTable() {
    PackingTable table;
    for (unsigned dropped = 0; dropped < 256; ++dropped) {
        std::uint64_t positions = 0;
        unsigned kept = 0;
        for (unsigned at = 0; at < 8; ++at)
            if ((dropped >> at & 1) == 0) positions |= std::uint64_t{at} << (8 * kept++);
        for (unsigned rest = kept; rest < 8; ++rest) positions |= std::uint64_t{0x80} << (8 * rest);
        table.positions[0][dropped] = positions;
        table.positions[1][dropped] = positions + 0x0808080808080808;
        table.kept[dropped] = static_cast<std::uint8_t>(kept);
    }
    return table;
}

inline constexpr PackingTable kPacking = MakePackingTable();

// A compact chunk's bytes fall in four kinds, by whether the byte and the
// one before it are printable; each writes a fixed text of at most 7 bytes.
// Four bytes' hexadecimal digits and characters and the constant bytes
// make one source register; one shuffle writes the texts of a pair of
// bytes one after the other, 14 bytes at most, and one store puts them
// where the lengths before the pair end.
struct CompactShuffles {
    // [line end][pair in its source][kind of the first][kind of the second]
    alignas(16) std::array<
        std::array<std::array<std::array<std::array<std::uint8_t, 16>, 4>, 4>, 2>, 2> controls{};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 2> lengths{};  // by kind, padded
};

// A source holds the high digits of its four bytes, their low digits,
// the bytes themselves and then ", CR and LF.
inline constexpr std::uint8_t kSourceHigh = 0, kSourceLow = 4, kSourceByte = 8, kSourceQuote = 12,
                              kSourceCr = 13, kSourceLf = 14;

// The shuffle control of one byte's text, the byte being at source place
// at: a kind is 1 for a printable byte, plus 2 after a printable byte.
// Returns the text's length.
constexpr std::size_t CompactTextControl(unsigned kind, unsigned at, bool crlf,
                                         std::uint8_t* control) {
    std::size_t n = 0;
    const auto add = [&](unsigned from) { control[n++] = static_cast<std::uint8_t>(from); };
    const auto endLine = [&] {
        if (crlf) add(kSourceCr);
        add(kSourceLf);
    };
    const bool printable = kind & 1, after = kind & 2;
    if (printable && !after) add(kSourceQuote);
    if (!printable && after) {
        add(kSourceQuote);
        endLine();
    }
    if (printable) {
        add(kSourceByte + at);
    } else {
        add(kSourceHigh + at);
        add(kSourceLow + at);
        endLine();
    }
    return n;
}

constexpr CompactShuffles MakeCompactShuffles() {
    CompactShuffles table;
    for (unsigned crlf = 0; crlf < 2; ++crlf) {
        for (unsigned kind = 0; kind < 4; ++kind) {
            std::uint8_t unused[8] = {};
            table.lengths[crlf][kind] =
                static_cast<std::uint8_t>(CompactTextControl(kind, 0, crlf, unused));
        }
        for (unsigned pair = 0; pair < 2; ++pair)
            for (unsigned first = 0; first < 4; ++first)
                for (unsigned second = 0; second < 4; ++second) {
                    auto& control = table.controls[crlf][pair][first][second];
                    for (auto& from : control) from = 0x80;
                    const std::size_t n = CompactTextControl(first, 2 * pair, crlf, control.data());
                    CompactTextControl(second, 2 * pair + 1, crlf, control.data() + n);
                }
    }
    return table;
}

inline constexpr CompactShuffles kCompactShuffles = MakeCompactShuffles();

}  // namespace varnox::kernels::generic
