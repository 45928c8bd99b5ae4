// The manual page and the usage text list the same switches.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "run_varnox.h"

namespace varnox_test {
namespace {

std::set<std::string> UsageSwitches() {
    const std::string usage = RunVarnox({}, "").err;
    std::set<std::string> switches;
    const std::regex option(R"(\n    [/-]([A-Za-z0-9#]+)(\[CS\])?)");
    const std::string options = usage.substr(usage.find("OPTIONS:"));
    for (std::sregex_iterator it(options.begin(), options.end(), option), end; it != end; ++it) {
        switches.insert((*it)[1]);
        if ((*it)[2].matched) switches.insert((*it)[1].str() + "CS");
    }
    return switches;
}

// Every switch the manual page describes, as the tag of a .TP paragraph.
std::set<std::string> ManualSwitches() {
    std::istringstream page(ReadFile(VARNOX_MANPAGE));
    std::set<std::string> switches;
    const std::regex tag(R"(^\.B[IR]* +(/|\\-)([A-Za-z0-9#]+))");
    std::string line, previous;
    while (std::getline(page, line)) {
        std::smatch match;
        if (previous == ".TP" && std::regex_search(line, match, tag)) switches.insert(match[2]);
        previous = line;
    }
    return switches;
}

TEST(Manual, ListsTheSwitchesOfTheUsageText) {
    const std::set<std::string> usage = UsageSwitches();
    EXPECT_EQ(usage.size(), 14u);
    EXPECT_EQ(ManualSwitches(), usage);
}

}  // namespace
}  // namespace varnox_test
