#pragma once
// report.html: the run's report as a page to look at. Self-contained (no network, no other file): the
// report's JSON and the pictures (as data: URIs) are embedded, and inline script draws the plots from
// that JSON, so the page shows exactly the figures of report.json.
#include <string>

#include "report.hpp"

namespace twin::runner {

// A PNG file as a data: URI for an <img>; false when it cannot be read.
bool pngDataUri(const std::string& path, std::string& uri);
// A file's bytes; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& out);

// report.json and report.html written into `dir` a piece at a time: the page's data is report.json's
// text read back from its file as it was written (neither is ever whole in memory). Both appear under
// their final names, or neither does. The pictures the report names are read from `dir`.
enum class ReportFault {
    None,
    PictureUnreadable, // a picture to embed could not be read
    WriteFailed,       // a file could not be written
};
ReportFault writeReports(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts,
                         const std::string& dir, std::string& error);

} // namespace twin::runner
