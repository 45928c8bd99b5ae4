// Every kernel, of every set this processor runs (the plain one too), must
// give the byte-at-a-time reference's bytes, for any bytes, at any length and
// any alignment of its input and output.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "kernel_sets.h"

namespace {

using varnox::testing::KernelSet;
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

void CheckRenderLineEnds(const KernelSet& plain, const KernelSet& set, const std::string& in,
                         std::size_t align) {
    Buffer a(std::string(2 * in.size(), 0), align, 0), b(std::string(2 * in.size(), 0), align, 0);
    const Buffer source(in, align, 0);
    const std::size_t n = plain.renderLineEnds(source.data, in.size(), a.data);
    Check(set.renderLineEnds(source.data, in.size(), b.data) == n);
    Check(std::memcmp(a.data, b.data, n) == 0);
    // The renders that look for CRs and Ctrl-Zs, on the input and on the
    // input without them, which most inputs of any length hold.
    std::string clean = in;
    std::replace(clean.begin(), clean.end(), '\r', 'r');
    std::replace(clean.begin(), clean.end(), '\x1a', 'z');
    for (const std::string* text : {&in, static_cast<const std::string*>(&clean)}) {
        const Buffer checked(*text, align, 0);
        for (const auto render :
             {&KernelSet::renderLineEndsChecked, &KernelSet::renderLineEndsUpperChecked,
              &KernelSet::renderLineEndsLowerChecked}) {
            const std::size_t changed = (plain.*render)(checked.data, in.size(), a.data);
            Check((set.*render)(checked.data, in.size(), b.data) == changed);
            Check(changed == varnox::kernels::kMarked || std::memcmp(a.data, b.data, changed) == 0);
        }
        for (const unsigned lineStart : {0u, 1u}) {
            unsigned plainAfter = lineStart, setAfter = lineStart;
            const std::size_t kept = plain.renderLineEndsDroppingLeadingChecked(
                checked.data, in.size(), a.data, plainAfter);
            Check(set.renderLineEndsDroppingLeadingChecked(checked.data, in.size(), b.data,
                                                           setAfter) == kept);
            Check(plainAfter == setAfter);
            Check(kept == varnox::kernels::kMarked ? setAfter == lineStart
                                                   : std::memcmp(a.data, b.data, kept) == 0);
        }
    }
}

void CheckInPlace(void (*plain)(char*, std::size_t), void (*vector)(char*, std::size_t),
                  const std::string& in, std::size_t align) {
    Buffer a(in, align, 0), b(in, align, 0);
    plain(a.data, in.size());
    vector(b.data, in.size());
    Check(a.storage == b.storage);
}

void CheckCopies(const KernelSet& plain, const KernelSet& set, const std::string& in,
                 std::size_t align) {
    // The room the copies may read on both sides of their input.
    const std::string room(varnox::kernels::kCopyReach, 'x');
    const std::string padded = room + std::string(align, 'x') + in + room;
    const char* const source = padded.data() + room.size() + align;
    Buffer a(std::string(in.size() + varnox::kernels::kCopyReach, 0), align, 0);
    Buffer b = a;
    b.data = b.storage.data() + align;
    plain.reverseCopy(source, in.size(), a.data);
    set.reverseCopy(source, in.size(), b.data);
    Check(std::memcmp(a.data, b.data, in.size()) == 0);
    set.copyLine(source, in.size(), b.data);
    Check(std::memcmp(source, b.data, in.size()) == 0);
}

void CheckSqueeze(const KernelSet& plain, const KernelSet& set, const std::string& in,
                  std::size_t align, unsigned what, varnox::kernels::SqueezeState before) {
    const Buffer source(in, align, 0);
    Buffer a(in, align, kSlack), b(in, align, kSlack);
    varnox::kernels::SqueezeState plainAfter = before, setAfter = before;
    const std::size_t n = plain.squeeze(source.data, in.size(), a.data, what, plainAfter);
    Check(set.squeeze(source.data, in.size(), b.data, what, setAfter) == n);
    Check(plainAfter.afterBlank == setAfter.afterBlank &&
          plainAfter.atLineStart == setAfter.atLineStart && std::memcmp(a.data, b.data, n) == 0);
    // The squeeze that looks for CRs and Ctrl-Zs, on the input and on the
    // input without them.
    std::string clean = in;
    std::replace(clean.begin(), clean.end(), '\r', 'r');
    std::replace(clean.begin(), clean.end(), '\x1a', 'z');
    for (const std::string* text : {&in, static_cast<const std::string*>(&clean)}) {
        const Buffer checked(*text, align, 0);
        plainAfter = before;
        setAfter = before;
        const std::size_t kept =
            plain.squeezeChecked(checked.data, in.size(), a.data, what, plainAfter);
        Check(set.squeezeChecked(checked.data, in.size(), b.data, what, setAfter) == kept);
        Check(plainAfter.afterBlank == setAfter.afterBlank &&
              plainAfter.atLineStart == setAfter.atLineStart);
        Check(kept == varnox::kernels::kMarked ? setAfter.afterBlank == before.afterBlank &&
                                                     setAfter.atLineStart == before.atLineStart
                                               : std::memcmp(a.data, b.data, kept) == 0);
    }
}

void CheckDropCarriageReturns(const KernelSet& plain, const KernelSet& set, const std::string& in,
                              std::size_t align) {
    Buffer a(in, align, 0), b(in, align, 0);
    const std::size_t n = plain.dropCarriageReturns(a.data, in.size());
    Check(set.dropCarriageReturns(b.data, in.size()) == n);
    Check(std::memcmp(a.data, b.data, n) == 0);
}

void CheckFindLineFeed(const KernelSet& plain, const KernelSet& set, const std::string& in,
                       std::size_t align) {
    const Buffer source(in, align, 0);
    Check(plain.findLineFeed(source.data, in.size()) == set.findLineFeed(source.data, in.size()));
    Check(plain.findCrOrCtrlZ(source.data, in.size()) == set.findCrOrCtrlZ(source.data, in.size()));
    Check(plain.isBlankLine(source.data, in.size()) == set.isBlankLine(source.data, in.size()));
}

// The input's first batch, with LFs after it that must not count.
void CheckLineFeedPlaces(const KernelSet& plain, const KernelSet& set, const std::string& in,
                         std::size_t align) {
    const std::size_t n = std::min(in.size(), varnox::kernels::kLineFeedBatch);
    const Buffer source(in.substr(0, n) + std::string(64, '\n'), align, 0);
    std::vector<std::uint16_t> a(n + varnox::kernels::kPlacesSlack), b = a;
    a.resize(plain.lineFeedPlaces(source.data, n, a.data()));
    b.resize(set.lineFeedPlaces(source.data, n, b.data()));
    Check(a == b);
}

void CheckHexDigits(const KernelSet& plain, const KernelSet& set, const std::string& in,
                    std::size_t align) {
    if (in.size() < 16) return;
    const Buffer source(in, align, 0);
    char a[32], b[32];
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data);
    plain.hexDigitsOf16(bytes, a);
    set.hexDigitsOf16(bytes, b);
    Check(std::memcmp(a, b, 32) == 0);
    Check(plain.printableMask16(bytes) == set.printableMask16(bytes));
    Check(plain.quoteMask16(bytes) == set.quoteMask16(bytes));
}

// The range and the other character come from the input's first bytes.
void CheckShowRange(const KernelSet& plain, const KernelSet& set, const std::string& in,
                    std::size_t align) {
    if (in.size() < 19) return;
    const Buffer source(in.substr(3), align, 0);
    const auto first = static_cast<unsigned char>(in[0]);
    const auto last = std::max(first, static_cast<unsigned char>(in[1]));
    char a[16], b[16];
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data);
    plain.showRangeOf16(bytes, first, last, in[2], a);
    set.showRangeOf16(bytes, first, last, in[2], b);
    Check(std::memcmp(a, b, 16) == 0);
}

// The text looked for is taken from the input itself (so that it is found)
// and cut from its first byte (so that it mostly is not); whether it may be
// there is asked too, blind to case and not.
void CheckFindText(const KernelSet& plain, const KernelSet& set, const std::string& in,
                   std::size_t align) {
    const Buffer source(in, align, 0);
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{17}}) {
        for (const std::size_t from : {in.size() / 3, in.size() - std::min(in.size(), length)}) {
            const std::string text = from < in.size() ? in.substr(from, length) : std::string("ab");
            const std::string cut = in.substr(0, std::min(in.size(), length));
            for (const std::string& t : {text, cut}) {
                Check(plain.findText(source.data, in.size(), t.data(), t.size()) ==
                      set.findText(source.data, in.size(), t.data(), t.size()));
                for (const bool fold : {false, true})
                    Check(plain.mayHoldText(source.data, in.size(), t.data(), t.size(), fold) ==
                          set.mayHoldText(source.data, in.size(), t.data(), t.size(), fold));
            }
        }
    }
}

// Random bytes seldom make listing lines, so the input is also read as
// one: each byte picks a character that listing lines are made of.
void CheckConvertListingLines(const KernelSet& plain, const KernelSet& set, const std::string& in,
                              std::size_t align) {
    std::string listing = in;
    for (char& c : listing) c = "0aF9\"'\n\n\n ;x\t\r\x01g"[static_cast<unsigned char>(c) % 16];
    for (const std::string& text : {in, listing}) {
        const Buffer source(text, align, 0);
        Buffer a(text, align, kSlack), b(text, align, kSlack);
        const auto p = plain.convertListingLines(source.data, text.size(), a.data);
        const auto v = set.convertListingLines(source.data, text.size(), b.data);
        Check(p.lines == v.lines && p.written == v.written && p.read == v.read &&
              std::memcmp(a.data, b.data, p.written) == 0);
    }
}

// Quote characters are never handed to the compact chunk.
void CheckWriteCompactChunk(const KernelSet& plain, const KernelSet& set, const std::string& in) {
    if (in.size() < 17) return;
    std::string chunk = in.substr(1, 16);
    std::replace(chunk.begin(), chunk.end(), '"', 'x');
    std::replace(chunk.begin(), chunk.end(), '\'', 'y');
    const auto* bytes = reinterpret_cast<const unsigned char*>(chunk.data());
    const unsigned open = in[0] & 1;
    const bool crlf = in[0] & 2;
    char a[136], b[136];
    std::size_t lastA = 999, lastB = 999;
    const std::size_t n = plain.writeCompactChunk(bytes, open, crlf, a, lastA);
    Check(set.writeCompactChunk(bytes, open, crlf, b, lastB) == n && lastA == lastB &&
          std::memcmp(a, b, n) == 0);
}

// A run over the input as it is (quotes stop it), its string's length near
// the limit so that the limit stops it too.
void CheckWriteCompactRun(const KernelSet& plain, const KernelSet& set, const std::string& in) {
    if (in.size() < 2) return;
    const auto* bytes = reinterpret_cast<const unsigned char*>(in.data() + 1);
    const std::size_t n = in.size() - 1;
    const varnox::kernels::CompactString before{
        in[0] & 1u, std::size_t{static_cast<unsigned char>(in[0])} % 64 * 8};
    const bool crlf = in[0] & 2;
    std::string a(8 * n + 16, '\0'), b = a;
    varnox::kernels::CompactString stringA = before, stringB = before;
    std::size_t lastA = 999, lastB = 999;
    const auto runA = plain.writeCompactRun(bytes, n, stringA, 500, crlf, a.data(), lastA);
    const auto runB = set.writeCompactRun(bytes, n, stringB, 500, crlf, b.data(), lastB);
    Check(runA.read == runB.read && runA.written == runB.written && lastA == lastB &&
          stringA.open == stringB.open && stringA.length == stringB.length &&
          a.compare(0, runA.written, b, 0, runA.written) == 0);
}

}  // namespace

// Layout: an alignment byte, then the input; each kernel runs over the whole
// input and over a few of its prefixes, which end at other places in a chunk.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t align = data[0] % 16;
    const std::string whole(reinterpret_cast<const char*>(data + 1), size - 1);
    static const std::vector<KernelSet> sets = varnox::testing::KernelSets();
    const KernelSet& plain = sets.front();
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{17}, whole.size() / 2}) {
        if (cut > whole.size()) continue;
        const std::string in = whole.substr(0, whole.size() - cut);
        for (const KernelSet& set : std::span(sets).subspan(1)) {
            CheckRenderLineEnds(plain, set, in, align);
            CheckInPlace(plain.toUpper, set.toUpper, in, align);
            CheckInPlace(plain.toLower, set.toLower, in, align);
            CheckCopies(plain, set, in, align);
            // Every choice of what to drop, from each state a run can be in.
            for (unsigned what = 1; what <= 3; ++what)
                for (unsigned state = 0; state < 4; ++state)
                    CheckSqueeze(plain, set, in, align, what, {state & 1, state >> 1});
            CheckDropCarriageReturns(plain, set, in, align);
            CheckFindLineFeed(plain, set, in, align);
            CheckLineFeedPlaces(plain, set, in, align);
            CheckHexDigits(plain, set, in, align);
            CheckShowRange(plain, set, in, align);
            CheckFindText(plain, set, in, align);
            CheckConvertListingLines(plain, set, in, align);
            CheckWriteCompactChunk(plain, set, in);
            CheckWriteCompactRun(plain, set, in);
        }
    }
    return 0;
}
