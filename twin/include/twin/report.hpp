#pragma once
// A plain-text account of what the models saw, one `key=value` per line (values never contain a
// newline), for the runner's report and for tests that read a booted child's results.
#include <map>
#include <string>

#include "twin/board.hpp"

namespace twin {

std::string summary(Board& board);
// Parses summary() text (or any key=value lines) back into a map.
std::map<std::string, std::string> parseSummary(const std::string& text);
// Escapes control characters (\r, \n, \t, \\, others as \xHH) so console text fits on one line.
std::string escape(const std::string& text);

} // namespace twin
