// Writes the benchmark corpus: realistic ASCII text with LF and with CR LF
// line ends, the same amount of indented, whitespace-heavy text, and binary
// data from the machine's own executables and libraries. The text is the same on every machine
// (fixed seed); the binary data is taken from files in a fixed order.
//
//   make_corpus DIR TEXT_MIB BINARY_MIB
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// A small, fully specified generator, so the corpus never depends on the
// standard library's distributions.
class Random {
  public:
    // The seed must not be zero: shifts and XORs of zero give zero, so the generator would return
    // 0 forever.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1; n must not be zero, since it is the divisor.
    unsigned Below(unsigned n) { return static_cast<unsigned>(Next() % n); }

  private:
    std::uint64_t state_;
};

// Lines pick words by index modulo the table's size, so adding, removing or reordering entries
// changes the generated text.
const std::vector<std::string> kWords = {
    "the",    "of",       "and",    "to",        "in",      "is",      "that",       "for",
    "it",     "as",       "with",   "was",       "on",      "be",      "at",         "by",
    "this",   "had",      "not",    "are",       "but",     "from",    "or",         "have",
    "an",     "they",     "which",  "one",       "you",     "were",    "her",        "all",
    "stream", "buffer",   "filter", "line",      "record",  "VARNOX",  "System",     "Error",
    "Kernel", "PROCESS",  "Input",  "output",    "value",   "table",   "listing",    "offset",
    "Monday", "December", "London", "Paris",     "server",  "client",  "request",    "response",
    "dog",    "cat",      "horse",  "elephant",  "quick",   "brown",   "lazy",       "jumps",
    "0x7F",   "42",       "1995",   "3.14159",   "-17",     "100%",    "#include",   "a+b=c",
    "(note)", "[index]",  "{key}",  "user@host", "path/to", "C:\\DIR", "semi;colon", "\"quoted\"",
};

std::string MakeLine(Random& random) {
    // A single draw picks the kind of line: 0 to 5 gives an empty one, 6 to 9 one of 1 to 6 blanks
    // or tabs, and the rest a line of words.
    const unsigned kind = random.Below(100);
    if (kind < 6) return "";
    if (kind < 10) return std::string(1 + random.Below(6), random.Below(2) ? ' ' : '\t');
    std::string line;
    if (random.Below(5) == 0) line.append(1 + random.Below(8), random.Below(3) ? ' ' : '\t');
    // Lengths spread from a few to about 220 characters, mean about 60.
    const unsigned target = random.Below(4) == 0 ? 100 + random.Below(120) : 5 + random.Below(75);
    while (line.size() < target) {
        std::string word = kWords[random.Below(static_cast<unsigned>(kWords.size()))];
        // The word is a copy, so the capital does not reach the table; digits and punctuation stay
        // as they are.
        if (random.Below(6) == 0) word[0] = static_cast<char>(std::toupper(word[0]));
        line += word;
        const unsigned gap = random.Below(20);
        // Of the 20 values, 15 give a single blank, 2 a double one, and 1 each a tab, a comma with
        // two blanks, and a tab between blanks.
        line += gap < 15 ? " " : gap < 17 ? "  " : gap < 18 ? "\t" : gap < 19 ? ",  " : " \t ";
    }
    // The loop adds a whole word and gap, so it can overshoot: at 218 characters with a target of
    // 219, "semi;colon" and a three-character gap make 231, cut here to 220.
    line.resize(std::min<std::size_t>(line.size(), 220));
    return line;
}

// Indented code and aligned tables: about 15% blanks, 1% tabs and 1% double
// blanks, where compress and leading have the most to do.
std::string MakeIndentedLine(Random& random) {
    // One line in four starts with 4, 8 or 12 blanks, which count towards the target length.
    std::string line(random.Below(4) == 0 ? 4 * (1 + random.Below(3)) : 0, ' ');
    const unsigned target = 30 + random.Below(70);
    while (line.size() < target) {
        line += kWords[random.Below(static_cast<unsigned>(kWords.size()))];
        const unsigned gap = random.Below(100);
        line += gap < 30 ? "_" : gap < 35 ? "\t" : gap < 37 ? "  " : " ";
    }
    return line;
}

void WriteIndentedText(const std::filesystem::path& dir, std::size_t bytes) {
    std::ofstream out(dir / "text-blanks.txt", std::ios::binary);
    // A generator of its own keeps this text independent of what the other writer draws.
    Random random(0xB1A4CB1A4CULL);
    // Only whole lines are written, so the file can pass the requested size by part of a line; a
    // size of 0 leaves it empty.
    for (std::size_t written = 0; written < bytes;) {
        const std::string line = MakeIndentedLine(random);
        out << line << '\n';
        written += line.size() + 1;
    }
}

void WriteText(const std::filesystem::path& dir, std::size_t bytes) {
    std::ofstream lf(dir / "text.txt", std::ios::binary);
    std::ofstream crlf(dir / "text-crlf.txt", std::ios::binary);
    Random random(0x5EED5EED5EEDULL);
    std::string previous;
    // Counts the LF file's bytes only; the CR LF file holds the same lines and ends up one byte
    // longer per line.
    std::size_t written = 0;
    while (written < bytes) {
        // About 6 lines in 100 repeat the one before, giving runs of duplicates; a repeat drawn
        // for the first line gives an empty line.
        std::string line = random.Below(100) < 6 ? previous : MakeLine(random);
        lf << line << '\n';
        crlf << line << "\r\n";
        written += line.size() + 1;
        previous = std::move(line);
    }
}

void WriteBinary(const std::filesystem::path& dir, std::size_t bytes) {
    std::vector<std::filesystem::path> files;
    for (const char* source : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
        // With an error code, a directory that cannot be opened yields no entries instead of
        // throwing.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(source, error))
            if (entry.is_regular_file(error) && !entry.is_symlink(error))
                files.push_back(entry.path());
    }
    // Directory iteration has no specified order, so sorting is what fixes the sequence of files.
    std::sort(files.begin(), files.end());
    std::ofstream out(dir / "binary.bin", std::ios::binary);
    std::size_t written = 0;
    std::vector<char> data;
    for (const auto& file : files) {
        if (written >= bytes) break;
        std::ifstream in(file, std::ios::binary);
        // Each file is read whole into the reused buffer; one that cannot be opened leaves it
        // empty and adds nothing.
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Cuts the last file to fit: with 1000 bytes wanted and 900 written, a 300-byte file gives
        // 100. The check above keeps the subtraction from wrapping. If the files run out first,
        // the output is shorter.
        const std::size_t take = std::min(data.size(), bytes - written);
        out.write(data.data(), static_cast<std::streamsize>(take));
        written += take;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_corpus DIR TEXT_MIB BINARY_MIB\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const double mib = 1024.0 * 1024.0;
    // Sizes may be fractions: "0.5" gives 524288 bytes. Text that is not a number reads as 0. The
    // text size applies to each text file, not to their sum.
    WriteText(dir, static_cast<std::size_t>(std::atof(argv[2]) * mib));
    WriteIndentedText(dir, static_cast<std::size_t>(std::atof(argv[2]) * mib));
    WriteBinary(dir, static_cast<std::size_t>(std::atof(argv[3]) * mib));
    return 0;
}
