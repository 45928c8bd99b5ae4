// The listing round trip in-process for every input size from 0 to 4096,
// both forms, over bytes of every kind: what the fuzz target checks on one
// input, here over a whole range of sizes (too many runs for processes).
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main() {
    std::mt19937 random(4096);
    std::vector<std::uint8_t> bytes;
    for (std::size_t size = 0; size <= 4096; ++size) {
        bytes.resize(size);
        // Mostly printable text with quotes, now and then any byte at all.
        for (std::uint8_t& b : bytes) {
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
