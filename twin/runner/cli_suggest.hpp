#pragma once
// The "did you mean" hint for a CLI11 command line that did not parse.
#include <CLI/CLI.hpp>

#include "suggest.hpp"

namespace twin::runner {

inline std::string optionSuggestion(const CLI::App& cli, int argc, const char* const* argv) {
    std::vector<std::string> known;
    for (const CLI::Option* o : cli.get_options())
        for (const std::string& n : o->get_lnames()) known.push_back(n);
    return unknownOptionHint(argc, argv, known);
}

} // namespace twin::runner
