#pragma once
// Texts from files and pipes shown on one line: in double quotes, with \" and \\ escaped and
// every byte that is not printable ASCII written as \xNN.

#include <string>
#include <string_view>

std::string quote_text(std::string_view text);
