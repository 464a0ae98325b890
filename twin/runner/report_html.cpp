#include "report_html.hpp"

#include <fstream>
#include <string_view>
#include <sstream>

#include <nlohmann/json.hpp>

namespace twin::runner {

namespace page {
extern const char html_template[], style[], script[], plot_style[], plot_library[];
extern const size_t html_template_size, style_size, script_size, plot_style_size, plot_library_size;
} // namespace page

namespace {

std::string base64(const std::string& in) {
    static const char* const k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(in[i])) << 16 | uint32_t(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += k[(v >> s) & 63];
    }
    if (i < in.size()) {
        uint32_t v = uint32_t(uint8_t(in[i])) << 16;
        if (i + 1 < in.size()) v |= uint32_t(uint8_t(in[i + 1])) << 8;
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < in.size() ? k[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return bool(in) || in.eof();
}

} // namespace

bool pngDataUri(const std::string& path, std::string& uri) {
    std::string bytes;
    if (!readFile(path, bytes)) return false;
    uri = "data:image/png;base64," + base64(bytes);
    return true;
}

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

} // namespace

bool reportHtml(const std::string& json, const std::string& dir, std::string& html, std::string& error) {
    const nlohmann::json r = nlohmann::json::parse(json, nullptr, false);
    if (r.is_discarded() || !r.is_object()) {
        error = "report.html: the report does not parse";
        return false;
    }
    nlohmann::json images = nlohmann::json::object();
    auto embed = [&](const nlohmann::json& file) {
        if (!file.is_string()) return true;
        std::string uri;
        const std::string name = file.get<std::string>();
        if (!pngDataUri(dir + "/" + name, uri)) {
            error = "report.html: cannot read " + dir + "/" + name;
            return false;
        }
        images[name] = std::move(uri);
        return true;
    };
    for (const auto& p : r.value("pictures", nlohmann::json::array())) {
        if (!embed(p.value("file", nlohmann::json()))) return false;
        if (p.contains("expected") && !embed(p["expected"].value("diff", nlohmann::json()))) return false;
    }
    // The console as a JSON string (bytes that are not UTF-8 replaced), none when it was not written.
    std::string consoleText;
    const nlohmann::json console = readFile(dir + "/console.txt", consoleText) ? nlohmann::json(consoleText) : nlohmann::json();
    const std::string data =
        "<script type=\"application/json\" id=\"report-data\">" + scriptSafe(json) + "</script>\n" +
        "<script type=\"application/json\" id=\"picture-data\">" + scriptSafe(images.dump()) + "</script>\n" +
        "<script type=\"application/json\" id=\"console-data\">" +
        scriptSafe(console.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + "</script>";
    std::string_view rest(page::html_template, page::html_template_size);
    html.clear();
    auto missing = [&error](const char* marker) {
        error = std::string("report.html: the page's template has no ") + marker;
        return false;
    };
    if (!splitAt(rest, "/*STYLE*/", html)) return missing("/*STYLE*/");
    html.append(page::plot_style, page::plot_style_size).append("\n").append(page::style, page::style_size);
    if (!splitAt(rest, "<!--DATA-->", html)) return missing("<!--DATA-->");
    html += data;
    if (!splitAt(rest, "/*LIBRARY*/", html)) return missing("/*LIBRARY*/");
    html.append(page::plot_library, page::plot_library_size);
    if (!splitAt(rest, "/*SCRIPT*/", html)) return missing("/*SCRIPT*/");
    html.append(page::script, page::script_size);
    html.append(rest);
    return true;
}

} // namespace twin::runner
