// The hex dump line formatter with arbitrary table contents and offsets:
// every line fits its buffer and keeps its layout.
#include <cstring>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < varnox::kTableSize + 8) return 0;
    varnox::DisplayTable table;
    std::memcpy(table.data(), data, table.size());
    std::uint64_t offset;
    std::memcpy(&offset, data + table.size(), sizeof offset);
    data += table.size() + sizeof offset;
    size -= table.size() + sizeof offset;
    for (std::size_t at = 0; at < size; at += 16, offset += 16) {
        const std::size_t count = std::min<std::size_t>(16, size - at);
        char line[varnox::kDumpLineMax + 16];
        std::memset(line, 0x55, sizeof line);
        const std::size_t length = varnox::FormatDumpLine(offset, data + at, count, table, line);
        if (length > varnox::kDumpLineMax) __builtin_trap();
        for (std::size_t i = length; i < sizeof line; ++i)
            if (line[i] != 0x55) __builtin_trap();
        if (line[length - 1] != '|' || line[length - 18] != '|') __builtin_trap();
    }
    return 0;
}
