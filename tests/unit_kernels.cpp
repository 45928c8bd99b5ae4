// The byte kernels, plain and vector, on the inputs where a vector loop goes
// wrong: line ends and blanks on both sides of a chunk boundary, the last
// chunk before the plain tail, every byte value.
#include <gtest/gtest.h>

#include <string>

#include "kernels.h"

namespace {

namespace kernels = varnox::kernels;

struct KernelSet {
    const char* name;
    std::size_t (*renderLineEnds)(const char*, std::size_t, char*);
    void (*toUpper)(char*, std::size_t);
    void (*toLower)(char*, std::size_t);
    void (*reverse)(char*, std::size_t);
    std::size_t (*compress)(const char*, std::size_t, char*, unsigned&);
    void (*hexDigitsOf16)(const unsigned char*, char*);
    std::size_t (*dropCarriageReturns)(char*, std::size_t);
};

const KernelSet kSets[] = {
    {"plain", kernels::plain::RenderLineEnds, kernels::plain::ToUpper, kernels::plain::ToLower,
     kernels::plain::Reverse, kernels::plain::Compress, kernels::plain::HexDigitsOf16, kernels::plain::DropCarriageReturns},
    {"active", kernels::active::RenderLineEnds, kernels::active::ToUpper,
     kernels::active::ToLower, kernels::active::Reverse, kernels::active::Compress,
     kernels::active::HexDigitsOf16, kernels::active::DropCarriageReturns},
};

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
        "", "\n", "a\nb", std::string(40, '\n'),
        std::string(15, 'x') + "\n" + std::string(16, 'y') + "\n" + std::string(40, 'z'),
        std::string(16, 'x') + "\n\n" + std::string(30, 'y') + "\n",
        std::string(31, 'x') + "\n", std::string(32, 'x') + "\n", std::string(33, 'x'),
        "\r\n\r\n" + std::string(50, '\n') + "end",
    };
    for (const std::string& in : cases) EXPECT_EQ(Render(GetParam(), in), Crlf(in)) << in.size();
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
    for (std::size_t n = 0; n <= 80; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('!' + i);
        std::string expected(text.rbegin(), text.rend());
        GetParam().reverse(text.data(), text.size());
        EXPECT_EQ(text, expected) << n;
    }
}

TEST_P(Kernels, CompressSqueezesBlanksAndTabsAcrossChunks) {
    struct Case {
        std::string in;
        unsigned afterBlank;
        std::string out;
        unsigned afterBlankOut;
    };
    const Case cases[] = {
        {"a  \t b", 0, "a b", 0},
        {"\tx", 0, " x", 0},
        {" x", 1, "x", 0},
        {std::string(15, 'x') + "  y", 0, std::string(15, 'x') + " y", 0},
        {std::string(16, 'x') + "\t\t" + std::string(20, 'y'), 0,
         std::string(16, 'x') + " " + std::string(20, 'y'), 0},
        {std::string(40, ' '), 0, " ", 1},
        {"a b\tc d\te f\tg h\ti j\tk l\t", 0, "a b c d e f g h i j k l ", 1},
        {std::string(17, 'z') + " ", 1, std::string(17, 'z') + " ", 1},
    };
    for (const Case& c : cases) {
        std::string out(c.in.size() + kernels::kSlack, '\0');
        unsigned afterBlank = c.afterBlank;
        out.resize(GetParam().compress(c.in.data(), c.in.size(), out.data(), afterBlank));
        EXPECT_EQ(out, c.out) << c.in;
        EXPECT_EQ(afterBlank, c.afterBlankOut) << c.in;
    }
}

TEST_P(Kernels, HexDigitsOfSixteenBytes) {
    const unsigned char bytes[16] = {0x00, 0x09, 0x0A, 0x0F, 0x10, 0x7F, 0x80, 0x9A,
                                     0xA9, 0xC1, 0xF0, 0xFF, 0x30, 0x41, 0x5E, 0xE7};
    char out[32];
    GetParam().hexDigitsOf16(bytes, out);
    EXPECT_EQ(std::string(out, 32), "00090A0F107F809AA9C1F0FF30415EE7");
}

TEST_P(Kernels, DropCarriageReturnsInPlace) {
    const std::string cases[] = {
        "", "\r", "a\r\nb", std::string(40, '\r'), "\r\n" + std::string(30, 'x') + "\r\r\n",
        std::string(15, 'x') + "\r" + std::string(16, 'y') + "\r" + std::string(17, 'z') + "\r",
        std::string(31, 'x') + "\r", std::string(32, 'x') + "\r",
    };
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

INSTANTIATE_TEST_SUITE_P(PlainAndActive, Kernels, testing::ValuesIn(kSets),
                         [](const auto& set) { return std::string(set.param.name); });

}  // namespace
