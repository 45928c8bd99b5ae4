// Every vector kernel must give the plain kernel's bytes, for any bytes, at
// any length and any alignment of its input and output.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernels.h"

namespace {

namespace plain = varnox::kernels::plain;
namespace active = varnox::kernels::active;
constexpr std::size_t kSlack = varnox::kernels::kSlack;

// An input copied to a given alignment, with room after it for a kernel
// that stores past what it returns; the bytes after the input are noise
// that no kernel may take for input.
struct Buffer {
    Buffer(const std::string& bytes, std::size_t align, std::size_t room)
        : storage(16 + room + bytes.size() + kSlack, '\x55'), data(storage.data() + align) {
        std::memcpy(data, bytes.data(), bytes.size());
    }
    std::string storage;
    char* data;
};

void Check(bool same) {
    if (!same) __builtin_trap();
}

void CheckRenderLineEnds(const std::string& in, std::size_t align) {
    Buffer a(std::string(2 * in.size(), 0), align, 0), b(std::string(2 * in.size(), 0), align, 0);
    const Buffer source(in, align, 0);
    const std::size_t n = plain::RenderLineEnds(source.data, in.size(), a.data);
    Check(active::RenderLineEnds(source.data, in.size(), b.data) == n);
    Check(std::memcmp(a.data, b.data, n) == 0);
}

template <void (*Plain)(char*, std::size_t), void (*Active)(char*, std::size_t)>
void CheckInPlace(const std::string& in, std::size_t align) {
    Buffer a(in, align, 0), b(in, align, 0);
    Plain(a.data, in.size());
    Active(b.data, in.size());
    Check(a.storage == b.storage);
}

void CheckCompress(const std::string& in, std::size_t align, unsigned afterBlank) {
    const Buffer source(in, align, 0);
    Buffer a(in, align, kSlack), b(in, align, kSlack);
    unsigned plainAfter = afterBlank, activeAfter = afterBlank;
    const std::size_t n = plain::Compress(source.data, in.size(), a.data, plainAfter);
    Check(active::Compress(source.data, in.size(), b.data, activeAfter) == n);
    Check(plainAfter == activeAfter && std::memcmp(a.data, b.data, n) == 0);
}

void CheckDropCarriageReturns(const std::string& in, std::size_t align) {
    Buffer a(in, align, 0), b(in, align, 0);
    const std::size_t n = plain::DropCarriageReturns(a.data, in.size());
    Check(active::DropCarriageReturns(b.data, in.size()) == n);
    Check(std::memcmp(a.data, b.data, n) == 0);
}

void CheckFindLineFeed(const std::string& in, std::size_t align) {
    const Buffer source(in, align, 0);
    Check(plain::FindLineFeed(source.data, in.size()) ==
          active::FindLineFeed(source.data, in.size()));
}

void CheckHexDigits(const std::string& in, std::size_t align) {
    if (in.size() < 16) return;
    const Buffer source(in, align, 0);
    char a[32], b[32];
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data);
    plain::HexDigitsOf16(bytes, a);
    active::HexDigitsOf16(bytes, b);
    Check(std::memcmp(a, b, 32) == 0);
}

}  // namespace

// Layout: an alignment byte, then the input; each kernel runs over the whole
// input and over a few of its prefixes, which end at other places in a chunk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t align = data[0] % 16;
    const std::string whole(reinterpret_cast<const char*>(data + 1), size - 1);
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{17}, whole.size() / 2}) {
        if (cut > whole.size()) continue;
        const std::string in = whole.substr(0, whole.size() - cut);
        CheckRenderLineEnds(in, align);
        CheckInPlace<plain::ToUpper, active::ToUpper>(in, align);
        CheckInPlace<plain::ToLower, active::ToLower>(in, align);
        CheckInPlace<plain::Reverse, active::Reverse>(in, align);
        CheckCompress(in, align, 0);
        CheckCompress(in, align, 1);
        CheckDropCarriageReturns(in, align);
        CheckFindLineFeed(in, align);
        CheckHexDigits(in, align);
    }
    return 0;
}
