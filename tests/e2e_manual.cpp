// The manual tells the truth: it lists the switches of the usage text and
// every message the program can write, shows the built-in EBCDIC tables as
// the program uses them, and each of its examples gives what it shows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "run_varnox.h"

namespace varnox_test {
namespace {

// Every switch the manual page describes, as the tag of a .TP paragraph.
std::set<std::string> ManualSwitches() {
    std::istringstream page(ReadFile(VARNOX_MANPAGE));
    std::set<std::string> switches;
    // The second group is the bare name, so a line .B \-BinToTxt yields BinToTxt. The name ends at
    // the first character outside the set, such as a colon before an option; # is in the set for
    // switches like /AddLine#.
    const std::regex tag(R"(^\.B[IR]* +(/|\\-)([A-Za-z0-9#]+))");
    std::string line, previous;
    while (std::getline(page, line)) {
        std::smatch match;
        // A bold switch counts when the line just before it is .TP, which leaves out switches
        // mentioned in running text.
        if (previous == ".TP" && std::regex_search(line, match, tag)) switches.insert(match[2]);
        previous = line;
    }
    return switches;
}

TEST(Manual, ListsTheSwitchesOfTheUsageText) {
    const std::set<std::string> usage = UsageSwitches();
    // The fixed count guards the comparison below, which two empty sets would pass. It has to
    // change when a switch is added or removed.
    EXPECT_EQ(usage.size(), 14u);
    EXPECT_EQ(ManualSwitches(), usage);
}

// The manual's text as a reader sees it: roff escapes resolved, requests kept.
std::string Unroff(std::string text) {
    const std::pair<std::string, std::string> escapes[] = {
        {"\\(dq", "\""}, {"\\(aq", "'"}, {"\\(ga", "`"}, {"\\-", "-"}, {"\\&", ""},
        {"\\fI", ""},    {"\\fB", ""},   {"\\fR", ""},   {"\\fP", ""}, {"\\e", "\\"},
    };
    // The order of the table matters: \e comes last, because the backslash it leaves could
    // otherwise join the next character and be taken for another escape. The search resumes behind
    // the replacement, so the text put in isn't scanned again for the same escape.
    for (const auto& [from, to] : escapes)
        for (std::size_t at = text.find(from); at != std::string::npos;
             at = text.find(from, at + to.size()))
            text.replace(at, from.size(), to);
    return text;
}

// The lines of a section, up to the next heading.
std::vector<std::string> Section(const std::string& name) {
    std::istringstream page(Unroff(ReadFile(VARNOX_MANPAGE)));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
        // rfind with position 0 tests whether the line starts with the heading request. The rest
        // must equal the name exactly, and a name that isn't found gives an empty list, so callers
        // have to check for that.
        if (line.rfind(".SH ", 0) == 0)
            inside = line == ".SH " + name;
        else if (inside)
            lines.push_back(line);
    }
    return lines;
}

// Every message in the sources, as a pattern: its fixed text, any value.
std::vector<std::string> MessagesInTheSources() {
    std::vector<std::string> messages;
    // The pattern finds messages written as a literal right after one of these calls or
    // assignments. The raw string has its own delimiter, re, because the pattern contains a
    // parenthesis followed by a quote, which would end a plain one.
    const std::regex call(
        R"re((?:FatalError\(\w+, |SyntaxError\(|Error\w* = )"((?:[^"\\]|\\.)*)")re");
    for (const char* file :
         {"src/varnox.cpp", "src/listing.cpp", "src/hexdump.cpp", "src/linestore.cpp"}) {
        const std::string source = ReadFile(std::string(VARNOX_SOURCE_DIR) + "/" + file);
        // The iterator refers to source and call without copying them, so both must outlive the
        // loop.
        for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it)
            messages.push_back(std::regex_replace((*it)[1].str(), std::regex(R"(\\")"), "\""));
    }
    return messages;
}

TEST(Manual, ListsEveryMessageWithItsExitStatus) {
    std::string diagnostics;
    for (const std::string& line : Section("DIAGNOSTICS")) diagnostics += line + "\n";
    const std::vector<std::string> messages = MessagesInTheSources();
    // If the pattern stopped matching the sources, the loop below would have nothing to check and
    // pass; this minimum prevents that.
    EXPECT_GE(messages.size(), 18u);
    for (const std::string& message : messages) {
        // The manual names each value in words where the format has %s, %c...
        std::string pattern =
            std::regex_replace(message, std::regex(R"([.()#+?*\[\]|^$])"), "\\$&");
        // This has to come after the escaping above, which would otherwise escape the brackets and
        // the plus put in here. A %s becomes a run of characters without a double quote, so a
        // value can't reach past the end of the quoted message.
        pattern = std::regex_replace(pattern, std::regex("%[0-9]*l?[scdu]"), "[^\"]+");
        EXPECT_TRUE(
            std::regex_search(diagnostics, std::regex(R"(\.B [0-9]{3} ")" + pattern + "\"")))
            << "the manual does not list: " << message;
    }
}

TEST(Manual, ShowsTheBuiltInEbcdicDisplayTable) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    RunOptions options;
    options.input = Input::File;
    const std::string dump = RunVarnox({"-HexDump:E"}, every, options).out;
    std::string shown;
    std::istringstream lines(dump);
    // In a dump line the offset and colon take 10 columns, the hex groups 39, the gap 4 and the
    // bar 1, so the text starts at column 54. Sixteen lines of 16 characters make up the 256
    // checked next.
    for (std::string line; std::getline(lines, line);) shown += line.substr(54, 16);
    ASSERT_EQ(shown.size(), 256u);
    // Bytes 00 to 3F all show as dots, which is why the comparison below starts with row 4.
    ASSERT_EQ(shown.substr(0, 64), std::string(64, '.'));
    const std::vector<std::string> section = Section("EBCDIC");
    const auto marker = std::find(section.begin(), section.end(), ".\\\" ebcdic-display-table");
    ASSERT_NE(marker, section.end());
    for (int row = 4; row < 16; ++row) {
        // The table rows must follow one another from the second line after the marker. Cells are
        // split at blanks, so the manual has to write a blank as sp.
        std::istringstream cells(*(marker + 2 + (row - 4)));
        std::string label, cell;
        cells >> label;
        EXPECT_EQ(label, std::string(1, "0123456789ABCDEF"[row]) + "x");
        for (int column = 0; column < 16 && cells >> cell; ++column) {
            const char expected = shown[static_cast<std::size_t>(row * 16 + column)];
            EXPECT_EQ(cell, expected == ' ' ? std::string("sp") : std::string(1, expected))
                << "byte " << row * 16 + column;
        }
    }
}

TEST(Manual, ShowsWhatTxtToBinWritesInEbcdic) {
    const std::vector<std::string> section = Section("EBCDIC");
    auto line = std::find(section.begin(), section.end(), ".RS");
    ASSERT_NE(line, section.end());
    std::map<char, std::string> written;
    for (++line; line != section.end() && *line != ".RE"; ++line) {
        std::istringstream words(*line);
        for (std::string character, code; words >> character >> code;) {
            if (character.size() == 3 && character[1] == '-') {  // a run: A-I C1-C9
                // A run needs just its first code, as the following ones count up: in A-I C1-C9, C
                // gets C3. A lone hyphen has size 1 and isn't taken for a run.
                int value = std::stoi(code.substr(0, 2), nullptr, 16);
                for (char c = character[0]; c <= character[2]; ++c) {
                    char hex[3];
                    std::snprintf(hex, sizeof hex, "%02X", value++);
                    written[c] = hex;
                }
            } else {
                written[character == "sp" ? ' ' : character[0]] = code;
            }
        }
    }
    // Of the 95 printable ASCII characters, 8 have no code.
    EXPECT_EQ(written.size(), 87u);
    for (int c = 0x20; c < 0x7F; ++c) {
        const char character = static_cast<char>(c);
        const std::string listing =
            character == '"' ? "'\"'\n" : "\"" + std::string(1, character) + "\"\n";
        const RunResult result = RunVarnox({"/TxtToBin:E"}, listing, {});
        const auto entry = written.find(character);
        // Checks the other direction as well: a character the manual leaves out must be refused by
        // the program.
        if (entry == written.end()) {
            EXPECT_EQ(result.exitCode, 200) << character;
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << character;
        ASSERT_EQ(result.out.size(), 1u);
        char hex[3];
        // Without the cast, a byte such as C1 would be sign-extended where char is signed, and the
        // three-character buffer would hold FF.
        std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(result.out[0]));
        EXPECT_EQ(hex, entry->second) << character;
    }
}

// Each "$ command" line of the examples, run by the shell with varnox as a
// function, must write the lines that follow it (carriage returns dropped).
TEST(Manual, EveryExampleGivesWhatItShows) {
    if (TestsWindowsPort()) GTEST_SKIP() << "the examples are shell pipelines";
    std::vector<std::pair<std::string, std::string>> examples;
    for (const std::string& line : Section("EXAMPLES")) {
        if (line.rfind("$ ", 0) == 0)
            examples.emplace_back(line.substr(2), "");
        else if (!examples.empty() && line.rfind(".", 0) != 0)
            examples.back().second += line + "\n";
    }
    // Without a minimum, a renamed section would leave no examples and the test would pass.
    ASSERT_GE(examples.size(), 10u);
    std::string launcher;
    for (const std::string& word : VarnoxCommand({})) launcher += "'" + word + "' ";
    for (const auto& [command, expected] : examples) {
        SCOPED_TRACE(command);
        // The tables are where the source keeps them, not where they install.
        const std::string run = std::regex_replace(command, std::regex("/usr/share/varnox/tables/"),
                                                   std::string(VARNOX_SOURCE_DIR) + "/tables/");
        // The function hands its arguments on with "$@", which keeps quoted arguments with blanks
        // in one piece.
        const std::string script = "varnox() { " + launcher + "\"$@\"; }; " + run;
        // In the shell started by popen, $0 is sh, so the inner command starts a shell that reads
        // the script from the here-document. The quotes around EOF keep the outer shell from
        // expanding "$@" and other dollar signs. Error output is merged in, so an example can show
        // a message too.
        FILE* shell = ::popen(("sh -c \"$0\" 2>&1 <<'EOF'\n" + script + "\nEOF").c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
            out.append(buffer, n);
        ::pclose(shell);
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
}  // namespace varnox_test
