#include "modes.h"

namespace varnox_test {

namespace {

const std::string kLinesRead = "Read error from stdin";
const std::string kLinesWrite = "Write error to stdout";
const std::string kBinaryRead = "Error reading from stdin";
const std::string kBinaryWrite = "Error writing to stdout";

// Blanks, a tab, blank lines, leading blanks and a duplicated line.
const std::string kText = "The  quick brown\tfox\n\n\n  jumps over\n  jumps over\nthe lazy dog\n";
// Strings, comments and byte values, in both letter cases.
const std::string kListing = "'Hello, World' 21 0D 0a ; greeting\n\"x\"  ;Hex 78\n41 7f\n";
// Every byte value, and then a few more, so that repeats of it do not line
// up with the 16 bytes of a dump line.
const std::string kBytes = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes + "0123456789abcdefghi";
}();

// A mode that reads lines: it reports as the line transforms do, and a
// read failure drops the line it cut.
Mode Lines(std::string name, std::vector<std::string> args, const std::string& sample) {
    return {.name = std::move(name),
            .args = std::move(args),
            .sample = sample,
            .readError = kLinesRead,
            .writeError = kLinesWrite,
            .afterReadFailure = AfterReadFailure::WholeLines};
}

// A mode that reads bytes: it reports as the byte listing does, and what
// arrived before a read failure is all handled.
Mode Bytes(std::string name, std::vector<std::string> args, const std::string& sample) {
    return {.name = std::move(name),
            .args = std::move(args),
            .sample = sample,
            .readError = kBinaryRead,
            .writeError = kBinaryWrite,
            .afterReadFailure = AfterReadFailure::EveryByte};
}

}  // namespace

std::vector<Mode> EveryMode() {
    Mode table = Bytes("HexDump_TableFile", {"-HexDump:"}, kBytes);
    table.readsTable = true;
    return {
        Lines("Upper", {"/Upper"}, kText),
        Lines("Lower", {"/Lower"}, kText),
        Lines("Reverse", {"/Reverse"}, kText),
        Lines("Compress", {"/Compress"}, kText),
        Lines("Leading", {"/Leading"}, kText),
        Lines("RemoveDupLines", {"/RemoveDupLines"}, kText),
        Lines("BlankLine", {"/BlankLine:1"}, kText),
        Lines("AddLine", {"/AddLine#"}, kText),
        Lines("AllLineTransforms",
              {"/Upper", "/Lower", "/Reverse", "/Compress", "/Leading", "/RemoveDupLines",
               "/BlankLine:1", "/AddLine#"},
              kText),
        Lines("FiveLineTransforms",
              {"/Upper", "/Reverse", "/Compress", "/RemoveDupLines", "/AddLine#"}, kText),
        Lines("SearchText", {"/SearchText", "lazy", "QUICK"}, kText),
        Lines("SearchTextCS", {"/SearchTextCS", "lazy", "QUICK"}, kText),
        Bytes("Lf2CrLf", {"-Lf2CrLf"}, kText),
        Bytes("BinToTxt", {"-BinToTxt"}, kBytes),
        Bytes("BinToTxt_Compact", {"-BinToTxt:Compact"}, kBytes),
        Lines("TxtToBin", {"/TxtToBin"}, kListing),
        Lines("TxtToBin_E", {"/TxtToBin:E"}, kListing),
        Bytes("HexDump", {"-HexDump"}, kBytes),
        Bytes("HexDump_E", {"-HexDump:E"}, kBytes),
        table,
    };
}

std::string_view LeftByReadFailure(const Mode& mode, std::string_view arrived) {
    if (mode.afterReadFailure == AfterReadFailure::EveryByte) return arrived;
    const std::size_t lastLineFeed = arrived.rfind('\n');
    return lastLineFeed == std::string_view::npos ? arrived.substr(0, 0)
                                                  : arrived.substr(0, lastLineFeed + 1);
}

std::string Repeated(std::string_view sample, std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) bytes += sample;
    return bytes;
}

std::string DisplayTable() {
    std::string table(257, '\0');
    for (int b = 0x20; b < 0x7F; ++b) table[b] = static_cast<char>(b);
    table[256] = '#';
    return table;
}

std::string Describe(const Mode& mode) {
    std::string text;
    for (const std::string& a : mode.args) text += (text.empty() ? "" : " ") + a;
    return mode.readsTable ? text + "<table file>" : text;
}

void PrintTo(const Mode& mode, std::ostream* out) { *out << Describe(mode); }

std::string ModeName(const ::testing::TestParamInfo<Mode>& info) { return info.param.name; }

EveryModeTest::EveryModeTest() : args_(mode().args) {
    if (mode().readsTable) {
        tablePath_ = dir_.Write("table", DisplayTable());
        args_.back() += tablePath_;
    }
}

}  // namespace varnox_test
