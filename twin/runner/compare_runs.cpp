// twin-compare: two runs' results side by side.
//
//   twin-compare RUN_A RUN_B [--out DIR]
//
// Reads RUN_A/report.json and RUN_B/report.json and compares every figure (lists record by record) and
// every picture pixel for pixel (differences written as DIR/NAME.diff.png); DIR/compare.html shows it
// all. Figures that say when and how fast a run went (date, commit, speeds) are shown, never counted
// as a difference.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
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
#include "junit.hpp"
#include "report_html.hpp"
#include "cli_suggest.hpp"
#include "scenario.hpp"

namespace {

using nlohmann::json;
using namespace twin::runner;

constexpr int kDiffer = 1, kUsage = 64, kNoInput = 66, kCantCreate = 73;

// Not the run's behaviour: when it ran, from which commit, and how fast the machine was.
bool informational(const std::string& path) {
    static const std::set<std::string> k = {"date", "firmware_commit", "scenario", "wall_seconds", "cpu_seconds",
                                            "simulated_seconds_per_wall_second", "simulated_seconds_per_cpu_second"};
    return k.count(path) != 0;
}

struct Row {
    std::string figure, a, b, delta;
    bool differs = false, info = false;
};

std::string text(const json& v) {
    if (v.is_null()) return "-";
    if (v.is_string()) return v.get<std::string>();
    return v.dump();
}

// A list of records: how many, how many differ, and the first difference.
Row compareList(const std::string& path, const json& a, const json& b) {
    Row r{path, std::to_string(a.size()) + " records", std::to_string(b.size()) + " records", "", false, false};
    size_t differing = 0;
    std::string first;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const json va = i < a.size() ? a[i] : json(), vb = i < b.size() ? b[i] : json();
        if (va == vb) continue;
        if (differing++ == 0) {
            first = "first at [" + std::to_string(i) + "]";
            if (va.is_object() && vb.is_object())
                for (const auto& [k, x] : va.items())
                    if (!vb.contains(k) || vb[k] != x) {
                        first += ": " + k + " " + text(x) + " vs " + (vb.contains(k) ? text(vb[k]) : "-");
                        break;
                    }
        }
    }
    if (differing != 0) {
        r.differs = true;
        r.delta = std::to_string(differing) + " differ, " + first;
    }
    return r;
}

void compareTree(const std::string& path, const json& a, const json& b, std::vector<Row>& rows) {
    if (a.is_object() && b.is_object()) {
        std::vector<std::string> keys;
        for (const auto& [k, v] : a.items()) keys.push_back(k);
        for (const auto& [k, v] : b.items())
            if (!a.contains(k)) keys.push_back(k);
        for (const std::string& k : keys)
            compareTree(path.empty() ? k : path + "." + k, a.contains(k) ? a[k] : json(), b.contains(k) ? b[k] : json(),
                        rows);
        return;
    }
    if (path == "pictures") return; // compared picture by picture
    if ((a.is_array() && !a.empty() && a.front().is_object()) || (b.is_array() && !b.empty() && b.front().is_object())) {
        rows.push_back(compareList(path, a.is_array() ? a : json::array(), b.is_array() ? b : json::array()));
        return;
    }
    Row r{path, text(a), text(b), "", a != b, informational(path)};
    if (r.differs && a.is_number() && b.is_number()) {
        char d[48];
        std::snprintf(d, sizeof d, "%+.6g", b.get<double>() - a.get<double>());
        r.delta = d;
    }
    rows.push_back(std::move(r));
}

struct PictureRow {
    std::string name, verdict, diffFile, line;
    std::string uriA, uriB, uriDiff;
};

bool readReport(const std::string& dir, json& out) {
    std::ifstream in(dir + "/report.json");
    if (!in) {
        std::fprintf(stderr, "twin-compare: cannot read %s/report.json\n", escaped(dir).c_str());
        return false;
    }
    out = json::parse(in, nullptr, false);
    if (out.is_discarded() || !out.is_object()) {
        std::fprintf(stderr, "twin-compare: %s/report.json is not a report\n", escaped(dir).c_str());
        return false;
    }
    return true;
}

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
    for (const Row& r : rows)
        h += std::string("<tr") + (r.info ? " class=\"info\"" : r.differs ? " class=\"differs\"" : "") + "><td>" +
             xmlEscaped(r.figure) + "</td><td class=\"n\">" + xmlEscaped(r.a) + "</td><td class=\"n\">" + xmlEscaped(r.b) +
             "</td><td>" + xmlEscaped(r.delta) + "</td></tr>\n";
    h += "</table>\n<h2>Pictures</h2>\n<div class=\"pictures\">\n";
    for (const PictureRow& p : pictures) {
        h += "<h3 class=\"" + std::string(p.verdict == "same" ? "match" : "differ") + "\">" + xmlEscaped(p.name) + ": " +
             xmlEscaped(p.line) + "</h3>\n";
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
            return cli.exit(e);
        } catch (const CLI::ParseError& e) {
            std::fprintf(stderr, "twin-compare: %s%s (see twin-compare --help)\n", escaped(e.what()).c_str(),
                         optionSuggestion(cli, argc, argv).c_str());
            return kUsage;
        }
    }
    json a, b;
    if (!readReport(dirA, a) || !readReport(dirB, b)) return kNoInput;
    std::string error;
    if (!prepareDirectory(outDir, error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kCantCreate;
    }

    std::vector<Row> rows;
    compareTree("", a, b, rows);
    size_t figuresDiffer = 0;
    for (const Row& r : rows) {
        if (!r.differs || r.info) continue;
        ++figuresDiffer;
        std::printf("twin-compare: %s: %s vs %s%s\n", escaped(r.figure).c_str(), escaped(r.a).c_str(),
                    escaped(r.b).c_str(), r.delta.empty() ? "" : escaped(" (" + r.delta + ")").c_str());
    }

    // Pictures by name, in A's order, then those only B has.
    std::vector<std::string> names;
    auto files = [](const json& r) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : r.value("pictures", json::array()))
            if (p.is_object() && p.value("name", json()).is_string() && p.value("file", json()).is_string())
                out.emplace_back(p["name"].get<std::string>(), p["file"].get<std::string>());
        return out;
    };
    const auto fa = files(a), fb = files(b);
    for (const auto& [n, f] : fa) names.push_back(n);
    for (const auto& [n, f] : fb)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    auto find = [](const auto& list, const std::string& n) {
        for (const auto& [name, file] : list)
            if (name == n) return file;
        return std::string();
    };
    std::vector<PictureRow> pictures;
    size_t picturesDiffer = 0;
    for (const std::string& n : names) {
        PictureRow p;
        p.name = n;
        std::remove((outDir + "/" + n + ".diff.png").c_str()); // an earlier comparison's
        const std::string fileA = find(fa, n), fileB = find(fb, n);
        Image ia, ib;
        std::string e;
        if (fileA.empty() || fileB.empty()) {
            p.verdict = "missing";
            p.line = std::string("only in run ") + (fileA.empty() ? "B" : "A");
        } else if (!readPng(dirA + "/" + fileA, ia, e) || !readPng(dirB + "/" + fileB, ib, e)) {
            p.verdict = "missing";
            p.line = e;
        } else {
            const PictureDiff d = comparePictures(ib, ia);
            if (d.same()) {
                p.verdict = "same";
                p.line = "the same";
            } else {
                p.verdict = "differ";
                p.line = describeDiff(n, dirA + "/" + fileA, ib, ia, d, "");
                if (!d.sizesDiffer) {
                    p.diffFile = outDir + "/" + n + ".diff.png";
                    const Image side = diffPicture(ib, ia, d.differing, "run A", "run B");
                    if (!writePngAtomic(p.diffFile, side.px, side.width, side.height, 1.0, e)) {
                        std::fprintf(stderr, "twin-compare: %s\n", escaped(e).c_str());
                        return kCantCreate;
                    }
                    p.line += ", see " + p.diffFile;
                    pngDataUri(p.diffFile, p.uriDiff);
                }
            }
        }
        if (!fileA.empty()) pngDataUri(dirA + "/" + fileA, p.uriA);
        if (!fileB.empty()) pngDataUri(dirB + "/" + fileB, p.uriB);
        if (p.verdict != "same") {
            ++picturesDiffer;
            if (p.verdict == "differ") std::printf("twin-compare: %s\n", escaped(p.line).c_str());
            else std::printf("twin-compare: picture '%s': %s\n", escaped(n).c_str(), escaped(p.line).c_str());
        }
        pictures.push_back(std::move(p));
    }

    const bool agree = figuresDiffer == 0 && picturesDiffer == 0;
    if (!writeFileAtomic(outDir + "/compare.html", page(dirA, dirB, rows, pictures, agree), error)) {
        std::fprintf(stderr, "twin-compare: %s\n", escaped(error).c_str());
        return kCantCreate;
    }
    if (agree)
        std::printf("twin-compare: the runs agree (%zu figures, %zu pictures), see %s/compare.html\n", rows.size(),
                    pictures.size(), outDir.c_str());
    else
        std::printf("twin-compare: the runs differ: %zu figures, %zu pictures, see %s/compare.html\n", figuresDiffer,
                    picturesDiffer, outDir.c_str());
    return agree ? 0 : kDiffer;
}
