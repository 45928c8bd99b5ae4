// The hex dump: sixteen bytes to a line, with offset, hexadecimal bytes and
// characters from a built-in or user display table.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.h"
#include "varnox.h"

namespace varnox {

namespace {

constexpr char kSubstitute = '.';

// The two hexadecimal digits of every byte value.
constexpr std::array<std::array<char, 2>, 256> MakeHexPairs() {
    std::array<std::array<char, 2>, 256> pairs{};
    for (unsigned b = 0; b < 256; ++b) pairs[b] = {kHexDigits[b >> 4], kHexDigits[b & 15]};
    return pairs;
}

constexpr auto kHexPairs = MakeHexPairs();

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
struct ShownCharacters {
    std::array<char, 256> of{};
    bool showsEveryByte = true;
};

ShownCharacters ShownBy(const DisplayTable& table) {
    ShownCharacters shown;
    for (unsigned b = 0; b < 256; ++b) {
        const unsigned char c = table[b] != 0 ? table[b] : table[kTableSubstitute];
        shown.of[b] = static_cast<char>(c);
        shown.showsEveryByte = shown.showsEveryByte && c != 0;
    }
    return shown;
}

// A line of sixteen bytes at an offset of eight digits has one shape:
// formatted without a branch. Other lines take FormatDumpLine.
constexpr std::size_t kWholeLineLength = 8 + 2 + kHexColumnWidth + 4 + 16 + 1;

void FormatWholeLine(std::uint32_t offset, const unsigned char* bytes,
                     const ShownCharacters& shown, char* out) {
    // Right-aligned in eight places: the leading zeros become blanks.
    for (int i = 0; i < 4; ++i)
        std::memcpy(out + 2 * i, kHexPairs[offset >> (24 - 8 * i) & 0xFF].data(), 2);
    const int zeros = offset == 0 ? 7 : __builtin_clz(offset) / 4;
    for (int i = 0; i < zeros; ++i) out[i] = ' ';
    out[8] = ':';
    out[9] = ' ';
    char digits[32];
    kernels::active::HexDigitsOf16(bytes, digits);
    char* hex = out + 10;
    for (int group = 0; group < 8; ++group, hex += 5) {
        std::memcpy(hex, digits + 4 * group, 4);
        hex[4] = ' ';
    }
    std::memcpy(hex, "   |", 4);
    char* text = hex + 4;
    for (int i = 0; i < 16; ++i) text[i] = shown.of[bytes[i]];
    text[16] = '|';
}

// Writes one dump line, formatted in place in the output buffer, unless the
// table shows a byte as a line feed: such a line is written as text.
class DumpWriter {
  public:
    DumpWriter(const DisplayTable& table, OutputStream& out)
        : table_(table),
          shown_(ShownBy(table)),
          out_(out),
          showsLineFeed_(std::find(table.begin(), table.end(), kLineFeed) != table.end()) {}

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
            FormatWholeLine(static_cast<std::uint32_t>(offset), bytes, shown_, room);
            length = kWholeLineLength;
        } else {
            length = FormatDumpLine(offset, bytes, count, table_, room);
        }
        room[length++] = kLineFeed;
        out_.CommitLine(length);
    }

  private:
    const DisplayTable& table_;
    const ShownCharacters shown_;
    OutputStream& out_;
    const bool showsLineFeed_;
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
        for (; left >= 16; bytes += 16, left -= 16, offset += 16)
            writer.DumpLine(offset, bytes, 16);
        std::memcpy(carried, bytes, left);
        held = left;
    }
    // A line cut by a failed read is not the input's last line.
    if (held > 0 && !run.in.Failed()) writer.DumpLine(offset, carried, held);
    return kExitSuccess;
}

}  // namespace varnox
