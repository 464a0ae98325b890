/*
 * Turns a run's recorded results into JUnit XML in two passes: verdicts are gathered into a list
 * of cases, then counted and printed, because the suite's opening tag carries the totals. An empty
 * failure text is what marks a pass, so each source of verdicts fills it only when something went
 * wrong. A scenario that could not be played bypasses the list and gets a fixed suite of one case
 * in error.
 */
#include "junit.hpp"

#include <cstdio>
#include <vector>

#include "twin/text_formats.hpp"

namespace twin::runner {

std::string xmlEscaped(const std::string& text) { return text::xml(text, true); }

namespace {

struct Case {
    std::string name, failure; // failure empty: passed
};

} // namespace

std::string junitXml(const Scenario& scenario, const RunFacts& facts) {
    std::vector<Case> cases;
    for (const PictureTaken& t : facts.pictures) {
        if (t.reference.empty()) continue;
        // Stays 0 in the failure text if no picture request carries this name.
        int line = 0;
        for (const PictureRequest& p : scenario.pictures)
            if (p.name == t.name) line = p.line;
        Case c{"picture " + t.name + " equals " + t.reference, ""};
        // Other verdicts, such as "match" or "updated", leave the case passed.
        if (t.verdict == "differ" || t.verdict == "missing")
            c.failure = facts.scenarioPath + ":" + std::to_string(line) + ": " + t.mismatch;
        cases.push_back(std::move(c));
    }
    // The location is prefixed only to a real failure; added to an empty one, it would turn a pass
    // into a failure.
    for (const ExpectationResult& e : facts.expectations)
        cases.push_back(Case{"expect " + e.what + " (" + e.where + ")", e.failure.empty() ? "" : e.where + ": " + e.failure});
    if (facts.checks.enabled)
        for (int k = 0; k < kCheckKinds; ++k) {
            Case c{std::string("check: ") + checkName(CheckKind(k)), ""};
            // The case is added even at a count of zero, so a clean check shows up as passed.
            if (facts.checks.byKind[k] != 0)
                c.failure = std::to_string(facts.checks.byKind[k]) + " anomalies, the first at " + facts.checks.firstByKind[k];
            cases.push_back(std::move(c));
        }
    if (facts.image.present) {
        Case c{"image runs without a fault", ""};
        // One case for all faults, one per line: the first becomes the message, the others the
        // body.
        for (const std::string& f : facts.image.faults) c.failure += (c.failure.empty() ? "" : "\n") + f;
        cases.push_back(std::move(c));
    }
    // A run without any verdict still passed something: it played to its end.
    if (cases.empty()) cases.push_back(Case{"ran to the end", ""});
    size_t failures = 0;
    for (const Case& c : cases) failures += !c.failure.empty();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3f", facts.wallSeconds);
    const std::string suite = xmlEscaped(facts.scenarioPath);
    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n<testsuite name=\"" + suite +
                    "\" tests=\"" + std::to_string(cases.size()) + "\" failures=\"" + std::to_string(failures) +
                    "\" errors=\"0\" time=\"" + seconds + "\">\n";
    for (const Case& c : cases) {
        x += "  <testcase classname=\"" + suite + "\" name=\"" + xmlEscaped(c.name) + "\"";
        if (c.failure.empty()) {
            x += "/>\n";
            continue;
        }
        // The text once: its first line as the message, the lines after it (if any) as the body.
        const size_t nl = c.failure.find('\n');
        // Without a newline, nl is npos and substr takes the whole text.
        x += ">\n    <failure message=\"" + xmlEscaped(c.failure.substr(0, nl)) + "\"";
        // For example, "A\nB\nC" gives the message "A" and the body "B\nC".
        x += nl == std::string::npos ? "/>" : ">" + text::xml(c.failure.substr(nl + 1)) + "</failure>";
        x += "\n  </testcase>\n";
    }
    x += "</testsuite>\n</testsuites>\n";
    return x;
}

std::string junitErrorSuite(const std::string& scenarioPath, const std::string& message) {
    const std::string suite = xmlEscaped(scenarioPath);
    // Counted under errors, not failures: no verdict was reached. The totals are constants and
    // must match the single case below.
    return "<testsuite name=\"" + suite + "\" tests=\"1\" failures=\"0\" errors=\"1\" time=\"0.000\">\n"
           "  <testcase classname=\"" + suite + "\" name=\"runs\">\n    <error message=\"" + xmlEscaped(message) +
           "\"/>\n  </testcase>\n</testsuite>\n";
}

std::string junitErrorXml(const std::string& scenarioPath, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n" + junitErrorSuite(scenarioPath, message) +
           "</testsuites>\n";
}

} // namespace twin::runner
