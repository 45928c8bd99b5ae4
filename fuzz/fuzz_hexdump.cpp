// The hex dump with arbitrary table contents: each line, at any offset, and
// a whole dump through a table file, must be what the dump line's printf
// format gives.
#include <cstring>

#include "fuzz_support.h"
#include "model.h"

namespace {

// The line as "%8lX: %-40s   |%-16s|" writes it; the character column is a
// C string, so a substitute of 0 ends it.
std::string ModelLine(std::uint64_t offset, const std::uint8_t* bytes, std::size_t count,
                      const varnox::DisplayTable& table) {
    std::string hex, chars;
    for (std::size_t i = 0; i < count; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        hex += pair;
        if (i % 2 == 1) hex += ' ';
        const unsigned char shown = table[bytes[i]] != 0 ? table[bytes[i]] : table[256];
        chars += static_cast<char>(shown);
    }
    char line[200];
    std::snprintf(line, sizeof line, "%8llX: %-40s   |%-16s|",
                  static_cast<unsigned long long>(offset), hex.c_str(), chars.c_str());
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < varnox::kTableSize + 8) return 0;
    varnox::DisplayTable table;
    std::memcpy(table.data(), data, table.size());
    std::uint64_t offset;
    std::memcpy(&offset, data + table.size(), sizeof offset);
    const std::uint8_t* bytes = data + table.size() + sizeof offset;
    const std::size_t count = size - table.size() - sizeof offset;

    for (std::size_t at = 0; at < count; at += 16) {
        const std::size_t n = std::min<std::size_t>(16, count - at);
        char line[varnox::kDumpLineMax];
        const std::size_t length = varnox::FormatDumpLine(offset + at, bytes + at, n, table, line);
        if (std::string(line, length) != ModelLine(offset + at, bytes + at, n, table))
            __builtin_trap();
    }

    // The whole dump through a table file: 257 bytes, or 256 when the
    // offset's low bit says so (the substitute is then a full stop), read
    // in blocks of a size the table's first byte picks.
    const bool short_table = offset & 1;
    varnox::DisplayTable used = table;
    if (short_table) used[256] = '.';
    char path[] = "/tmp/varnox-fuzz-table-XXXXXX";
    const int tableFile = ::mkstemp(path);
    if (tableFile < 0 || ::write(tableFile, table.data(), short_table ? 256 : 257) < 0)
        __builtin_trap();
    ::close(tableFile);
    std::string dumped;
    try {
        const varnox::Request request = varnox_fuzz::RequestFor({std::string("-HexDump:") + path});
        const varnox_fuzz::Outcome outcome =
            varnox_fuzz::RunModeOver(request, {reinterpret_cast<const char*>(bytes), count},
                                     varnox_fuzz::BlockSize(data[0]));
        if (outcome.exitCode != 0) __builtin_trap();
        dumped = outcome.out;
    } catch (const varnox_fuzz::Ended&) {
        __builtin_trap();
    }
    std::string expected;
    for (std::size_t at = 0; at < count; at += 16)
        expected += ModelLine(at, bytes + at, std::min<std::size_t>(16, count - at), used) + "\n";
    if (dumped != varnox_model::Crlf(expected)) __builtin_trap();
    ::unlink(path);
    return 0;
}
