// The hex dump: sixteen bytes to a line, with offset, hexadecimal bytes and
// characters from a built-in or user display table.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "kernels/sets.h"
#include "platform.h"
#include "varnox.h"

namespace varnox {

namespace {

constexpr char kSubstitute = '.';

constexpr DisplayTable MakeAsciiDisplay() {
    DisplayTable table{};
    for (unsigned b = 0x20; b <= 0x7F; ++b) table[b] = static_cast<unsigned char>(b);
    table[kTableSubstitute] = kSubstitute;
    return table;
}

constexpr DisplayTable MakeEbcdicDisplay() {
    DisplayTable table{};
    auto put = [&table](unsigned code, std::string_view characters) {
        for (char c : characters) table[code++] = static_cast<unsigned char>(c);
    };
    put(0x40, " ");
    put(0x4C, "<(+");
    put(0x50, "&");
    put(0x5A, "!$*);");
    put(0x60, "-/");
    put(0x6A, "|,%_>?");
    put(0x7A, ":#@'=\"");
    put(0x81, "abcdefghi");
    put(0x8B, "{");
    put(0x8E, "+");
    put(0x91, "jklmnopqr");
    put(0x9B, "}");
    put(0xA1, "~");
    put(0xA2, "stuvwxyz");
    put(0xAD, "[");
    put(0xBD, "]");
    put(0xC1, "ABCDEFGHI");
    put(0xD1, "JKLMNOPQR");
    put(0xE0, "\\");
    put(0xE2, "STUVWXYZ");
    put(0xF0, "0123456789");
    table[kTableSubstitute] = kSubstitute;
    return table;
}

constexpr DisplayTable kAsciiDisplay = MakeAsciiDisplay();
constexpr DisplayTable kEbcdicDisplay = MakeEbcdicDisplay();
static_assert(kEbcdicDisplay[0xC1] == 'A' && kEbcdicDisplay[0xE9] == 'Z' &&
              kEbcdicDisplay[0x7F] == '"' && kEbcdicDisplay[0xA9] == 'z');

// Reads up to n bytes; fewer only at the end of the file. False when a read
// fails.
bool ReadFully(int fd, unsigned char* bytes, std::size_t n, std::size_t& got) {
    got = 0;
    while (got < n) {
        const long count = platform::ReadSome(fd, reinterpret_cast<char*>(bytes) + got, n - got);
        if (count < 0 && platform::IsInterrupted(errno)) continue;
        if (count < 0) return false;
        if (count == 0) break;
        got += static_cast<std::size_t>(count);
    }
    return true;
}

// Reads one more byte than a table holds, so that a longer file shows.
DisplayTable LoadTableFile(std::string_view name) {
    const std::string path(name);
    unsigned char bytes[kTableSize + 1];
    std::size_t got = 0;
    const int fd = platform::OpenForReading(path.c_str());
    const bool read = fd >= 0 && ReadFully(fd, bytes, sizeof bytes, got);
    if (fd >= 0) platform::Close(fd);
    if (!read) FatalError(kExitTableMissing, "Can't find the Table \"%s\"", name);
    if (got != kTableSize && got != kTableSize - 1)
        FatalError(kExitTableSize, "%s is invalid (must be exactly %d bytes long)", name,
                   static_cast<int>(kTableSize));
    DisplayTable table{};
    std::copy_n(bytes, got, table.begin());
    if (got == kTableSize - 1) table[kTableSubstitute] = kSubstitute;
    return table;
}

DisplayTable ChooseTable(const Request& request) {
    switch (request.table) {
    case TableChoice::Ascii: return kAsciiDisplay;
    case TableChoice::Ebcdic: return kEbcdicDisplay;
    case TableChoice::File: break;
    }
    return LoadTableFile(request.tableFile);
}

// The character each byte shows as; a zero substitute shows nothing, which
// ends the character column, so a table with such a byte has no full line
// shape.
// A table that shows one range of bytes as themselves and every other byte
// as one character (the ASCII table) is also kept as that range, which a
// kernel applies sixteen bytes at once.
struct ShownCharacters {
    std::array<char, 256> of{};
    bool showsEveryByte = true;
    bool isRange = false;
    unsigned char first = 0, last = 0;
    char other = 0;
};

void FindRange(ShownCharacters& shown) {
    unsigned first = 0;
    while (first < 256 && shown.of[first] != static_cast<char>(first)) ++first;
    if (first == 256) return;
    unsigned last = first;
    while (last + 1 < 256 && shown.of[last + 1] == static_cast<char>(last + 1)) ++last;
    const char other = first > 0 ? shown.of[0] : last < 255 ? shown.of[255] : ' ';
    for (unsigned b = 0; b < 256; ++b)
        if ((b < first || b > last) && shown.of[b] != other) return;
    shown.isRange = true;
    shown.first = static_cast<unsigned char>(first);
    shown.last = static_cast<unsigned char>(last);
    shown.other = other;
}

ShownCharacters ShownBy(const DisplayTable& table) {
    ShownCharacters shown;
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char c = table[b] != 0 ? table[b] : table[kTableSubstitute];
        shown.of[b] = static_cast<char>(c);
        shown.showsEveryByte = shown.showsEveryByte && c != 0;
    }
    FindRange(shown);
    return shown;
}

// A line of sixteen bytes at an offset of eight digits has one shape:
// formatted without a branch, eight bytes a store. Other lines take
// FormatDumpLine.
constexpr std::size_t kWholeLineLength = 8 + 2 + kHexColumnWidth + 4 + 16 + 1;

// The bytes of a word, first byte in its low end, stored in that order on
// any processor.
void StoreBytes(char* out, std::uint64_t word) {
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    std::memcpy(out, &word, sizeof word);
}

constexpr std::uint64_t kBlanks = 0x2020202020202020;

template <std::size_t Count>
std::uint64_t LoadBytes(const char* in) {
    std::uint64_t word = 0;
    std::memcpy(&word, in, Count);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// The offset column of a line at an offset below 2^32: right-aligned in
// eight places, the leading zeros blanks.
std::uint64_t OffsetText(std::uint32_t offset) {
    std::uint64_t digits = 0;
    for (int i = 0; i < 4; ++i)
        digits |= LoadBytes<2>(kHexPairs[offset >> (24 - 8 * i) & 0xFF].data()) << (16 * i);
    const int zeros = offset == 0 ? 7 : __builtin_clz(offset) / 4;
    const std::uint64_t blanked = (std::uint64_t{1} << (8 * zeros)) - 1;
    return (digits & ~blanked) | (kBlanks & blanked);
}

// The offset column of whole lines, one after the other: past the first 256
// bytes only the last two digits change, but at every 256th byte.
class OffsetColumn {
  public:
    std::uint64_t TextOf(std::uint32_t offset) {
        if (offset >> 8 != high_ || offset < 0x100) {
            high_ = offset >> 8;
            text_ = OffsetText(offset);
            return text_;
        }
        const std::uint64_t last = LoadBytes<2>(kHexPairs[offset & 0xFF].data());
        return (text_ & 0x0000FFFFFFFFFFFF) | last << 48;
    }

  private:
    std::uint32_t high_ = 0xFFFFFFFF;  // no offset's: the first is made in full
    std::uint64_t text_ = 0;
};

// The run's set of kernels, through its table, for the dump line that is
// not one of a batch.
struct ActiveKernels {
    static void HexDigitsOf16(const unsigned char* bytes, char* out) {
        kernels::Active().hexDigitsOf16(bytes, out);
    }
    static void ShowRangeOf16(const unsigned char* bytes, unsigned char first, unsigned char last,
                              char other, char* out) {
        kernels::Active().showRangeOf16(bytes, first, last, other, out);
    }
};

// The character column of a line: the bytes of one range shown as
// themselves and the rest as one character, or each shown by the table.
struct ShowRange {
    unsigned char first, last;
    char other;
    template <class Kernels>
    void Into(const unsigned char* bytes, char* text) const {
        Kernels::ShowRangeOf16(bytes, first, last, other, text);
    }
};

struct ShowByTable {
    const std::array<char, 256>* of;
    template <class Kernels>
    void Into(const unsigned char* bytes, char* text) const {
        for (int half = 0; half < 2; ++half) {
            std::uint64_t characters = 0;
            for (int i = 0; i < 8; ++i)
                characters |= std::uint64_t{static_cast<unsigned char>((*of)[bytes[8 * half + i]])}
                              << (8 * i);
            StoreBytes(text + 8 * half, characters);
        }
    }
};

template <class Kernels, class Show>
[[gnu::always_inline]] inline void FormatWholeLine(std::uint64_t offsetText,
                                                   const unsigned char* bytes, Show show,
                                                   char* out) {
    StoreBytes(out, offsetText);
    out[8] = ':';
    out[9] = ' ';
    // Four digits and a blank a group; each store's last three bytes are
    // stored over by the next one.
    char hexDigits[32];
    Kernels::HexDigitsOf16(bytes, hexDigits);
    char* const hex = out + 10;
    for (int group = 0; group < 8; ++group)
        StoreBytes(hex + 5 * group, LoadBytes<4>(hexDigits + 4 * group) | kBlanks << 32);
    std::memcpy(hex + kHexColumnWidth, "   |", 4);
    char* const text = hex + kHexColumnWidth + 4;
    text[16] = '|';
    show.template Into<Kernels>(bytes, text);
}

// Writes one dump line, formatted in place in the output buffer, unless the
// table shows a byte as a line feed: such a line is written as text.
class DumpWriter {
  public:
    DumpWriter(const DisplayTable& table, OutputStream& out)
        : table_(table),
          shown_(ShownBy(table)),
          out_(out),
          showsLineFeed_(std::find(table.begin(), table.end(), kLineFeed) != table.end()) {
        char rendered[2];
        lineEndLength_ = out.RenderLine("\n", rendered);
        std::memcpy(lineEnd_, rendered, 2);
    }

    // Lines of sixteen bytes, one after the other from offset: where they
    // all have the one shape, a batch at a time straight into the output
    // buffer.
    void DumpWholeLines(const unsigned char* bytes, std::size_t lines, std::uint64_t offset) {
        if (showsLineFeed_ || !shown_.showsEveryByte || offset + 16 * lines > 0x100000000) {
            for (; lines > 0; --lines, bytes += 16, offset += 16) DumpLine(offset, bytes, 16);
            return;
        }
        WithShow([&](auto show) { DumpWholeLinesShown(bytes, lines, offset, show); });
    }

    void DumpLine(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
        if (showsLineFeed_) {
            char line[kDumpLineMax + 1];
            std::size_t length = FormatDumpLine(offset, bytes, count, table_, line);
            line[length++] = kLineFeed;
            out_.Write({line, length});
            return;
        }
        char* const room = out_.Reserve<kDumpLineMax + 1>(kDumpLineMax + 1);
        std::size_t length;
        if (count == 16 && offset <= 0xFFFFFFFF && shown_.showsEveryByte) {
            const std::uint64_t offsetText = offsets_.TextOf(static_cast<std::uint32_t>(offset));
            WithShow(
                [&](auto show) { FormatWholeLine<ActiveKernels>(offsetText, bytes, show, room); });
            length = kWholeLineLength;
        } else {
            length = FormatDumpLine(offset, bytes, count, table_, room);
        }
        room[length++] = kLineFeed;
        out_.CommitLine(length);
    }

  private:
    // The character column's show, handed to use.
    template <class Use>
    void WithShow(Use use) const {
        if (shown_.isRange)
            use(ShowRange{shown_.first, shown_.last, shown_.other});
        else
            use(ShowByTable{&shown_.of});
    }

    // The batches compiled for the run's set of kernels.
    template <class Show>
    void DumpWholeLinesShown(const unsigned char* bytes, std::size_t lines, std::uint64_t offset,
                             const Show show) {
        BatchesLoop<Show> loop{*this, show};
        kernels::WithInlineKernels(loop, bytes, lines, offset);
    }

    template <class Show>
    struct BatchesLoop {
        DumpWriter& writer;
        const Show show;
        template <class Kernels>
        [[gnu::always_inline]] void Run(const unsigned char* bytes, std::size_t lines,
                                        std::uint64_t offset) {
            writer.DumpBatches<Kernels>(bytes, lines, offset, show);
        }
    };

    // A batch at a time, with the show and the offset column in locals that
    // no byte written can change: a range's bounds stay in registers.
    template <class Kernels, class Show>
    [[gnu::always_inline]] void DumpBatches(const unsigned char* bytes, std::size_t lines,
                                            std::uint64_t offset, const Show show) {
        constexpr std::size_t kBatch = 64, kRoom = kWholeLineLength + 2;
        OffsetColumn offsets = offsets_;
        const std::size_t lineEndLength = lineEndLength_;
        const char lineEnd[2] = {lineEnd_[0], lineEnd_[1]};
        while (lines > 0) {
            const std::size_t count = std::min(lines, kBatch);
            char* const start = out_.Reserve<kBatch * kRoom>(count * kRoom);
            char* at = start;
            for (std::size_t i = 0; i < count; ++i, bytes += 16, offset += 16) {
                FormatWholeLine<Kernels>(offsets.TextOf(static_cast<std::uint32_t>(offset)), bytes,
                                         show, at);
                at += kWholeLineLength;
                std::memcpy(at, lineEnd, 2);
                at += lineEndLength;
            }
            out_.Commit(static_cast<std::size_t>(at - start));
            lines -= count;
        }
        offsets_ = offsets;
    }

    const DisplayTable& table_;
    const ShownCharacters shown_;
    OutputStream& out_;
    const bool showsLineFeed_;
    OffsetColumn offsets_;
    char lineEnd_[2];
    std::size_t lineEndLength_;
};

}  // namespace

std::size_t FormatDumpLine(std::uint64_t offset, const unsigned char* bytes, std::size_t count,
                           const DisplayTable& table, char* out) {
    char* at = out;
    // Offset: upper-case hexadecimal, right-aligned in eight places, growing
    // past eight digits rather than wrapping.
    char digits[16];
    std::size_t length = 0;
    do {
        digits[length++] = kHexDigits[offset & 15];
        offset >>= 4;
    } while (offset != 0);
    if (length < 8) at = std::fill_n(at, 8 - length, ' ');
    while (length > 0) *at++ = digits[--length];
    *at++ = ':';
    *at++ = ' ';

    char* const hexStart = at;
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(at, kHexPairs[bytes[i]].data(), 2);
        at += 2;
        if (i % 2 == 1) *at++ = ' ';
    }
    at = std::fill_n(at, kHexColumnWidth - static_cast<std::size_t>(at - hexStart), ' ');
    at = std::copy_n("   |", 4, at);

    // A zero substitute ends the column at the first byte without a
    // character of its own.
    std::size_t shown = 0;
    for (; shown < count; ++shown) {
        unsigned char c = table[bytes[shown]];
        if (c == 0) c = table[kTableSubstitute];
        if (c == 0) break;
        *at++ = static_cast<char>(c);
    }
    at = std::fill_n(at, 16 - shown, ' ');
    *at++ = '|';
    return static_cast<std::size_t>(at - out);
}

int HexDumpStream(Run& run) {
    const DisplayTable table = ChooseTable(run.request);
    DumpWriter writer(table, run.out);
    std::uint64_t offset = 0;
    unsigned char carried[16];
    std::size_t held = 0;
    for (std::span<char> block = run.in.ReadBlock(); !block.empty(); block = run.in.ReadBlock()) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(block.data());
        std::size_t left = block.size();
        if (held > 0) {
            const std::size_t take = std::min(left, 16 - held);
            std::memcpy(carried + held, bytes, take);
            held += take;
            bytes += take;
            left -= take;
            if (held < 16) continue;
            writer.DumpLine(offset, carried, 16);
            offset += 16;
            held = 0;
        }
        writer.DumpWholeLines(bytes, left / 16, offset);
        bytes += left / 16 * 16;
        offset += left / 16 * 16;
        left %= 16;
        std::memcpy(carried, bytes, left);
        held = left;
    }
    // The bytes that came before a failed read are dumped as well: the
    // failure is reported after them.
    if (held > 0) writer.DumpLine(offset, carried, held);
    return kExitSuccess;
}

}  // namespace varnox
