#pragma once
// A run's report.json read for comparison without holding the document: one pass of a streaming
// parser keeps the figures (values other than lists of records) as text, each list of records as one
// digest per record, and the pictures' names and files. Memory grows by a few bytes per record, never
// with the report's size or nesting; the nesting is bounded and walked without recursion.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace twin::runner {

struct ReportDigest {
    // Figures by path ("display.refresh_hz"), in the order the report lists them; the value as JSON text.
    std::vector<std::pair<std::string, std::string>> figures;
    // Lists whose first item is an object (frames, finger events...): a digest of each record's content.
    std::map<std::string, std::vector<uint64_t>> lists;
    std::vector<std::string> listOrder; // their paths in the report's order
    struct Picture {
        std::string name, file;
    };
    std::vector<Picture> pictures; // "pictures": each record with a name and a file
};

constexpr uint64_t kMaxReportBytes = uint64_t(1) << 30; // the size budget of a report
constexpr size_t kMaxReportDepth = 64;                  // objects and lists nested in each other
constexpr size_t kMaxFigureBytes = 1 << 20;             // a figure's text (a list of values) at most

// Reads the report from `text` (the file's content) or, in readReportFile, from the regular file at
// `path`. False with `error` (one line, naming `path`) for anything that is not such a report: a
// document that is not a JSON object, nesting deeper than kMaxReportDepth, a figure longer than
// kMaxFigureBytes, a picture whose name or file is not a plain file name.
bool readReport(const std::string& text, const std::string& path, ReportDigest& out, std::string& error);
bool readReportFile(const std::string& path, ReportDigest& out, std::string& error);

// The records at the given (list path, index) places, as JSON text, for describing a first difference
// (a second pass over the file). Places not found stay absent.
bool readRecords(const std::string& path, const std::map<std::string, size_t>& wanted,
                 std::map<std::string, std::string>& records, std::string& error);

// A picture's name or file as the report gives it is used as a file name inside a folder: it must be
// one (not empty, no '/', not "." or "..", no control characters).
bool plainFileName(const std::string& name);

} // namespace twin::runner
