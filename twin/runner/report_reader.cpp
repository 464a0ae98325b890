/*
 * Reduces a JSON report to a digest in one streaming pass, and on a second pass picks out single
 * records by their place. Parser events reach a Reader in one of two states: outside a capture it
 * walks containers on frames_; inside one it builds a small value in built_, with stack_ pointing
 * at the containers still open. A list's first item decides its treatment: an object makes it a
 * list of records, captured and hashed one by one, while a plain value or a list makes the whole
 * list one figure. A handler that returns false stops the parser, and the first error set is the
 * one reported.
 */
#include "report_reader.hpp"

#include <unistd.h>

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "twin/input_file.hpp"

namespace twin::runner {

namespace {

using nlohmann::json;

// The streaming parser's events, turned into figures, record digests and pictures. Objects outside lists
// of records are walked on an explicit stack (paths joined with '.'); a record, or a list of plain values,
// is built whole (it is small) and reduced to its digest or text as soon as it closes.
class Reader : public nlohmann::json_sax<json> {
public:
    // Without `wanted` the events fill `out`; with it `out` stays empty and only the records asked
    // for go to `records`, so the two pointers are given together. Everything but the reader's own
    // state is held by reference or pointer and must outlive it.
    Reader(const std::string& path, ReportDigest& out, const std::map<std::string, size_t>* wanted,
           std::map<std::string, std::string>* records)
        : path_(path), out_(out), wanted_(wanted), records_(records) {}

    const std::string& error() const { return error_; }

    bool null() override { return scalar(json()); }
    bool boolean(bool v) override { return scalar(json(v)); }
    bool number_integer(number_integer_t v) override { return scalar(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return scalar(json(v)); }
    // The number is kept by value and its spelling is dropped: 1.50 and 1.5 give the same text,
    // while 1 and 1.0 still differ.
    bool number_float(number_float_t v, const string_t&) override { return scalar(json(v)); }
    bool string(string_t& v) override { return charge(v.size()) && scalar(json(std::move(v))); }
    bool binary(binary_t&) override { return fail("holds binary data"); }

    bool start_object(std::size_t) override { return open(false); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // One captureKey_ serves every depth of a capture, because the value after a key is placed
    // before another key can arrive. Outside a capture each frame keeps its own key, from which
    // the paths of its members are joined.
    bool key(string_t& k) override {
        if (!charge(k.size())) return false;
        if (capturing()) captureKey_ = std::move(k);
        else frames_.back().key = std::move(k);
        return true;
    }

    // The parser counts the bytes it has read, so the one it stopped at is position - 1 counted
    // from zero.
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        if (error_.empty())
            error_ = path_ + ": not a report (not JSON at byte " + std::to_string(position > 0 ? position - 1 : 0) + ")";
        return false;
    }

private:
    // An object or a list outside any capture.
    struct Frame {
        bool array = false;
        bool records = false; // an array whose first item was an object
        std::string path, key;
        size_t index = 0;     // records seen so far
    };
    // Record builds one item of a list whose frame stays on frames_; Value builds a whole list
    // whose frame has already been popped.
    enum class Capture { None, Record, Value };

    bool capturing() const { return capture_ != Capture::None; }

    bool fail(const std::string& why) {
        if (error_.empty()) error_ = path_ + ": " + why;
        return false;
    }

    // Frames and open captured containers are levels of the same document, so they are counted
    // together: with 64 open, the next one is refused.
    bool deeper() {
        if (frames_.size() + stack_.size() >= kMaxReportDepth)
            return fail("not a report (nested deeper than " + std::to_string(kMaxReportDepth) + " levels)");
        return true;
    }

    // Bytes held by the value being built: a bound on a single record or figure.
    bool charge(size_t bytes) {
        if (!capturing()) return true;
        // The flat 8 makes empty containers and short keys count too. A captured number costs 16 +
        // 8 = 24, a string of 10 bytes 18 + 24 = 42.
        captured_ += bytes + 8;
        if (captured_ > kMaxFigureBytes)
            return fail("not a report (a value longer than " + std::to_string(kMaxFigureBytes >> 20) + " MB)");
        return true;
    }

    // The root's path is empty, so its members get no leading dot.
    static std::string join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }

    // Places `v` in the value being built; the new node.
    json* place(json v) {
        // The pointer returned goes on stack_ when `v` is a container. It stays valid although
        // arrays reallocate as they grow: only the innermost open container gains items, and its
        // earlier children are closed and off the stack by then.
        if (stack_.empty()) {
            built_ = std::move(v);
            return &built_;
        }
        json* parent = stack_.back();
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        json& slot = (*parent)[captureKey_];
        slot = std::move(v);
        return &slot;
    }

    // The count restarts with each capture, so the byte bound holds for a single record or figure
    // and not for the list around it.
    void beginCapture(Capture kind, const std::string& path) {
        capture_ = kind;
        capturePath_ = path;
        captured_ = 0;
        built_ = json();
    }

    // For {"a":{"b":[1,2]},"c":[{"x":1},3]} the objects at the root and at "a" become frames,
    // "a.b" ends as the figure [1,2], and "c" as a list of two digests, one of {"x":1} and one of
    // 3.
    bool open(bool array) {
        if (!deeper() || !charge(0)) return false;
        if (capturing()) {
            stack_.push_back(place(array ? json::array() : json::object()));
            return true;
        }
        if (frames_.empty()) {
            if (array) return fail("not a report (a list, not an object)");
            frames_.push_back(Frame{});
            return true;
        }
        Frame& top = frames_.back();
        if (!top.array) {
            frames_.push_back(Frame{array, false, join(top.path, top.key), {}, 0});
            return true;
        }
        // Only a list's first item gets past this test: a first object sets `records`, and a first
        // item of another kind pops the frame.
        if (top.index == 0 && !top.records) {
            if (!array) {
                top.records = true; // a list of records: each item on its own
                if (top.path != "pictures" && !wanted_) {
                    out_.lists[top.path];
                    out_.listOrder.push_back(top.path);
                }
            } else {
                // A list of values (its first item a list): the whole list is one figure.
                const std::string path = top.path;
                // `top` dangles after this pop, hence the copy of its path. Two containers then go
                // on stack_: the list itself and its first item, which has just opened.
                frames_.pop_back();
                beginCapture(Capture::Value, path);
                stack_.push_back(place(json::array()));
                stack_.push_back(place(json::array()));
                return true;
            }
        }
        beginCapture(Capture::Record, top.path);
        stack_.push_back(place(array ? json::array() : json::object()));
        return true;
    }

    bool scalar(json v) {
        if (!charge(16)) return false;
        if (capturing()) {
            place(std::move(v));
            return stack_.empty() ? finish() : true;
        }
        if (frames_.empty()) return fail("not a report (not an object)");
        Frame& top = frames_.back();
        if (!top.array) return figure(join(top.path, top.key), v.dump());
        if (top.records) { // a plain value among records: a record of its own
            beginCapture(Capture::Record, top.path);
            // No container was opened, so no closing event will follow and the record is finished
            // here.
            place(std::move(v));
            return finish();
        }
        // The first item of a list is a plain value: the whole list is one figure.
        const std::string path = top.path;
        frames_.pop_back();
        beginCapture(Capture::Value, path);
        stack_.push_back(place(json::array()));
        place(std::move(v));
        return true;
    }

    bool close() {
        if (capturing()) {
            stack_.pop_back();
            return stack_.empty() ? finish() : true;
        }
        const Frame top = std::move(frames_.back());
        frames_.pop_back();
        // A list still on frames_ without records was empty, since a first plain value or list
        // would have popped it. An empty object leaves no figure.
        if (top.array && !top.records) return figure(top.path, "[]");
        return true;
    }

    bool figure(const std::string& path, std::string text) {
        // The pictures are compared picture by picture, not as a figure.
        if (!wanted_ && path != "pictures") out_.figures.emplace_back(path, std::move(text));
        return true;
    }

    // The value being built is complete.
    bool finish() {
        const Capture kind = capture_;
        capture_ = Capture::None;
        if (kind == Capture::Value) return figure(capturePath_, built_.dump());
        Frame& list = frames_.back();
        // Each item counts, wanted or not, so an index found in a first pass names the same record
        // in the second.
        const size_t index = list.index++;
        if (wanted_) {
            const auto w = wanted_->find(capturePath_);
            if (w != wanted_->end() && w->second == index) (*records_)[capturePath_] = built_.dump();
            return true;
        }
        if (capturePath_ == "pictures") return picture();
        // The json type keeps members sorted by key, so records that differ only in key order get
        // the same digest. std::hash promises equal results only within one execution of a
        // program: compare digests in memory, do not store them.
        out_.lists[capturePath_].push_back(std::hash<std::string>{}(built_.dump()));
        return true;
    }

    bool picture() {
        // An entry without both strings is passed over, while a name that is not a plain file name
        // refuses the whole report.
        if (!built_.is_object()) return true;
        const auto name = built_.find("name"), file = built_.find("file");
        if (name == built_.end() || file == built_.end() || !name->is_string() || !file->is_string()) return true;
        for (const json* v : {&*name, &*file})
            if (!plainFileName(v->get<std::string>()))
                return fail("not a report (a picture named '" + v->get<std::string>() + "', not a plain file name)");
        out_.pictures.push_back(ReportDigest::Picture{name->get<std::string>(), file->get<std::string>()});
        return true;
    }

    const std::string& path_;
    ReportDigest& out_;
    const std::map<std::string, size_t>* wanted_;
    std::map<std::string, std::string>* records_;
    std::string error_;
    std::vector<Frame> frames_;
    Capture capture_ = Capture::None;
    std::string capturePath_, captureKey_;
    json built_;
    std::vector<json*> stack_; // the open containers of the value being built
    size_t captured_ = 0;
};

template <typename Input>
bool parse(Input&& input, const std::string& path, ReportDigest& out, const std::map<std::string, size_t>* wanted,
           std::map<std::string, std::string>* records, std::string& error) {
    Reader reader(path, out, wanted, records);
    const bool ok = json::sax_parse(std::forward<Input>(input), &reader);
    if (!ok) error = reader.error().empty() ? path + ": not a report" : reader.error();
    return ok;
}

// Parses the regular file at `path` (opened without blocking, within the size budget).
bool parseFile(const std::string& path, ReportDigest& out, const std::map<std::string, size_t>* wanted,
               std::map<std::string, std::string>* records, std::string& error) {
    uint64_t size = 0;
    std::string why;
    const int fd = openRegularFile(path, size, why);
    if (fd < 0) {
        error = "cannot read " + path + ": " + why;
        return false;
    }
    if (size > kMaxReportBytes) {
        ::close(fd);
        error = "cannot read " + path + ": larger than " + std::to_string(kMaxReportBytes >> 20) + " MB";
        return false;
    }
    // From here the stream owns the descriptor and fclose closes it; only a failed fdopen leaves
    // that to this function.
    FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        ::close(fd);
        error = "cannot read " + path;
        return false;
    }
    const bool ok = parse(file, path, out, wanted, records, error);
    // Asked before fclose, after which the stream is gone. To the parser a failed read looks like
    // the end of the file, so a document complete by then would otherwise pass.
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (ok && readError) {
        error = "cannot read " + path;
        return false;
    }
    return ok;
}

} // namespace

bool plainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative and count as control characters.
    for (const char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

bool readReport(const std::string& text, const std::string& path, ReportDigest& out, std::string& error) {
    return parse(text, path, out, nullptr, nullptr, error);
}

bool readReportFile(const std::string& path, ReportDigest& out, std::string& error) {
    return parseFile(path, out, nullptr, nullptr, error);
}

bool readRecords(const std::string& path, const std::map<std::string, size_t>& wanted,
                 std::map<std::string, std::string>& records, std::string& error) {
    ReportDigest ignored;
    return parseFile(path, ignored, &wanted, &records, error);
}

} // namespace twin::runner
