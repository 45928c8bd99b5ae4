// The hex dump: sixteen bytes to a line, with offset, hexadecimal bytes and
// characters from a built-in or user display table.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "varnox.h"

namespace varnox {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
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

// Reads one more byte than a table holds, so that a longer file shows.
DisplayTable LoadTableFile(std::string_view name) {
    const std::string path(name);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) FatalError(190, "Can't find the Table \"%s\"", name);
    unsigned char bytes[kTableSize + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::read(fd, bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            FatalError(190, "Can't find the Table \"%s\"", name);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != kTableSize && got != kTableSize - 1)
        FatalError(180, "%s is invalid (must be exactly %d bytes long)", name,
                   static_cast<int>(kTableSize));
    DisplayTable table{};
    std::copy_n(bytes, got, table.begin());
    if (got == kTableSize - 1) table[kTableSubstitute] = kSubstitute;
    return table;
}

DisplayTable ChooseTable(std::optional<std::string_view> value) {
    if (!value || EqualsIgnoringCase(*value, "A")) return kAsciiDisplay;
    if (EqualsIgnoringCase(*value, "E")) return kEbcdicDisplay;
    return LoadTableFile(*value);
}

// Writes one dump line, formatted in place in the output buffer when no
// character of the table needs text-mode translation.
class DumpWriter {
  public:
    explicit DumpWriter(const DisplayTable& table)
        : table_(table),
          translate_(StdOut.Mode() == StreamMode::Text &&
                     std::find(table.begin(), table.end(), '\n') != table.end()) {}

    void DumpLine(std::uint64_t offset, const unsigned char* bytes, std::size_t count) {
        if (translate_) {
            char line[kDumpLineMax + 1];
            std::size_t length = FormatDumpLine(offset, bytes, count, table_, line);
            line[length++] = '\n';
            if (StdOut.Write(line, length) != length) FatalError(240, kWriteErrorBinary);
            return;
        }
        char* room = StdOut.Reserve(kDumpLineMax + 2);
        if (room == nullptr) FatalError(240, kWriteErrorBinary);
        char* at = room + FormatDumpLine(offset, bytes, count, table_, room);
        const std::string_view end = StdOut.LineEnd();
        at = std::copy(end.begin(), end.end(), at);
        StdOut.Commit(static_cast<std::size_t>(at - room));
    }

  private:
    const DisplayTable& table_;
    const bool translate_;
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

int HexDumpStream(const ModeRequest& request) {
    StdIn.SetBinaryMode();
    const DisplayTable table = ChooseTable(request.value);
    DumpWriter writer(table);
    std::uint64_t offset = 0;
    unsigned char carried[16];
    std::size_t held = 0;
    for (std::span<char> block = StdIn.ReadBlock(); !block.empty(); block = StdIn.ReadBlock()) {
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
    if (held > 0) writer.DumpLine(offset, carried, held);
    if (StdIn.Error()) FatalError(230, kReadErrorBinary);
    return 0;
}

}  // namespace varnox
