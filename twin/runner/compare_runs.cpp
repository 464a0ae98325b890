// twin-compare: two runs' results side by side.
//
//   twin-compare RUN_A RUN_B [--out DIR]
//
// Reads RUN_A/report.json and RUN_B/report.json and compares every figure (lists record by record) and
// every picture pixel for pixel (differences written as DIR/NAME.diff.png); DIR/compare.html shows it
// all. Figures that say when and how fast a run went (date, commit, speeds) are shown, never counted
// as a difference.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compare.hpp"
#include "files.hpp"
#include "report_reader.hpp"
#include "junit.hpp"
#include "report_html.hpp"
#include "cli_suggest.hpp"
#include "scenario.hpp"

namespace {

using nlohmann::json;
using namespace twin::runner;

// Status 1 is returned only at the very end, once compare.html is in place; the others end the run
// at the step that failed.
constexpr int kDiffer = 1, kUsage = 64, kNoInput = 66, kCantCreate = 73;

// Not the run's behaviour: when it ran, from which commit, and how fast the machine was.
bool informational(const std::string& path) {
    // Matched against the whole path, so a figure nested deeper whose last key happens to be
    // "date" still counts as a difference.
    static const std::set<std::string> k = {"date", "firmware_commit", "scenario", "wall_seconds", "cpu_seconds",
                                            "simulated_seconds_per_wall_second", "simulated_seconds_per_cpu_second"};
    return k.count(path) != 0;
}

// The two flags are independent: a date that changed has both set. Whoever counts or colours rows
// has to look at `info` first, as main and page do.
struct Row {
    std::string figure, a, b, delta;
    bool differs = false, info = false;
};

// A figure as shown: strings without their quotes, a missing or null figure as "-".
std::string shown(const std::string* jsonText) {
    // A null pointer stands for a figure this run does not have.
    if (jsonText == nullptr || *jsonText == "null") return "-";
    if (!jsonText->empty() && jsonText->front() == '"') {
        // Parsing undoes JSON's escapes. With exceptions turned off, text that does not parse
        // yields a value that is no string, and the raw text is returned below.
        const json v = json::parse(*jsonText, nullptr, false);
        if (v.is_string()) return v.get<std::string>();
    }
    return *jsonText;
}

// The first character decides, since in JSON only a number starts with a digit or a minus. Null
// gives false, so a caller may dereference the pointer after a true answer.
bool isNumber(const std::string* t) {
    return t != nullptr && !t->empty() && (std::isdigit(static_cast<unsigned char>(t->front())) || t->front() == '-');
}

// The first key in which two records differ, "KEY A vs B" (or "" when they are not both objects).
std::string firstKeyDiffering(const std::string& a, const std::string& b) {
    // Records that do not parse come back as discarded values, which are no objects either, so
    // they end in the empty answer too.
    const json va = json::parse(a, nullptr, false), vb = json::parse(b, nullptr, false);
    if (!va.is_object() || !vb.is_object()) return "";
    auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : v.is_null() ? "-" : v.dump(); };
    // nlohmann's default objects iterate in sorted key order, so "first" means first by name, not
    // by place in the file. {"n":1,"t":5} against {"n":1,"t":7} gives "t 5 vs 7".
    for (const auto& [k, x] : va.items())
        if (!vb.contains(k) || vb[k] != x) return k + " " + text(x) + " vs " + (vb.contains(k) ? text(vb[k]) : "-");
    // Reached only when B holds every key of A with an equal value; what can still differ is a key
    // that B alone has.
    for (const auto& [k, x] : vb.items())
        if (!va.contains(k)) return k + " - vs " + text(x);
    // Two equal objects end here, and the caller then adds nothing to the row.
    return "";
}

// Both maps are filled together, for lists compared record by record that turned out to differ.
// `firstDiffering` tells the second reading which record to fetch, `rowOfList` where its
// description goes. Rows are kept by index because a pointer would not survive the vector's
// growth.
struct Comparison {
    std::vector<Row> rows;
    std::map<std::string, size_t> firstDiffering; // list path -> index of its first differing record
    std::map<std::string, size_t> rowOfList;      // list path -> its row
};

// Every figure and every list of records of A against B: figures in A's order, then those only B has;
// lists compared record by record over the longer one's length (a record only one run has differs).
Comparison compareReports(const ReportDigest& a, const ReportDigest& b) {
    Comparison c;
    // The maps point at strings inside the two digests, so these must outlive them. For a path
    // that occurs twice in one digest, the last value is the one compared.
    std::map<std::string, const std::string*> fa, fb;
    for (const auto& [k, v] : a.figures) fa[k] = &v;
    for (const auto& [k, v] : b.figures) fb[k] = &v;
    auto find = [](const std::map<std::string, const std::string*>& m, const std::string& k) -> const std::string* {
        const auto it = m.find(k);
        return it == m.end() ? nullptr : it->second;
    };
    // Null means that the run has no such list, which is not the same as a list without records.
    auto list = [](const ReportDigest& r, const std::string& k) -> const std::vector<uint64_t>* {
        const auto it = r.lists.find(k);
        return it == r.lists.end() ? nullptr : &it->second;
    };
    // Paths met so far, which keep B's pass from repeating what A's pass handled.
    std::set<std::string> done;
    auto figureRow = [&](const std::string& k) {
        if (!done.insert(k).second || list(a, k) || list(b, k)) return; // lists have rows of their own
        const std::string *va = find(fa, k), *vb = find(fb, k);
        // Compared as text, not as numbers: 12 and 12.0 differ. When one run lacks the figure, the
        // pointers are compared instead, and one null against one not null differs.
        const bool differs = !(va && vb ? *va == *vb : va == vb);
        Row r{k, shown(va), shown(vb), "", differs, informational(k)};
        // The delta is B minus A to six significant digits: 10 against 12.5 shows "+2.5". Two
        // spellings of the same number show "+0".
        if (differs && isNumber(va) && isNumber(vb)) {
            char d[48];
            std::snprintf(d, sizeof d, "%+.6g", std::strtod(vb->c_str(), nullptr) - std::strtod(va->c_str(), nullptr));
            r.delta = d;
        }
        c.rows.push_back(std::move(r));
    };
    auto listRow = [&](const std::string& k) {
        if (!done.insert(k).second) return;
        const std::vector<uint64_t> *la = list(a, k), *lb = list(b, k);
        const std::string *va = find(fa, k), *vb = find(fb, k);
        static const std::vector<uint64_t> none;
        // A list on one side and a value other than an empty list (or nothing) on the other.
        const bool aOther = !la && va && *va != "[]", bOther = !lb && vb && *vb != "[]";
        Row r{k, la ? std::to_string(la->size()) + " records" : shown(va),
              lb ? std::to_string(lb->size()) + " records" : shown(vb), "", false, false};
        if (aOther || bOther) {
            r.differs = true;
            c.rows.push_back(std::move(r));
            return;
        }
        // A run without the list is compared as one with no records, so the loop needs no case of
        // its own for it.
        if (!la) la = &none;
        if (!lb) lb = &none;
        r.a = std::to_string(la->size()) + " records";
        r.b = std::to_string(lb->size()) + " records";
        size_t differing = 0, first = 0;
        // Elements are digests of records, so equal digests count as equal records. Five records
        // against three, with the first three equal, give "2 differ, first at [3]".
        for (size_t i = 0; i < std::max(la->size(), lb->size()); ++i) {
            if (i < la->size() && i < lb->size() && (*la)[i] == (*lb)[i]) continue;
            if (differing++ == 0) first = i;
        }
        if (differing != 0) {
            r.differs = true;
            r.delta = std::to_string(differing) + " differ, first at [" + std::to_string(first) + "]";
            c.firstDiffering[k] = first;
            // The row is appended just below, so the present size is the index it will have.
            c.rowOfList[k] = c.rows.size();
        }
        c.rows.push_back(std::move(r));
    };
    // A's figures, then its lists, then what only B has.
    for (const ReportDigest* r : {&a, &b}) {
        for (const auto& [k, v] : r->figures) figureRow(k);
        for (const std::string& k : r->listOrder) listRow(k);
    }
    return c;
}

// The first differing record of each differing list, read again from both files, added to its row.
bool describeFirstDifferences(const std::string& fileA, const std::string& fileB, Comparison& c, std::string& error) {
    // Without a differing list the files, which can be large, are not read a second time.
    if (c.firstDiffering.empty()) return true;
    std::map<std::string, std::string> ra, rb;
    // Both files are asked for the same indices, so the two records fetched for a list are
    // counterparts.
    if (!readRecords(fileA, c.firstDiffering, ra, error) || !readRecords(fileB, c.firstDiffering, rb, error)) return false;
    for (const auto& [k, row] : c.rowOfList) {
        const auto ia = ra.find(k), ib = rb.find(k);
        // Where the shorter list ends before that index there is no pair to describe; the row
        // keeps its count and index alone.
        if (ia == ra.end() || ib == rb.end()) continue;
        const std::string detail = firstKeyDiffering(ia->second, ib->second);
        // The row then reads, for example, "2 differ, first at [3]: t 5 vs 7".
        if (!detail.empty()) c.rows[row].delta += ": " + detail;
    }
    return true;
}

// `verdict` is "same", "differ" or "missing", the last also for a picture that could not be read.
// `line` is the text for both the terminal and the page. A URI left empty means that the page
// shows no image for it.
struct PictureRow {
    std::string name, verdict, diffFile, line;
    std::string uriA, uriB, uriDiff;
};

// Builds the whole page in memory from what main collected and touches no file. Names, values and
// messages pass through xmlEscaped, since they come from the command line and the reports and may
// hold markup characters.
std::string page(const std::string& dirA, const std::string& dirB, const std::vector<Row>& rows,
                 const std::vector<PictureRow>& pictures, bool agree) {
    std::string h = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>twin-compare</title>\n"
                    "<style>body{font:14px/1.4 sans-serif;margin:16px 24px;color:#222;background:#fafafa}"
                    "table{border-collapse:collapse}td,th{padding:2px 10px;text-align:left;border-bottom:1px solid #e4e4e4}"
                    "td.n{text-align:right;font-variant-numeric:tabular-nums}tr.differs td{background:#fde8e8}"
                    "tr.info td{color:#888}.pictures img{width:32%;border:1px solid #ccc}"
                    ".differ{color:#c00;font-weight:bold}.match{color:#070}</style>\n</head>\n<body>\n";
    h += "<h1>" + xmlEscaped(dirA) + " against " + xmlEscaped(dirB) + "</h1>\n<p class=\"" +
         (agree ? "match\">The runs agree." : "differ\">The runs differ.") + "</p>\n";
    h += "<h2>Figures</h2>\n<table id=\"figures\"><tr><th>figure</th><th>A</th><th>B</th><th>difference</th></tr>\n";
    // `info` is asked before `differs`: a changed date stays grey instead of red, in line with the
    // verdict at the top.
    for (const Row& r : rows)
        h += std::string("<tr") + (r.info ? " class=\"info\"" : r.differs ? " class=\"differs\"" : "") + "><td>" +
             xmlEscaped(r.figure) + "</td><td class=\"n\">" + xmlEscaped(r.a) + "</td><td class=\"n\">" + xmlEscaped(r.b) +
             "</td><td>" + xmlEscaped(r.delta) + "</td></tr>\n";
    h += "</table>\n<h2>Pictures</h2>\n<div class=\"pictures\">\n";
    for (const PictureRow& p : pictures) {
        // Whatever is not "same" is shown as differing, a missing picture included.
        h += "<h3 class=\"" + std::string(p.verdict == "same" ? "match" : "differ") + "\">" + xmlEscaped(p.name) + ": " +
             xmlEscaped(p.line) + "</h3>\n";
        // The difference picture already contains both runs' pictures, so the single ones appear
        // only without it: when they are the same, when their sizes differ or when one is missing.
        if (!p.uriDiff.empty()) h += "<img alt=\"differences\" src=\"" + p.uriDiff + "\" style=\"width:96%\">\n";
        else {
            if (!p.uriA.empty()) h += "<img alt=\"A\" src=\"" + p.uriA + "\">\n";
            if (!p.uriB.empty()) h += "<img alt=\"B\" src=\"" + p.uriB + "\">\n";
        }
    }
    if (pictures.empty()) h += "<p>no pictures in either run</p>\n";
    h += "</div>\n</body>\n</html>\n";
    return h;
}

} // namespace

// Control runs one way: command line, both reports, output folder, figures, pictures, page,
// status. Differences are printed as they are found, while an input or output error ends the
// program on the spot.
int main(int argc, char** argv) {
    std::string dirA, dirB, outDir = "out/compare";
    {
        CLI::App cli{"Compares two runs of twin-run: every figure of their report.json and every picture.", "twin-compare"};
        cli.add_option("run_a", dirA, "the first run's folder (holding report.json)")->required();
        cli.add_option("run_b", dirB, "the second run's folder")->required();
        cli.add_option("--out", outDir, "folder for the pictures' differences and compare.html (default out/compare)")
            ->option_text("DIR");
        cli.footer("Exit status: 0 the runs agree (figures other than date, commit and speed, and pictures), 1 they "
                   "differ (each difference printed), 64 bad command line, 66 a report cannot be read, 73 output not "
                   "writable.");
        try {
            cli.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            // CallForHelp is itself a ParseError, so this handler has to stand before the general
            // one. exit prints the help text and returns 0.
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-compare: %s%s (see twin-compare --help)\n", escaped(e.what()).c_str(),
                         optionSuggestion(cli, argc, argv).c_str());
            return kUsage;
        }
    }
    // Both reports read (streamed, a digest per record) before anything is written.
    const std::string reportA = dirA + "/report.json", reportB = dirB + "/report.json";
    ReportDigest a, b;
    std::string error;
    // The second report is not opened when the first one fails, so `error` is about the one that
    // stopped the run.
    if (!readReportFile(reportA, a, error) || !readReportFile(reportB, b, error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kNoInput;
    }
    // Only now may the folder be created: a mistyped run folder has ended the program above and
    // leaves no output behind.
    if (!prepareDirectory(outDir, error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kCantCreate;
    }

    // Not const, because the next step completes the rows' deltas.
    Comparison comparison = compareReports(a, b);
    // This opens the reports again, so it can fail even though the first reading went well; the
    // status is the same.
    if (!describeFirstDifferences(reportA, reportB, comparison, error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kNoInput;
    }
    const std::vector<Row>& rows = comparison.rows;
    size_t figuresDiffer = 0;
    for (const Row& r : rows) {
        // Informational rows stay in `rows` for the page but neither get printed nor count against
        // agreement.
        if (!r.differs || r.info) continue;
        ++figuresDiffer;
        std::printf("twin-compare: %s: %s vs %s%s\n", escaped(r.figure).c_str(), escaped(r.a).c_str(),
                    escaped(r.b).c_str(), r.delta.empty() ? "" : escaped(" (" + r.delta + ")").c_str());
    }

    // Pictures by name, in A's order, then those only B has. Names and files are plain file names (the
    // reader refuses others), so everything read stays in the runs' folders and everything written in
    // the output folder.
    std::vector<std::string> names;
    // A vector with a linear search rather than a set, because the order of the names is the order
    // of the output.
    for (const auto& p : a.pictures) names.push_back(p.name);
    for (const auto& p : b.pictures)
        if (std::find(names.begin(), names.end(), p.name) == names.end()) names.push_back(p.name);
    // An empty answer means that the run has no picture of this name.
    auto find = [](const std::vector<ReportDigest::Picture>& list, const std::string& n) {
        for (const auto& p : list)
            if (p.name == n) return p.file;
        return std::string();
    };
    const auto& fa = a.pictures;
    const auto& fb = b.pictures;
    std::vector<PictureRow> pictures;
    size_t picturesDiffer = 0;
    for (const std::string& n : names) {
        PictureRow p;
        p.name = n;
        ::unlink((outDir + "/" + n + ".diff.png").c_str()); // an earlier comparison's (a file only)
        const std::string fileA = find(fa, n), fileB = find(fb, n);
        Image ia, ib;
        std::string e;
        if (fileA.empty() || fileB.empty()) {
            p.verdict = "missing";
            p.line = std::string("only in run ") + (fileA.empty() ? "B" : "A");
        } else if (!readPng(dirA + "/" + fileA, ia, e) || !readPng(dirB + "/" + fileB, ib, e)) {
            // An unreadable picture does not stop the program: it counts as a difference, with the
            // reader's message as its line, and the next names are still compared.
            p.verdict = "missing";
            p.line = e;
        } else {
            // Run A takes the part of the expected picture and B that of the actual one. The calls
            // below pass them in the same order, and the labels "run A" and "run B" depend on it.
            const PictureDiff d = comparePictures(ib, ia);
            if (d.same()) {
                p.verdict = "same";
                p.line = "the same";
            } else {
                p.verdict = "differ";
                // No path is passed yet, as the difference picture may not come about; it is added
                // to the line once the file is written.
                p.line = describeDiff(n, dirA + "/" + fileA, ib, ia, d, "");
                // diffPicture needs equal sizes. Pictures of different sizes get their line and
                // are shown one beside the other.
                if (!d.sizesDiffer) {
                    p.diffFile = outDir + "/" + n + ".diff.png";
                    const Image side = diffPicture(ib, ia, d.differing, "run A", "run B");
                    // Level 1.0 leaves the colours as they are. A failure here ends the run before
                    // compare.html is written.
                    if (!writePngAtomic(p.diffFile, side.px, side.width, side.height, 1.0, e)) {
                        std::fprintf(stderr, "twin-compare: %s\n", escaped(e).c_str());
                        return kCantCreate;
                    }
                    p.line += ", see " + p.diffFile;
                    pngDataUri(p.diffFile, p.uriDiff);
                }
            }
        }
        // Done for every verdict, so that a picture only one run has can still be seen on the
        // page.
        if (!fileA.empty()) pngDataUri(dirA + "/" + fileA, p.uriA);
        if (!fileB.empty()) pngDataUri(dirB + "/" + fileB, p.uriB);
        if (p.verdict != "same") {
            ++picturesDiffer;
            // The line of a differing picture already names it; the lines of missing ones do not,
            // so the name is put in front.
            if (p.verdict == "differ") std::printf("twin-compare: %s\n", escaped(p.line).c_str());
            else std::printf("twin-compare: picture '%s': %s\n", escaped(n).c_str(), escaped(p.line).c_str());
        }
        pictures.push_back(std::move(p));
    }

    const bool agree = figuresDiffer == 0 && picturesDiffer == 0;
    // Written last, when every row and verdict is known, and moved into place whole.
    if (!writeFileAtomic(outDir + "/compare.html", page(dirA, dirB, rows, pictures, agree), error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kCantCreate;
    }
    // Here the count is of all rows, lists and informational ones included; the other message
    // counts only those that differ.
    if (agree)
        std::printf("twin-compare: the runs agree (%zu figures, %zu pictures), see %s/compare.html\n", rows.size(),
                    pictures.size(), outDir.c_str());
    else
        std::printf("twin-compare: the runs differ: %zu figures, %zu pictures, see %s/compare.html\n", figuresDiffer,
                    picturesDiffer, outDir.c_str());
    return agree ? 0 : kDiffer;
}
