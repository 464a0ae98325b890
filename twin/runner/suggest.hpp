#pragma once
// "Did you mean": the closest known word to a misspelt one (a command, an option).
#include <string>
#include <string_view>
#include <vector>

namespace twin::runner {

// The candidate nearest to `word` by edits (insert, delete, replace, swap of neighbours), when it is
// close enough to be a slip (at most a third of the word's length, at least one edit); "" otherwise.
std::string closestWord(std::string_view word, const std::vector<std::string>& candidates);

// " (did you mean 'X'?)" for closestWord's answer, "" when there is none.
std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates);

// For a command line that did not parse: the first argument that looks like an option ("--name" or
// "--name=value") and is not one of `known`, with its nearest known option: " (did you mean --X?)".
std::string unknownOptionHint(int argc, const char* const* argv, const std::vector<std::string>& known);

} // namespace twin::runner
