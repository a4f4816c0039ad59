/*
 * Turns a command line into option callbacks and operands, then the outcome into output and an
 * exit status. Reading stops at the first help, version or fault, and the reason travels back as
 * text. Nothing is printed until tool_options_finish, which needs that result.
 */
#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/common/tool_options.h"

#ifndef ORVEX_VERSION
#error "ORVEX_VERSION comes from the project's version"
#endif

std::span<const char* const> tool_arguments(int argc, char** argv) {
  // With argc 0, argv + 1 would point past the closing null.
  if (argc < 1) return {};
  return {argv + 1, static_cast<std::size_t>(argc - 1)};
}

ToolParseResult tool_options_read(std::span<const char* const> args,
                                  std::span<const ToolOption> table, const ToolOptionTake& take,
                                  std::span<const char* const>& operands) {
  std::size_t at = 0;
  while (at < args.size()) {
    const std::string_view argument = args[at];
    if (argument.size() < 2 || argument[0] != '-') break;
    if (argument == "--") {
      ++at;
      break;
    }
    // Tested before the table, so no row can claim it; options further left have already been
    // applied.
    if (argument == "--help") return {ToolParse::help, {}};
    if (argument == "--version") return {ToolParse::version, {}};
    const ToolOption* option = nullptr;
    for (const ToolOption& row : table) {
      // Table order beats an exact match: with "-sizes" listed before "-size", the argument
      // "-size" picks "-sizes".
      if (row.name.starts_with(argument)) {
        option = &row;
        break;
      }
    }
    if (option == nullptr) return {ToolParse::fault, "unknown option " + std::string(argument)};
    std::string_view value;
    if (option->takes_value) {
      if (at + 1 >= args.size()) {
        return {ToolParse::fault, std::string(option->name) + " needs a value"};
      }
      value = args[++at];
    }
    ++at;
    std::string fault;
    if (!take(option->id, value, fault)) return {ToolParse::fault, fault};
  }
  // Set only on run; the other outcomes leave the caller's operands untouched.
  operands = args.subspan(at);
  return {};
}

bool tool_option_number(std::string_view name, std::string_view text, int low, int high,
                        int& number, std::string& fault) {
  long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  const std::string prefix = std::string(name) + ": " + std::string(text);
  // Parsing "12x" stops at the x, so it is not a number. Too many digits still count as one and
  // fall to the range check.
  if (text.empty() || at != end ||
      (error != std::errc() && error != std::errc::result_out_of_range)) {
    fault = prefix + " is not a number";
    return false;
  }
  // On overflow value stays 0, which may lie within the range, so the error is tested too.
  if (error == std::errc::result_out_of_range || value < low || value > high) {
    fault = prefix + " is not between " + std::to_string(low) + " and " + std::to_string(high);
    return false;
  }
  number = static_cast<int>(value);
  return true;
}

int tool_options_finish(const ToolParseResult& result, std::string_view program,
                        std::string_view usage, std::FILE* out, std::FILE* err, int fault_status) {
  switch (result.outcome) {
    case ToolParse::run:
      return -1;
    case ToolParse::fault:
      std::fprintf(err, "%.*s: %s\n%.*s", static_cast<int>(program.size()), program.data(),
                   result.fault.c_str(), static_cast<int>(usage.size()), usage.data());
      return fault_status;
    case ToolParse::help:
      std::fwrite(usage.data(), 1, usage.size(), out);
      break;
    case ToolParse::version:
      std::fprintf(out, "%.*s %s\n", static_cast<int>(program.size()), program.data(),
                   ORVEX_VERSION);
      break;
  }
  // An earlier failed write may leave only the stream's error flag set, so errno is cleared first
  // and EIO reported when the flush sets none.
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(err, "%.*s: standard output: %s\n", static_cast<int>(program.size()), program.data(),
               std::strerror(error));
  return 1;
}
