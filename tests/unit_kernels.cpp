// The byte kernels, plain and vector, on the inputs where a vector loop goes
// wrong: line ends and blanks on both sides of a chunk boundary, the last
// chunk before the plain tail, every byte value.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kernel_sets.h"
#include "kernels/shared.h"

namespace {

namespace kernels = varnox::kernels;

using varnox::testing::KernelSet;

class Kernels : public testing::TestWithParam<KernelSet> {};

std::string Render(const KernelSet& set, const std::string& in) {
    std::string out(2 * in.size() + kernels::kSlack, '\0');
    out.resize(set.renderLineEnds(in.data(), in.size(), out.data()));
    return out;
}

std::string Crlf(const std::string& in) {
    std::string out;
    for (char c : in) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

TEST_P(Kernels, RenderLineEndsPutsCrBeforeEveryLf) {
    const std::string cases[] = {
        "",
        "\n",
        "a\nb",
        std::string(40, '\n'),
        std::string(15, 'x') + "\n" + std::string(16, 'y') + "\n" + std::string(40, 'z'),
        std::string(16, 'x') + "\n\n" + std::string(30, 'y') + "\n",
        std::string(31, 'x') + "\n",
        std::string(32, 'x') + "\n",
        std::string(33, 'x'),
        "\r\n\r\n" + std::string(50, '\n') + "end",
        // Each side of a 32-byte step, and of the last step before the tail.
        std::string(31, 'x') + "\n\n" + std::string(62, 'y') + "\n" + std::string(40, 'z'),
        std::string(63, 'x') + "\n",
        std::string(64, 'x') + "\n" + std::string(64, 'y'),
        std::string(95, 'x') + "\n" + std::string(31, 'y') + "\n",
    };
    for (const std::string& in : cases) EXPECT_EQ(Render(GetParam(), in), Crlf(in)) << in.size();
}

// Leading blanks dropped as the line ends are written: runs that start a
// chunk, end one, fill one or go on past it, after an LF anywhere in a
// chunk (its last byte among them), and a run that goes on from the text
// before or into the text after.
TEST_P(Kernels, RenderLineEndsDroppingLeadingBlanks) {
    const auto blanks = [](std::size_t n) {
        std::string run;
        for (std::size_t i = 0; i < n; ++i) run += i % 3 ? ' ' : '\t';
        return run;
    };
    for (std::size_t before = 0; before < 40; ++before) {
        for (const std::size_t run : {1, 2, 30, 31, 32, 33, 64, 70}) {
            const std::string in = blanks(run % 5) + "a " + std::string(before, 'x') + "\n" +
                                   blanks(run) + "b\t \n\n \t\n" + std::string(before + 40, 'y') +
                                   " \n" + blanks(run) + "c\n" + blanks(run);
            for (const unsigned lineStart : {0u, 1u}) {
                std::string expected;
                unsigned modelStart = lineStart;
                for (const char c : in) {
                    if (modelStart && (c == ' ' || c == '\t')) continue;
                    expected += c;
                    modelStart = c == '\n';
                }
                std::string out(2 * in.size() + kernels::kSlack, '\0');
                unsigned atLineStart = lineStart;
                out.resize(GetParam().renderLineEndsDroppingLeadingChecked(
                    in.data(), in.size(), out.data(), atLineStart));
                EXPECT_EQ(out, Crlf(expected)) << before << " " << run << " " << lineStart;
                EXPECT_EQ(atLineStart, 1u) << before << " " << run;
                atLineStart = lineStart;
                const std::size_t n = in.size() - run - 1;  // up to the c
                out.assign(2 * n + kernels::kSlack, '\0');
                GetParam().renderLineEndsDroppingLeadingChecked(in.data(), n, out.data(),
                                                                atLineStart);
                EXPECT_EQ(atLineStart, 0u) << before << " " << run;
            }
        }
    }
}

// Every byte value but CR and Ctrl-Z (which the render marks), at every
// place of a chunk, with LFs among them.
TEST_P(Kernels, RenderLineEndsChangesTheCaseOfLettersOnly) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\x1a') all += static_cast<char>(b);
    for (const std::size_t shift : {1, 7, 31, 32})
        all += std::string(shift, '\n') + all.substr(0, 256);
    all += "Letters at the end too, where the plain loop takes over: Zz Aa";
    std::string upper, lower;
    for (const char c : all) {
        upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    std::string out(2 * all.size() + kernels::kSlack, '\0');
    out.resize(GetParam().renderLineEndsUpperChecked(all.data(), all.size(), out.data()));
    EXPECT_EQ(out, Crlf(upper));
    out.assign(2 * all.size() + kernels::kSlack, '\0');
    out.resize(GetParam().renderLineEndsLowerChecked(all.data(), all.size(), out.data()));
    EXPECT_EQ(out, Crlf(lower));
}

// The renders that look for CRs and Ctrl-Zs as they go: either byte
// anywhere, in the vector steps or in the plain tail, marks the text (and
// leaves the line-start state alone); without them each writes its render.
TEST_P(Kernels, CheckedRendersMarkCrAndCtrlZ) {
    const KernelSet& set = GetParam();
    std::string text;
    for (int i = 0; i < 150; ++i) text += i % 23 == 22 ? '\n' : static_cast<char>('A' + i % 50);
    const auto upper = [](std::string t) {
        for (char& c : t) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        return t;
    };
    const auto lower = [](std::string t) {
        for (char& c : t) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        return t;
    };
    const auto dropLeading = [&](const char* in, std::size_t n, char* out) {
        unsigned atLineStart = 0;
        const std::size_t length =
            set.renderLineEndsDroppingLeadingChecked(in, n, out, atLineStart);
        return length == kernels::kMarked && atLineStart != 0 ? 0 : length;
    };
    std::string out(2 * text.size() + kernels::kSlack, '\0');
    for (const std::size_t n : {0, 1, 31, 63, 64, 65, 96, 150}) {
        const std::string in = text.substr(0, n);
        out.resize(set.renderLineEndsChecked(in.data(), n, out.data()));
        EXPECT_EQ(out, Crlf(in)) << n;
        out.resize(2 * text.size() + kernels::kSlack);
        out.resize(set.renderLineEndsUpperChecked(in.data(), n, out.data()));
        EXPECT_EQ(out, Crlf(upper(in))) << n;
        out.resize(2 * text.size() + kernels::kSlack);
        out.resize(set.renderLineEndsLowerChecked(in.data(), n, out.data()));
        EXPECT_EQ(out, Crlf(lower(in))) << n;
        out.resize(2 * text.size() + kernels::kSlack);
    }
    for (const char mark : {'\r', '\x1a'}) {
        for (const std::size_t at : {0, 1, 31, 32, 63, 64, 95, 100, 149}) {
            std::string in = text;
            in[at] = mark;
            SCOPED_TRACE(at);
            EXPECT_EQ(set.renderLineEndsChecked(in.data(), in.size(), out.data()),
                      kernels::kMarked);
            EXPECT_EQ(set.renderLineEndsUpperChecked(in.data(), in.size(), out.data()),
                      kernels::kMarked);
            EXPECT_EQ(set.renderLineEndsLowerChecked(in.data(), in.size(), out.data()),
                      kernels::kMarked);
            EXPECT_EQ(dropLeading(in.data(), in.size(), out.data()), kernels::kMarked);
        }
    }
}

TEST_P(Kernels, CaseChangesTouchLettersOnly) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += all;  // a second pass over every value, at another place in a chunk
    std::string upper = all.substr(3), lower = all.substr(3);
    GetParam().toUpper(upper.data(), upper.size());
    GetParam().toLower(lower.data(), lower.size());
    for (std::size_t i = 0; i < upper.size(); ++i) {
        const char c = all[i + 3];
        EXPECT_EQ(upper[i], c >= 'a' && c <= 'z' ? c - 32 : c) << i;
        EXPECT_EQ(lower[i], c >= 'A' && c <= 'Z' ? c + 32 : c) << i;
    }
}

TEST_P(Kernels, ReverseAtEveryLength) {
    for (std::size_t n = 0; n <= 300; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + i % 90);
        const std::string expected(text.rbegin(), text.rend());
        // The room a reversed copy may read before its input and write past
        // its output.
        const std::string room(kernels::kCopyReach, '\n');
        const std::string in = room + text + room;
        std::string copy(n + kernels::kCopyReach, '\0');
        GetParam().reverseCopy(in.data() + room.size(), n, copy.data());
        EXPECT_EQ(copy.substr(0, n), expected) << n;
    }
}

// Source and destination hold exactly the room the copy may use, so that
// the sanitizer build sees a copy that reaches further.
TEST_P(Kernels, CopyLineAtEveryLength) {
    for (std::size_t n = 0; n <= 300; ++n) {
        std::vector<char> in(n + kernels::kCopyReach, 'x'), out(n + kernels::kCopyReach, '\0');
        for (std::size_t i = 0; i < n; ++i) in[i] = static_cast<char>(i % 251 + 1);
        GetParam().copyLine(in.data(), n, out.data());
        EXPECT_TRUE(
            std::equal(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n), out.begin()))
            << n;
    }
}

// A byte that is not blank at every place of two chunks, and after the
// text, where it must not count.
TEST_P(Kernels, IsBlankLineLooksAtTheLineAlone) {
    for (std::size_t n = 0; n <= 40; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += " \t\n"[i % 3];
        const std::string room(16, 'x');
        EXPECT_TRUE(GetParam().isBlankLine((text + room).data(), n)) << n;
        for (std::size_t at = 0; at < n; ++at) {
            std::string marked = text;
            marked[at] = at % 2 ? 'a' : '\r';
            EXPECT_FALSE(GetParam().isBlankLine((marked + room).data(), n)) << n << " at " << at;
        }
    }
}

TEST_P(Kernels, SqueezeDropsRunsAndLeadingBlanksAcrossChunks) {
    constexpr unsigned kRuns = kernels::kSqueezeRuns, kLeading = kernels::kSqueezeLeading;
    struct Case {
        std::string in;
        unsigned what;
        kernels::SqueezeState before;
        std::string out;
        kernels::SqueezeState after;
    };
    const std::string x15(15, 'x'), x16(16, 'x'), y20(20, 'y');
    const Case cases[] = {
        {"a  \t b", kRuns, {0, 0}, "a b", {0, 0}},
        {"\tx", kRuns, {0, 0}, " x", {0, 0}},
        {" x", kRuns, {1, 0}, "x", {0, 0}},
        {x15 + "  y", kRuns, {0, 0}, x15 + " y", {0, 0}},
        {x16 + "\t\t" + y20, kRuns, {0, 0}, x16 + " " + y20, {0, 0}},
        {std::string(40, ' '), kRuns, {0, 0}, " ", {1, 0}},
        {"a b\tc d\te f\tg h\ti j\tk l\t", kRuns, {0, 0}, "a b c d e f g h i j k l ", {1, 0}},
        {std::string(17, 'z') + " ", kRuns, {1, 0}, std::string(17, 'z') + " ", {1, 0}},
        // Leading: blank runs at the start and after each LF, tabs kept
        // elsewhere; a run may go on from the bytes before, or into the next.
        {" \t a \t\n\t\tb  \n", kLeading, {0, 1}, "a \t\nb  \n", {0, 1}},
        {"  a", kLeading, {0, 0}, "  a", {0, 0}},
        {x15 + "\n" + std::string(20, ' ') + "c\n", kLeading, {0, 1}, x15 + "\nc\n", {0, 1}},
        {"\n" + std::string(30, '\t'), kLeading, {0, 1}, "\n", {1, 1}},
        {std::string(33, ' ') + "d", kLeading, {1, 1}, "d", {0, 0}},
        {"\n \n  \n" + x16 + "\n \t" + x15, kLeading, {0, 0}, "\n\n\n" + x16 + "\n" + x15, {0, 0}},
        // Both: the leading run goes, the other runs become one blank.
        {"\t\t  a\t\tb\n" + x16 + "   \n   c",
         kRuns | kLeading,
         {0, 1},
         "a b\n" + x16 + " \nc",
         {0, 0}},
    };
    for (const Case& c : cases) {
        // The room a squeeze may read past its input, of bytes it must not
        // take for input.
        std::string noise;
        while (noise.size() < kernels::kSlack) noise += " \n\t";
        const std::string in = c.in + noise.substr(0, kernels::kSlack);
        std::string out(c.in.size() + kernels::kSlack, '\0');
        for (const auto squeeze : {GetParam().squeeze, GetParam().squeezeChecked}) {
            kernels::SqueezeState state = c.before;
            out.assign(c.in.size() + kernels::kSlack, '\0');
            out.resize(squeeze(in.data(), c.in.size(), out.data(), c.what, state));
            EXPECT_EQ(out, c.out) << c.in;
            EXPECT_EQ(state.afterBlank, c.after.afterBlank) << c.in;
            EXPECT_EQ(state.atLineStart, c.after.atLineStart) << c.in;
        }
    }
}

// A CR or a Ctrl-Z anywhere in the input marks it, and leaves the state as
// it was; the bytes after the input do not count.
TEST_P(Kernels, CheckedSqueezeMarksCrAndCtrlZ) {
    const std::string text = "a  b\t\tc\n   d" + std::string(50, 'e') + "  f\n";
    const std::string after = "\r\x1a" + std::string(kernels::kSlack, '\r');
    std::string out(text.size() + kernels::kSlack, '\0');
    kernels::SqueezeState state{1, 1};
    const std::string clean = text + after;
    EXPECT_NE(GetParam().squeezeChecked(clean.data(), text.size(), out.data(),
                                        kernels::kSqueezeRuns | kernels::kSqueezeLeading, state),
              kernels::kMarked);
    for (const char mark : {'\r', '\x1a'}) {
        for (const std::size_t at : {0, 15, 16, 31, 32, 40, 63, 64, 65}) {
            std::string in = text + after;
            in[at] = mark;
            state = {1, 1};
            EXPECT_EQ(GetParam().squeezeChecked(in.data(), text.size(), out.data(),
                                                kernels::kSqueezeRuns, state),
                      kernels::kMarked)
                << at;
            EXPECT_EQ(state.afterBlank, 1u);
            EXPECT_EQ(state.atLineStart, 1u);
        }
    }
}

TEST_P(Kernels, HexDigitsOfSixteenBytes) {
    const unsigned char bytes[16] = {0x00, 0x09, 0x0A, 0x0F, 0x10, 0x7F, 0x80, 0x9A,
                                     0xA9, 0xC1, 0xF0, 0xFF, 0x30, 0x41, 0x5E, 0xE7};
    char out[32];
    GetParam().hexDigitsOf16(bytes, out);
    EXPECT_EQ(std::string(out, 32), "00090A0F107F809AA9C1F0FF30415EE7");
}

TEST_P(Kernels, ShowRangeKeepsTheRangeAndShowsTheRestAsOne) {
    struct Case {
        unsigned char first, last;
    };
    // The printable ASCII range, one byte, the ends of the byte values.
    for (const Case c : {Case{0x20, 0x7F}, Case{0x41, 0x41}, Case{0x00, 0xFF}, Case{0x80, 0xFF},
                         Case{0x00, 0x7F}}) {
        for (unsigned start = 0; start < 256; start += 16) {
            unsigned char bytes[16];
            char expected[16], out[16];
            for (unsigned i = 0; i < 16; ++i) {
                bytes[i] = static_cast<unsigned char>(start + i);
                expected[i] =
                    bytes[i] >= c.first && bytes[i] <= c.last ? static_cast<char>(bytes[i]) : '.';
            }
            GetParam().showRangeOf16(bytes, c.first, c.last, '.', out);
            EXPECT_EQ(std::string(out, 16), std::string(expected, 16)) << c.first << " " << start;
        }
    }
}

TEST_P(Kernels, FindTextAtEveryPlaceOfAChunk) {
    const std::string filler(40, 'q');
    for (const std::string& text : {std::string("qu"), std::string("quo"), std::string("quokka"),
                                    "q" + std::string(20, 'u') + "k"}) {
        for (std::size_t at = 0; at <= 40; ++at) {
            std::string region = filler;
            region.insert(at, text);
            EXPECT_EQ(GetParam().findText(region.data(), region.size(), text.data(), text.size()),
                      region.find(text))
                << text << " at " << at;
            // First and last byte in place, one between them wrong.
            std::string near = filler;
            near.insert(at, text.substr(0, text.size() - 2) + "x" + text.back());
            EXPECT_EQ(GetParam().findText(near.data(), near.size(), text.data(), text.size()),
                      near.find(text));
        }
    }
    EXPECT_EQ(GetParam().findText("ab", 2, "abc", 3), std::string::npos);
    EXPECT_EQ(GetParam().findText("ab", 2, "", 0), 0u);
}

// A text in small letters or as it is, at every place of a region longer
// than a set's steps, and cut short at its end by the region's length: it
// may be there exactly when its bytes are, or when the search is blind to
// case. A wrong second byte, or a brace for a bracket, rules it out.
TEST_P(Kernels, MayHoldTextAtEveryPlace) {
    const auto mayHold = [](const std::string& region, const std::string& text, bool fold) {
        return GetParam().mayHoldText(region.data(), region.size(), text.data(), text.size(), fold);
    };
    const std::string filler(300, 'x');
    for (const std::string& text : {std::string("Q"), std::string("QU"), std::string("QUO"),
                                    std::string("QUOKKA"), "Q" + std::string(20, 'U') + "K"}) {
        std::string small = text;
        for (char& c : small) c = static_cast<char>(c + 32);
        for (std::size_t at = 0; at <= filler.size(); ++at) {
            for (const bool fold : {false, true}) {
                // The byte the second look adds, at the place the text's
                // ends give it, made one the text does not hold.
                std::string wrongThird = text;
                if (text.size() >= 3)
                    wrongThird[kernels::EndsOf(text.data(), text.size(), fold).places[1]] = 'Z';
                const auto placed = [&](const std::string& bytes) {
                    std::string region = filler;
                    return region.insert(at, bytes);
                };
                EXPECT_TRUE(mayHold(placed(text), text, fold)) << text << " at " << at;
                EXPECT_EQ(mayHold(placed(small), text, fold), fold) << text << " at " << at;
                if (text.size() >= 3) {
                    EXPECT_FALSE(mayHold(placed(wrongThird), text, fold)) << text << " at " << at;
                    // A place that holds only the two rarest bytes hides
                    // nothing after it: the text just past it is found.
                    std::string both = placed(wrongThird);
                    both.insert(std::min(at + text.size() + at % 7, both.size()), text);
                    EXPECT_TRUE(mayHold(both, text, fold)) << text << " after the two at " << at;
                }
                // Cut short by its last byte, which lies just past the region.
                const std::string cut = filler.substr(0, at) + text;
                EXPECT_FALSE(GetParam().mayHoldText(cut.data(), cut.size() - 1, text.data(),
                                                    text.size(), fold))
                    << text << " cut at " << at;
            }
        }
    }
    // The rarest bytes are looked for first: Z and B of ZEBRA, then R.
    const kernels::TextEnds ends = kernels::EndsOf("ZEBRA", 5, true);
    EXPECT_EQ(ends.places[0], 0u);
    EXPECT_EQ(ends.places[2], 2u);
    EXPECT_EQ(ends.places[1], 3u);
    EXPECT_TRUE(mayHold(filler + "[X]", "[X]", true));
    EXPECT_FALSE(mayHold(filler + "{x}", "[X]", true));
    EXPECT_FALSE(mayHold("ab", "abc", false));
    EXPECT_TRUE(mayHold("ab", "", false));
}

// LFs on each side of a 64-byte window, far apart and crowded into one,
// in texts that end at each place of a window; the LFs after the text
// must not count.
TEST_P(Kernels, LineFeedPlacesOfEveryWindow) {
    std::string text(kernels::kLineFeedBatch, 'x');
    for (std::size_t at : {0, 1, 62, 63, 64, 65, 127, 128, 250, 4095}) text[at] = '\n';
    for (std::size_t at = 300; at < 310; ++at) text[at] = '\n';  // more than a window takes at once
    const std::string after(64, '\n');
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64},
                          std::size_t{65}, std::size_t{129}, std::size_t{305}, text.size()}) {
        std::vector<std::uint16_t> expected;
        for (std::size_t i = 0; i < n; ++i)
            if (text[i] == '\n') expected.push_back(static_cast<std::uint16_t>(i));
        const std::string in = text.substr(0, n) + after;
        std::vector<std::uint16_t> places(n + kernels::kPlacesSlack);
        places.resize(GetParam().lineFeedPlaces(in.data(), n, places.data()));
        EXPECT_EQ(places, expected) << n << " bytes";
    }
}

TEST_P(Kernels, FindCrOrCtrlZFindsTheFirstOfEither) {
    for (const char mark : {'\r', '\x1a'}) {
        for (std::size_t at = 0; at <= 70; ++at) {
            std::string text(72, 'x');
            text[at] = mark;
            text[std::min<std::size_t>(at + 1, 71)] = mark == '\r' ? '\x1a' : '\r';
            EXPECT_EQ(GetParam().findCrOrCtrlZ(text.data(), text.size()), text.data() + at) << at;
            EXPECT_EQ(GetParam().findCrOrCtrlZ(text.data(), at), nullptr) << at;
        }
    }
    // No other byte value is taken for either, at any place of a chunk.
    std::string values, others;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\x1a') values += static_cast<char>(b);
    for (const std::size_t shift : {0, 1, 7, 13}) others += std::string(shift, 'x') + values;
    EXPECT_EQ(GetParam().findCrOrCtrlZ(others.data(), others.size()), nullptr);
}

TEST_P(Kernels, DropCarriageReturnsInPlace) {
    std::vector<std::string> cases = {
        "",
        "\r",
        "a\r\nb",
        std::string(40, '\r'),
        "\r\n" + std::string(30, 'x') + "\r\r\n",
        std::string(15, 'x') + "\r" + std::string(16, 'y') + "\r" + std::string(17, 'z') + "\r",
        std::string(31, 'x') + "\r",
        std::string(32, 'x') + "\r",
    };
    // One CR at each place of a step of 16, in either of its words.
    for (std::size_t at = 0; at < 16; ++at)
        cases.push_back(std::string(at, 'x') + "\r" + std::string(20 - at, 'y'));
    for (int copies = 1; copies <= 3; ++copies) {
        for (const std::string& c : cases) {
            std::string text;
            for (int i = 0; i < copies; ++i) text += c + "12\r\n";
            std::string expected;
            for (char ch : text)
                if (ch != '\r') expected += ch;
            text.resize(GetParam().dropCarriageReturns(text.data(), text.size()));
            EXPECT_EQ(text, expected) << c.size() << " x" << copies;
        }
    }
}

struct Converted {
    std::string bytes;
    std::size_t lines = 0, read = 0;
    bool operator==(const Converted&) const = default;
};

void PrintTo(const Converted& c, std::ostream* os) {
    *os << c.lines << " lines, " << c.read << " bytes read, " << testing::PrintToString(c.bytes);
}

Converted ConvertListing(const KernelSet& set, const std::string& listing) {
    std::string out(listing.size() + kernels::kSlack, '\0');
    const kernels::ListingLines done =
        set.convertListingLines(listing.data(), listing.size(), out.data());
    out.resize(done.written);
    return {out, done.lines, done.read};
}

// Each line after lines of both shapes that put it at every place of a
// window of up to two registers, with lines after it: converted with them,
// or where the kernel stops.
TEST_P(Kernels, ConvertListingLinesStopsAtTheFirstLineOfAnotherShape) {
    const struct {
        std::string line;
        std::optional<std::string> bytes;  // none: the kernel stops at the line
    } cases[] = {
        {"41", "A"},
        {"fF", "\xff"},
        {"4", {}},
        {"411", {}},
        {"4g", {}},
        {"", {}},
        {"\x01\x02", {}},
        {"\"a\"", "a"},
        {"'\"'", "\""},
        {"\"'\"", "'"},
        {"\"\"", {}},
        {"\"\"\"", {}},
        {"\"", {}},
        {"\"a", {}},
        {"\"ab\"", "ab"},
        {"\"a'b\"", "a'b"},
        {"\"a\"b\"", {}},
        {"'ab\"", {}},
        {"\"" + std::string(40, 'x') + "\"", std::string(40, 'x')},
        {"\"" + std::string(13, 'x') + "\"", std::string(13, 'x')},
        {"\"a\"  ;Hex 61", "a"},
        {"\"a\" ;", "a"},
        {"\"a\"\t", "a"},
        {"'a'\r;x", "a"},
        {"\"a\"x", {}},
        {"\"a\" x", {}},
        {"\"ab\" ;c", {}},
        {"\"\"\" ;", {}},
        {"41 ;", {}},
    };
    const std::string after = "00\n\"yz\"\n" + std::string("7f\n") + "'q'\n";
    for (const auto& c : cases) {
        for (int strings = 0; strings < 4; ++strings) {
            for (int hex = 0; hex < 24; ++hex) {
                std::string before;
                for (int i = 0; i < strings; ++i) before += "\"x\"\n";
                for (int i = 0; i < hex; ++i) before += "7e\n";
                const std::string beforeBytes =
                    std::string(strings, 'x') + std::string(hex, '\x7e');
                const std::string listing = before + c.line + "\n" + after;
                const std::size_t lines = strings + hex;
                const Converted expected =
                    c.bytes ? Converted{beforeBytes + *c.bytes + std::string("\0yz\x7fq", 5),
                                        lines + 5, listing.size()}
                            : Converted{beforeBytes, lines, before.size()};
                EXPECT_EQ(ConvertListing(GetParam(), listing), expected)
                    << c.line << " after " << before;
                // Not whole in the text: the line has no LF.
                EXPECT_EQ(ConvertListing(GetParam(), before + c.line),
                          (Converted{beforeBytes, lines, before.size()}))
                    << c.line << " at the end after " << before;
            }
        }
    }
}

struct CompactChunk {
    std::string text;
    std::size_t lastOpen;
    bool operator==(const CompactChunk&) const = default;
};

void PrintTo(const CompactChunk& c, std::ostream* os) {
    *os << testing::PrintToString(c.text) << ", last string at " << c.lastOpen;
}

CompactChunk WriteCompact(const KernelSet& set, const std::string& chunk, unsigned open,
                          bool crlf) {
    std::string out(136, '\0');
    std::size_t lastOpen = 999;
    out.resize(set.writeCompactChunk(reinterpret_cast<const unsigned char*>(chunk.data()), open,
                                     crlf, out.data(), lastOpen));
    return {out, lastOpen};
}

// After a line a window leaves to the line loop (a verbose listing's
// comment), the lines go on one at a time and then by window again: a line
// of another shape anywhere after it, one at a time or in a window, still
// ends the lines converted there.
TEST_P(Kernels, ConvertListingLinesStopsAfterALineLeftToTheLineLoop) {
    const std::string hexLines = [] {
        std::string lines;
        for (int i = 0; i < 40; ++i) lines += "5a\n";
        return lines;
    }();
    // A set goes on one line at a time for 8 lines after a stop, or 256.
    std::vector<int> goods;
    for (int good = 0; good <= 24; ++good) goods.push_back(good);
    for (int good = 250; good <= 290; ++good) goods.push_back(good);
    for (const int good : goods) {
        std::string listing = hexLines + "\"c\"  ;Hex 63\n";
        std::string bytes = std::string(40, 'Z') + "c";
        for (int i = 0; i < good; ++i) {
            listing += i % 2 ? "\"ok\"\n" : "4B\n";
            bytes += i % 2 ? "ok" : "K";
        }
        const std::size_t stop = listing.size();
        listing += "4 ;\n" + hexLines;
        EXPECT_EQ(ConvertListing(GetParam(), listing),
                  (Converted{bytes, static_cast<std::size_t>(41 + good), stop}))
            << good << " lines between";
    }
}

TEST_P(Kernels, CompactChunkOpensAndClosesStrings) {
    const std::string chunk(
        "\x01"
        "ab\x7f\x1f \xff\x80zz\x00"
        "01234",
        16);
    EXPECT_EQ(WriteCompact(GetParam(), chunk, 0, false),
              (CompactChunk{"01\n\"ab\x7f\"\n1F\n\" \"\nFF\n80\n\"zz\"\n00\n\"01234", 30}));
    EXPECT_EQ(
        WriteCompact(GetParam(), chunk, 1, true),
        (CompactChunk{
            "\"\r\n01\r\n\"ab\x7f\"\r\n1F\r\n\" \"\r\nFF\r\n80\r\n\"zz\"\r\n00\r\n\"01234", 41}));
    EXPECT_EQ(WriteCompact(GetParam(), std::string(16, 'q'), 1, true),
              (CompactChunk{std::string(16, 'q'), 999}));
    EXPECT_EQ(WriteCompact(GetParam(), std::string(16, '\x20'), 0, false),
              (CompactChunk{"\"" + std::string(16, ' '), 0}));
}

// Every pattern of printable and other bytes, each byte from the edges of
// both classes, against the plain kernel.
TEST_P(Kernels, CompactChunkOfEveryPattern) {
    const KernelSet plain = varnox::testing::KernelSets().front();
    const unsigned char printable[] = {0x20, 0x7F, 'A', '0'},
                        other[] = {0x00, 0x1F, 0x80, 0xFF, '\n'};
    for (unsigned pattern = 0; pattern < 0x10000; pattern += 7) {
        std::string chunk(16, '\0');
        for (unsigned i = 0; i < 16; ++i)
            chunk[i] = static_cast<char>(pattern >> i & 1 ? printable[(pattern + i) % 4]
                                                          : other[(pattern + i) % 5]);
        for (const unsigned open : {0u, 1u})
            for (const bool crlf : {false, true})
                ASSERT_EQ(WriteCompact(GetParam(), chunk, open, crlf),
                          WriteCompact(plain, chunk, open, crlf))
                    << pattern << " " << open << " " << crlf;
    }
}

// A run of chunks goes on while no chunk holds a quote and the open string
// cannot pass the limit, and stops before the chunk where either happens.
TEST_P(Kernels, CompactRunStopsAtAQuoteAndAtTheLimit) {
    const KernelSet plain = varnox::testing::KernelSets().front();
    const std::string chunkOf16 = "abcdefghijklmnop", mixed(
                                                          "\x01"
                                                          "ab\x02"
                                                          "cdefghijklm\x03"
                                                          "n",
                                                          16);
    const struct {
        std::string bytes;
        kernels::CompactString before;
        std::size_t limit, read;
        kernels::CompactString after;
    } cases[] = {
        {mixed + mixed + "a\"" + std::string(14, 'b'), {0, 0}, 500, 32, {0, 0}},
        {chunkOf16 + chunkOf16 + chunkOf16, {1, 460}, 500, 32, {1, 492}},
        {chunkOf16 + chunkOf16, {1, 484}, 500, 16, {1, 500}},
        {mixed + chunkOf16 + std::string(15, 'x'), {1, 3}, 500, 32, {1, 16}},
        {std::string(16, '\'') + mixed, {0, 0}, 500, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        std::string out(c.bytes.size() * 8 + 16, '\0'), expected = out;
        kernels::CompactString string = c.before;
        std::size_t lastOpen = 999, expectedOpen = 999;
        const auto* in = reinterpret_cast<const unsigned char*>(c.bytes.data());
        const kernels::CompactRun run = GetParam().writeCompactRun(
            in, c.bytes.size(), string, c.limit, true, out.data(), lastOpen);
        EXPECT_EQ(run.read, c.read) << c.bytes;
        EXPECT_EQ(string.open, c.after.open) << c.bytes;
        EXPECT_EQ(string.length, c.after.length) << c.bytes;
        // The chunks it took, as the chunk kernel writes them one by one.
        std::size_t written = 0;
        unsigned open = c.before.open;
        for (std::size_t at = 0; at < run.read; at += 16) {
            std::size_t opened = 999;
            const std::size_t n =
                plain.writeCompactChunk(in + at, open, true, expected.data() + written, opened);
            if (opened != 999) expectedOpen = written + opened;
            written += n;
            open = in[at + 15] >= 0x20 && in[at + 15] <= 0x7F;
        }
        EXPECT_EQ(run.written, written);
        EXPECT_EQ(lastOpen, expectedOpen);
        EXPECT_EQ(out.substr(0, written), expected.substr(0, written));
    }
}

// Runs of two and three chunks, whose bytes change class anywhere, the
// middle of a run and the string's last opening included, as the plain
// kernel writes them. Sets that take two chunks at a time meet their own
// seam and the seam between a pair and a single chunk.
TEST_P(Kernels, CompactRunOfMixedChunks) {
    const KernelSet plain = varnox::testing::KernelSets().front();
    const unsigned char printable[] = {0x20, 0x7F, 'A', '0'},
                        other[] = {0x00, 0x1F, 0x80, 0xFF, '\n'};
    std::uint64_t seed = 1;
    for (int round = 0; round < 4000; ++round) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        std::string bytes(round % 2 == 0 ? 32 : 48, '\0');
        std::uint64_t classes = seed;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // Runs of either class, of varied lengths, so strings open and
            // close on every side of the seams.
            if (i % 8 == 0) classes = classes * 6364136223846793005u + 1442695040888963407u;
            const bool isPrintable = (classes >> (32 + i % 8 * 3)) % 3 != 0;
            bytes[i] = static_cast<char>(isPrintable ? printable[(seed >> i) % 4]
                                                     : other[(seed >> i) % 5]);
        }
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        for (const bool crlf : {false, true}) {
            const kernels::CompactString before{static_cast<unsigned>(round % 3 == 0),
                                                round % 3 == 0 ? 7u : 0u};
            kernels::CompactString a = before, b = before;
            std::string outA(bytes.size() * 8 + 16, '\0'), outB = outA;
            std::size_t openA = 999, openB = 999;
            const auto runA =
                plain.writeCompactRun(in, bytes.size(), a, 500, crlf, outA.data(), openA);
            const auto runB =
                GetParam().writeCompactRun(in, bytes.size(), b, 500, crlf, outB.data(), openB);
            ASSERT_EQ(runB.read, runA.read) << round;
            ASSERT_EQ(runB.written, runA.written) << round;
            ASSERT_EQ(outB.substr(0, runB.written), outA.substr(0, runA.written)) << round;
            ASSERT_EQ(openB, openA) << round;
            ASSERT_EQ(b.open, a.open) << round;
            ASSERT_EQ(b.length, a.length) << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EverySet, Kernels, testing::ValuesIn(varnox::testing::KernelSets()),
                         [](const auto& set) { return std::string(set.param.label); });

}  // namespace
