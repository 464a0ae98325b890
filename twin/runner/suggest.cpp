/*
 * Finds the known word nearest to a mistyped one and words it as a hint. The edit distance is the
 * base: closestWord measures each candidate with it and keeps the nearest within a limit that
 * grows with the word's length. The other two functions wrap its answer in text, and an empty
 * string means no hint all the way up.
 */
#include "suggest.hpp"

#include <algorithm>

namespace twin::runner {

namespace {

// Optimal string alignment distance: edits with a swap of two neighbouring characters counted as one.
size_t distance(std::string_view a, std::string_view b) {
    // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`, so row
    // and column 0 are plain deletions and insertions.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // "ab" against "ba" costs 1 here, where two replacements would cost 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

std::string closestWord(std::string_view word, const std::vector<std::string>& candidates) {
    if (word.size() > 64) return ""; // not a slip of the keyboard
    // A word of 2 letters may be 1 edit away, one of 7 letters 2.
    const size_t allowed = std::max<size_t>(1, word.size() / 3);
    std::string best;
    size_t bestDistance = allowed + 1;
    for (const std::string& c : candidates) {
        const size_t d = distance(word, c);
        // An exact match is no suggestion, and the strict comparison lets the earlier candidate
        // win a tie.
        if (d != 0 && d < bestDistance) {
            best = c;
            bestDistance = d;
        }
    }
    return best;
}

std::string didYouMean(std::string_view word, const std::vector<std::string>& candidates) {
    const std::string c = closestWord(word, candidates);
    return c.empty() ? "" : " (did you mean '" + c + "'?)";
}

std::string unknownOptionHint(int argc, const char* const* argv, const std::vector<std::string>& known) {
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") break;
        if (a.size() < 3 || a.substr(0, 2) != "--") continue;
        // The position of '=' counts the two dashes, hence the - 2: in "--seed=4" it is 6, which
        // leaves 4 characters, "seed".
        const std::string name(a.substr(2, a.find('=') == std::string_view::npos ? std::string_view::npos : a.find('=') - 2));
        if (std::find(known.begin(), known.end(), name) != known.end()) continue;
        const std::string c = closestWord(name, known);
        if (!c.empty()) return " (did you mean --" + c + "?)";
    }
    return "";
}

} // namespace twin::runner
