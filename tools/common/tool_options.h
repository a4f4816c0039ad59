#pragma once
// The command-line rule of our own tools (icondump, iconfrom, deskbake, wmhost), the one iconbake
// follows for its options:
//  - options come first; an argument is an option while it begins with "-" and has one more
//    character; "-" alone is an operand (standard input), and "--" ends the options;
//  - an option is named by any prefix of its name, the first in the tool's table winning, so
//    the table's order is the usage's;
//  - an option that takes a value takes the next argument, whatever it looks like;
//  - "--help" and "--version" are whole words: the usage, or the version, on standard output.
// Faults carry their reason ("-size: 0 is not between 1 and 2000"); the tool's edge prints it
// with the tool's name and the usage (tool_options_finish).

#include <cstddef>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <string_view>

// The arguments after the program name.
std::span<const char* const> tool_arguments(int argc, char** argv);

struct ToolOption {
  std::string_view name;  // "-size"
  bool takes_value;
  int id;  // the tool's own code for it
};

enum class ToolParse { run, help, version, fault };

// What a tool's parser hands its edge: the outcome and, for a fault, why.
struct ToolParseResult {
  ToolParse outcome = ToolParse::run;
  std::string fault;
};

// Applies one option (value empty for those without one); false, with fault set, refuses it.
using ToolOptionTake = std::function<bool(int id, std::string_view value, std::string& fault)>;

// Reads the options at the start of args, handing each to take. On run, operands is what
// follows the options (and a "--").
ToolParseResult tool_options_read(std::span<const char* const> args,
                                  std::span<const ToolOption> table, const ToolOptionTake& take,
                                  std::span<const char* const>& operands);

// A whole decimal number between low and high; otherwise false with fault
// "<name>: <text> is not a number" or "<name>: <text> is not between <low> and <high>".
bool tool_option_number(std::string_view name, std::string_view text, int low, int high,
                        int& number, std::string& fault);

// The edge of a parse: help prints the usage and version "<program> <version>" on out (status 0,
// or 1 when out cannot be written); a fault prints "<program>: <fault>" and the usage on err and
// gives fault_status. Returns -1 for run: the tool goes on.
int tool_options_finish(const ToolParseResult& result, std::string_view program,
                        std::string_view usage, std::FILE* out, std::FILE* err,
                        int fault_status = 1);
