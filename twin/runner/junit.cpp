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
        int line = 0;
        for (const PictureRequest& p : scenario.pictures)
            if (p.name == t.name) line = p.line;
        Case c{"picture " + t.name + " equals " + t.reference, ""};
        if (t.verdict == "differ" || t.verdict == "missing")
            c.failure = facts.scenarioPath + ":" + std::to_string(line) + ": " + t.mismatch;
        cases.push_back(std::move(c));
    }
    if (facts.checks.enabled)
        for (int k = 0; k < kCheckKinds; ++k) {
            Case c{std::string("check: ") + checkName(CheckKind(k)), ""};
            if (facts.checks.byKind[k] != 0)
                c.failure = std::to_string(facts.checks.byKind[k]) + " anomalies, the first at " + facts.checks.firstByKind[k];
            cases.push_back(std::move(c));
        }
    if (facts.image.present) {
        Case c{"image runs without a fault", ""};
        for (const std::string& f : facts.image.faults) c.failure += (c.failure.empty() ? "" : "\n") + f;
        cases.push_back(std::move(c));
    }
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
        const std::string firstLine = c.failure.substr(0, c.failure.find('\n'));
        x += ">\n    <failure message=\"" + xmlEscaped(firstLine) + "\">" + text::xml(c.failure) +
             "</failure>\n  </testcase>\n";
    }
    x += "</testsuite>\n</testsuites>\n";
    return x;
}

} // namespace twin::runner
