#pragma once
// The log line of one command: "cmd=<code> window=0x<id> len=<n>" and a decoded view of the
// payload as key=value fields, texts quoted with \" \\ and \xNN escapes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

std::string wmhost_describe_command(std::uint64_t window, std::int32_t code,
                                    std::span<const unsigned char> payload);
