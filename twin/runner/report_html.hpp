#pragma once
// report.html: the run's report as a page to look at. Self-contained (no network, no other file): the
// report's JSON and the pictures (as data: URIs) are embedded, and inline script draws the plots from
// that JSON, so the page shows exactly the figures of report.json.
#include <string>

namespace twin::runner {

// `json` is report.json's text; pictures it names are read from `dir`. False (and `error`) when a
// picture cannot be read or the JSON does not parse.
// A PNG file as a data: URI for an <img>; false when it cannot be read.
bool pngDataUri(const std::string& path, std::string& uri);

bool reportHtml(const std::string& json, const std::string& dir, std::string& html, std::string& error);

} // namespace twin::runner
