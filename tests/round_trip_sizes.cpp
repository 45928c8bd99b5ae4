// The listing round trip in-process for every input size from 0 to 4096,
// both forms, over bytes of every kind and blocks of every size the fuzz
// target picks: what it checks on one input, here over a whole range of
// sizes (too many runs for processes).
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main() {
    std::mt19937 random(4096);
    std::vector<std::uint8_t> bytes;
    for (std::size_t size = 0; size <= 4096; ++size) {
        bytes.resize(size + 1);
        // The first byte picks the block size, the rest is mostly printable
        // text with quotes, now and then any byte at all.
        // Blocks of one and seven bytes for the smaller inputs only: they
        // cost a system call a byte or so.
        bytes[0] = static_cast<std::uint8_t>(size < 500 ? size % 5 : 2 + size % 3);
        for (std::uint8_t& b : std::span(bytes).subspan(1)) {
            const unsigned pick = random() % 16;
            b = static_cast<std::uint8_t>(pick < 11   ? 0x20 + random() % 0x60
                                          : pick < 13 ? "\"'"[pick - 11]
                                                      : random() % 256);
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());  // traps on a difference
    }
    std::puts("4097 sizes round-tripped in both forms");
    return 0;
}
