#include "report_html.hpp"

#include <cstdio>
#include <set>
#include <string_view>

#include <nlohmann/json.hpp>

#include "files.hpp"

namespace twin::runner {

namespace page {
extern const char html_template[], style[], script[], plot_style[], plot_library[];
extern const size_t html_template_size, style_size, script_size, plot_style_size, plot_library_size;
} // namespace page

namespace {

// JSON inside a <script> element: no "<" at all, so nothing in it can close the element or open a
// comment ("</script>", "<!--"); outside strings JSON has none, inside them "\u003c" means the same.
std::string scriptSafe(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (const char c : s) {
        if (c == '<') out += "\\u003c";
        else out += c;
    }
    return out;
}

// Everything after the first `marker` in `text`; the part before it appended to `out`.
bool splitAt(std::string_view& text, std::string_view marker, std::string& out) {
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) return false;
    out.append(text.substr(0, at));
    text.remove_prefix(at + marker.size());
    return true;
}

std::string htmlText(const std::string& s) {
    std::string o;
    for (const char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else o += c;
    }
    return o;
}

// With --profile: a table of each frame's processor cycles and the functions that spent most of them,
// from the frames' records as report.json has them.
std::string processorSection(const Observer& observer, const RunFacts& facts) {
    std::string rows;
    for (const FrameRecord& record : observer.frames()) {
        if (facts.frameCpu.count(record.refresh) == 0) continue;
        const nlohmann::json f = nlohmann::json::parse(frameRecordText(record, observer, facts), nullptr, false);
        if (!f.is_object() || !f.contains("cpu")) continue;
        const uint64_t cycles = f["cpu"].value("cycles", uint64_t(0));
        std::string top;
        for (const auto& t : f["cpu"].value("top", nlohmann::json::array())) {
            const uint64_t n = t.value("cycles", uint64_t(0));
            char share[32];
            std::snprintf(share, sizeof share, " %.1f%%", cycles ? 100.0 * double(n) / double(cycles) : 0.0);
            top += (top.empty() ? "" : "<br>") + htmlText(t.value("function", std::string())) + share;
        }
        char head[96];
        std::snprintf(head, sizeof head, "<tr><td>%llu</td><td>%.3f</td><td class=\"figure\">%llu</td><td>",
                      static_cast<unsigned long long>(f.value("refresh", uint64_t(0))), f.value("start_ms", 0.0),
                      static_cast<unsigned long long>(cycles));
        rows += head + top + "</td></tr>\n";
    }
    if (rows.empty()) return {};
    return "<h2>Processor time per frame</h2>\n<table class=\"figures\" id=\"frame-cpu\">\n<tr><th>refresh</th>"
           "<th>start (ms)</th><th>cycles</th><th>most exclusive cycles</th></tr>\n" + rows + "</table>\n";
}

} // namespace

ReportFault writeReports(Board& board, const Scenario& scenario, const Observer& observer, const RunFacts& facts,
                         const std::string& dir, std::string& error) {
    auto failed = [&error](const StreamedFile& file) {
        error = file.error();
        return ReportFault::WriteFailed;
    };
    StreamedFile json, html;
    if (!json.open(dir + "/report.json")) return failed(json);
    if (!writeReportJson(board, scenario, observer, facts, [&json](std::string_view s) { return json.write(s); }) ||
        !json.flush())
        return failed(json);

    std::string_view rest(page::html_template, page::html_template_size);
    std::string text;
    auto copyTo = [&rest, &text, &error](std::string_view marker) {
        text.clear();
        if (splitAt(rest, marker, text)) return true;
        error = "report.html: the page's template has no " + std::string(marker);
        return false;
    };
    if (!html.open(dir + "/report.html")) return failed(html);
    if (!copyTo("/*STYLE*/")) return ReportFault::WriteFailed;
    html.write(text);
    html.write(std::string_view(page::plot_style, page::plot_style_size));
    html.write("\n");
    html.write(std::string_view(page::style, page::style_size));
    if (!copyTo("<!--DATA-->")) return ReportFault::WriteFailed;
    html.write(text);
    html.write(processorSection(observer, facts));

    // report.json as written, read back a piece at a time.
    html.write("<script type=\"application/json\" id=\"report-data\">");
    std::string chunk;
    for (uint64_t at = 0;; at += chunk.size()) {
        if (!json.readBack(at, 64 << 10, chunk)) return failed(json);
        if (chunk.empty()) break;
        if (!html.write(scriptSafe(chunk))) return failed(html);
    }
    html.write("</script>\n");

    // The pictures (and difference pictures) by file name, in name order, one read at a time.
    std::set<std::string> files;
    for (const PictureTaken& p : facts.pictures) {
        files.insert(p.file);
        if (!p.reference.empty() && !p.diffFile.empty()) files.insert(p.diffFile);
    }
    html.write("<script type=\"application/json\" id=\"picture-data\">{");
    bool first = true;
    for (const std::string& name : files) {
        std::string uri;
        if (!pngDataUri(dir + "/" + name, uri)) {
            error = "report.html: cannot read " + dir + "/" + name;
            return ReportFault::PictureUnreadable;
        }
        html.write(first ? "" : ",");
        first = false;
        html.write(scriptSafe(nlohmann::json(name).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        html.write(":\"" + uri + "\"");
    }
    html.write("}</script>\n");

    // The console as a JSON string (bytes that are not UTF-8 replaced), none when it was not written.
    std::string consoleText;
    const nlohmann::json console = readWholeFile(dir + "/console.txt", consoleText) ? nlohmann::json(consoleText) : nlohmann::json();
    consoleText.clear();
    html.write("<script type=\"application/json\" id=\"console-data\">");
    html.write(scriptSafe(console.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    html.write("</script>");

    if (!copyTo("/*LIBRARY*/")) return ReportFault::WriteFailed;
    html.write(text);
    html.write(std::string_view(page::plot_library, page::plot_library_size));
    if (!copyTo("/*SCRIPT*/")) return ReportFault::WriteFailed;
    html.write(text);
    html.write(std::string_view(page::script, page::script_size));
    html.write(rest);
    // Both files, or neither: the report without its page is not complete.
    if (!html.flush()) return failed(html);
    if (!json.commit()) return failed(json);
    if (!html.commit()) {
        std::remove((dir + "/report.json").c_str());
        return failed(html);
    }
    return ReportFault::None;
}

} // namespace twin::runner
