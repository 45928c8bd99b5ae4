// The byte loops the modes spend their time in, as one set of kernels the
// run chooses once at start-up: the plain set (plain.h), standard C++ that
// is fast on every processor, and a vector set for each instruction set
// this build knows (x86_sse2.h, x86_ssse3.h, x86_avx2.h, arm64_neon.h).
// Each is built from algorithms written once over a policy of the set
// (generic/), and the loops a byte at a time (reference.h) take the last
// bytes. Every set gives the reference loops' bytes; the kernel tests and
// the kernels fuzz target hold each set this processor runs to them at
// every length and alignment, and VARNOX_KERNELS forces any of them.
//
// Block kernels are called through the chosen KernelSet. A loop that calls
// a kernel for every line or every dump line takes the set's kernels as
// inline functions instead (sets.h), compiled once for each set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace varnox::kernels {

// ---- Contracts -------------------------------------------------------------

// A vector loop may write this many bytes past the end of what it returns;
// every output it writes to has that much room to spare.
inline constexpr std::size_t kSlack = 32;

// LineFeedPlaces takes at most this many bytes at a time, and writes up
// to kPlacesSlack places more than it finds.
inline constexpr std::size_t kLineFeedBatch = 4096;
inline constexpr std::size_t kPlacesSlack = 8;

// CopyLine may read and write up to this many bytes past the end of what
// it copies, and ReverseCopy as many before its input; every text they
// copy from or to has that much room.
inline constexpr std::size_t kCopyReach = 128;

// What a render that looks for CRs and Ctrl-Zs returns for a text that
// holds either: its output is then of no use.
inline constexpr std::size_t kMarked = ~std::size_t{0};

// What Squeeze leaves out: each blank after a blank, tabs read as blanks
// and written as blanks (Compress), and the blanks that start a line
// (Leading).
inline constexpr unsigned kSqueezeRuns = 1, kSqueezeLeading = 2;

// Where the bytes before left Squeeze: after a blank, at the start of a
// line or in its leading blanks. A line starts afresh. A squeeze that
// keeps leading blanks leaves atLineStart as it was.
struct SqueezeState {
    unsigned afterBlank = 0;
    unsigned atLineStart = 1;
};

// What ConvertListingLines did: the lines it converted, the bytes it wrote
// for them and the bytes of text they took.
struct ListingLines {
    std::size_t lines = 0;
    std::size_t written = 0;
    std::size_t read = 0;
};

// What WriteCompactRun did: the bytes it took, whole chunks, and wrote.
struct CompactRun {
    std::size_t read = 0;
    std::size_t written = 0;
};

// The state of the string a compact listing has open: whether one is, and
// its characters so far.
struct CompactString {
    unsigned open = 0;
    std::size_t length = 0;
};

// ---- The sets --------------------------------------------------------------

enum class SetName : unsigned char { kPlain, kSse2, kSsse3, kAvx2, kNeon };
inline constexpr std::size_t kSetNames = 5;

// Every kernel of a set. Each one's contract is with its plain form in
// plain.h: what it reads and writes past its bytes (kSlack, kCopyReach, and
// the reach each states), and what it returns.
struct KernelSet {
    SetName name;
    const char* label;  // as VARNOX_KERNELS names it
    // Line ends rendered (every LF as CR LF), alone, with a case change or
    // less the blanks that lead a line; the checked forms say kMarked where
    // the text holds a CR or a Ctrl-Z.
    std::size_t (*renderLineEnds)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsUpperChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsLowerChecked)(const char*, std::size_t, char*);
    std::size_t (*renderLineEndsDroppingLeadingChecked)(const char*, std::size_t, char*, unsigned&);
    void (*toUpper)(char*, std::size_t);
    void (*toLower)(char*, std::size_t);
    void (*reverseCopy)(const char*, std::size_t, char*);
    void (*copyLine)(const char*, std::size_t, char*);
    bool (*isBlankLine)(const char*, std::size_t);
    std::size_t (*squeeze)(const char*, std::size_t, char*, unsigned, SqueezeState&);
    std::size_t (*squeezeChecked)(const char*, std::size_t, char*, unsigned, SqueezeState&);
    void (*hexDigitsOf16)(const unsigned char*, char*);
    std::size_t (*dropCarriageReturns)(char*, std::size_t);
    const char* (*findLineFeed)(const char*, std::size_t);
    const char* (*findLastLineFeed)(const char*, std::size_t);
    const char* (*findCrOrCtrlZ)(const char*, std::size_t);
    std::size_t (*lineFeedPlaces)(const char*, std::size_t, std::uint16_t*);
    void (*showRangeOf16)(const unsigned char*, unsigned char, unsigned char, char, char*);
    std::size_t (*findText)(const char*, std::size_t, const char*, std::size_t);
    bool (*mayHoldText)(const char*, std::size_t, const char*, std::size_t, bool);
    unsigned (*printableMask16)(const unsigned char*);
    unsigned (*quoteMask16)(const unsigned char*);
    ListingLines (*convertListingLines)(const char*, std::size_t, char*);
    std::size_t (*writeCompactChunk)(const unsigned char*, unsigned, bool, char*, std::size_t&);
    CompactRun (*writeCompactRun)(const unsigned char*, std::size_t, CompactString&, std::size_t,
                                  bool, char*, std::size_t&);
};

// A set this build holds, and whether this processor runs it.
struct SetEntry {
    const KernelSet* set;
    bool runs;
};

// Every set this build holds, the plain set first, the widest last.
std::span<const SetEntry> Sets();
// The set of that label, or none.
const SetEntry* FindSet(std::string_view label);
// The set the run uses: the widest this processor runs, unless Use chose
// another. Chosen before the first kernel runs and not changed after.
namespace chosen {
extern const KernelSet* set;
}
inline const KernelSet& Active() { return *chosen::set; }
void Use(const KernelSet& set);

// The byte-at-a-time loops (reference.h) as a set, which every set, the
// plain one too, is held to by the tests and the kernels fuzz target; no
// run uses it.
const KernelSet& ReferenceSet();

}  // namespace varnox::kernels
