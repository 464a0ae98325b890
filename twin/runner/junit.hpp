#pragma once
// The run's verdicts as JUnit XML for CI (twin-run --junit FILE): one test case per picture compared with
// its reference and per refresh check, a failure carrying the line that the run printed for it.
#include <string>

#include "report.hpp"
#include "scenario.hpp"

namespace twin::runner {

std::string junitXml(const Scenario& scenario, const RunFacts& facts);

// A scenario that could not be played (bad scenario, unwritable output...): one test case in error,
// carrying the line the runner printed.
std::string junitErrorXml(const std::string& scenarioPath, const std::string& message);
// The same as a <testsuite> element alone, for a combined file.
std::string junitErrorSuite(const std::string& scenarioPath, const std::string& message);

// Text made safe for an XML element or a double-quoted attribute (text::xml's attribute form).
std::string xmlEscaped(const std::string& text);

} // namespace twin::runner
