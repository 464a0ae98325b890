/*
 * Simulates a display controller's scan-out, one clock event per line. Register writes land in
 * regs_, and the layer set-up takes effect when a reload copies it to active_; changes of timing,
 * enable bit or pixel clock restart the frame through reanchor. For each visible line onLine asks
 * sourceChanged whether the row needs composing, composes it into panel_ and raises the interrupt
 * flags, then books the next line. The scan times it logs are set against the writes reported to
 * noteWrite to find torn refreshes. The same timing also tells sdramFinish how much SDRAM time the
 * scan leaves to another master.
 */
#include "ltdc.hpp"

#include "fmc.hpp"
#include "twin/sdram.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if __has_include(<png.h>)
#include <png.h>
#define LTDC_HAS_PNG 1
#endif

#include "twin/board.hpp"

namespace twin {

using namespace ltdc;

namespace {
constexpr size_t kRefreshLog = 8;
constexpr size_t kLineIrqLog = 1024;
constexpr size_t kWritesPerRow = 16;
} // namespace

Ltdc::Ltdc(Board& board) : Device("LTDC", kBase, kSize), board_(board) {}

void Ltdc::connect(Board& board)
{
    fmc_ = board.find<FmcModel>();
    board.rcc().onChange([this] {
        // Line times are computed from anchor_ at one constant frequency, so a new pixel clock
        // needs a new anchor. Clock changes that leave this frequency alone must not restart the
        // frame.
        const double hz = board_.rcc().hz(ClockId::LtdcPixel);
        if (hz != pixelHz_) {
            pixelHz_ = hz;
            reanchor();
        }
    });
    pixelHz_ = board.rcc().hz(ClockId::LtdcPixel);
}

bool Ltdc::clocked() const { return board_.rcc().enabled(PeriphClock::Ltdc); }

ltdc::Layer Ltdc::layer(int index) const { return Layer::decode(active_[index]); }

ltdc::Beam Ltdc::beam() const
{
    if (!running_ || pixelHz_ <= 0.0) {
        return Beam{0, 0, 0};
    }
    return beamAt(timing_, timeToCycles(board_.now() - anchor_, pixelHz_));
}

Device::Change Ltdc::change(uint32_t offset) const
{
    // The position registers are worked out from the current time at each read, so they move
    // between events; the others change only through a write or an event.
    return offset == CPSR || offset == CDSR ? Change::WithTime : Change::OnEvent;
}

uint32_t Ltdc::read(uint32_t offset)
{
    switch (offset) {
    case CPSR: {
        const Beam b = beam();
        return (b.pixel << 16) | b.line;
    }
    case CDSR: {
        const Beam b = beam();
        uint32_t v = 0;
        v |= timing_.visible(b.line) ? 1u : 0;
        // The timing fields are accumulated positions, hence the exclusive lower and inclusive
        // upper bound: with ahbp 159 and aaw 1183, pixels 160 to 1183 are active, which is 1024 of
        // them.
        v |= (b.pixel > timing_.ahbp && b.pixel <= timing_.aaw) ? 2u : 0;
        v |= b.line <= timing_.vsh ? 4u : 0;
        v |= b.pixel <= timing_.hsw ? 8u : 0;
        return v;
    }
    case ICR:
        return 0;
    case SRCR:
        return regs_[SRCR / 4] & SRCR_VBR; // immediate reloads are done by the time it can be read
    default:
        return offset < kRegsSize ? regs_[offset / 4] : 0;
    }
}

void Ltdc::write(uint32_t offset, uint32_t value)
{
    if (offset >= kRegsSize) {
        return;
    }
    switch (offset) {
    case ISR:
    case CPSR:
    case CDSR:
        return; // read only
    case ICR:
        // Writing 1 clears a flag and writing 0 leaves it: 0x1 clears bit 0 alone. The interrupt
        // lines are then worked out again, as they follow the flags.
        regs_[ISR / 4] &= ~(value & 0xF);
        updateIrq();
        return;
    case IER:
        regs_[IER / 4] = value & 0xF;
        updateIrq();
        return;
    case SRCR:
        if (value & SRCR_IMR) {
            reloadShadow();
        }
        // Only the blanking request is stored, as the immediate one is already done. A write
        // without SRCR_VBR withdraws a reload still waiting for blanking.
        regs_[SRCR / 4] = value & SRCR_VBR;
        reloadAtBlanking_ = (value & SRCR_VBR) != 0;
        return;
    case GCR: {
        const bool wasOn = (regs_[GCR / 4] & GCR_LTDCEN) != 0;
        regs_[GCR / 4] = value;
        // Only a change of the enable bit restarts the scan; rewriting the other bits leaves the
        // frame running.
        if (wasOn != ((value & GCR_LTDCEN) != 0)) {
            reanchor();
        }
        return;
    }
    case SSCR:
    case BPCR:
    case AWCR:
    case TWCR:
        regs_[offset / 4] = value;
        reanchor();
        return;
    default:
        regs_[offset / 4] = value; // layer registers and the background colour wait for a reload
        return;
    }
}

// Both kinds of reload end here. The comparison has to come before the copy, which makes the two
// sides equal. A new setup_ number outdates every row's record at once, since sourceChanged
// compares it with the number stored in the row.
void Ltdc::reloadShadow()
{
    // Rows are composed again only when the set-up really changed: a reload of the same values is none.
    // The frame-buffer address is not set-up: a row's source bytes are compared wherever they are read
    // from, so swapping between two buffers recomposes only the rows that differ.
    auto sameSetup = [&](const uint32_t* shadow, const uint32_t* active) {
        for (uint32_t i = 0; i < kLayerSize / 4; ++i) {
            if (i != CFBAR / 4 && shadow[i] != active[i]) {
                return false;
            }
        }
        return true;
    };
    if (!sameSetup(&regs_[LAYER1 / 4], active_[0]) || !sameSetup(&regs_[LAYER2 / 4], active_[1]) ||
        activeBackground_ != regs_[BCCR / 4]) {
        ++setup_;
    }
    std::copy_n(&regs_[LAYER1 / 4], kLayerSize / 4, active_[0]);
    std::copy_n(&regs_[LAYER2 / 4], kLayerSize / 4, active_[1]);
    activeBackground_ = regs_[BCCR / 4];
    regs_[ISR / 4] |= ISR_RRIF;
    updateIrq();
}

void Ltdc::reanchor()
{
    // The pending event was booked for the old timing; left in place, it would run a second chain
    // of lines beside the new one.
    board_.clock().cancel(lineEvent_);
    lineEvent_ = kNoEvent;
    timing_ = Timing::decode(regs_[SSCR / 4], regs_[BPCR / 4], regs_[AWCR / 4], regs_[TWCR / 4]);
    running_ = (regs_[GCR / 4] & GCR_LTDCEN) != 0 && pixelHz_ > 0.0;
    ++setup_;
    const uint32_t w = timing_.activeWidth(), h = timing_.activeHeight();
    if (panel_.size() != size_t(w) * h) {
        panel_.assign(size_t(w) * h, 0);
        writes_.assign(h, {});
        rows_.assign(h, RowSource{});
    }
    if (!running_) {
        return;
    }
    anchor_ = board_.now();
    lineCount_ = 0;
    onLine();
}

void Ltdc::scheduleLine()
{
    // Computed from the anchor, not by adding a period to the last line, so rounding does not
    // build up: three lines of 1000 clocks at 30 MHz end at 100,000,000 ps, while three periods
    // cut to whole picoseconds make 99,999,999.
    const Time next = later(anchor_, cyclesToTime(lineCount_ * timing_.clocksPerLine(), pixelHz_));
    lineEvent_ = board_.clock().at(next, [this] { onLine(); }, "LTDC");
}

void Ltdc::onLine()
{
    lineEvent_ = kNoEvent;
    const uint32_t line = uint32_t(lineCount_ % timing_.linesPerFrame());
    const Time now = board_.now();
    if (line == 0) {
        ++refreshCount_;
        // The scan times start at 0, which torn reads as a row not scanned yet.
        refreshLog_.push_back(Refresh{refreshCount_, now, std::vector<Time>(timing_.activeHeight(), 0), kNoRow, kNoRow});
        if (refreshLog_.size() > kRefreshLog) {
            refreshLog_.pop_front();
        }
        for (auto& fn : refreshListeners_) {
            fn(refreshCount_, now);
        }
    }
    // aah is the last visible line, so on the next one every row has its scan time and the refresh
    // can be judged. With a height of 0 the last row wraps to 0xFFFFFFFF, and torn answers false.
    if (line == timing_.aah + 1 && !refreshLog_.empty() && torn(refreshLog_.back(), 0, timing_.activeHeight() - 1)) {
        ++tornRefreshes_;
    }
    // The waiting reload is done on the first line after the picture, so the next frame is
    // composed with the new set-up from its first row.
    if (line == timing_.aah + 1 && reloadAtBlanking_) {
        reloadAtBlanking_ = false;
        regs_[SRCR / 4] &= ~SRCR_VBR;
        reloadShadow();
    }
    if (timing_.visible(line)) {
        const uint32_t row = line - timing_.firstVisibleLine();
        const Layer layers[2] = {Layer::decode(active_[0]), Layer::decode(active_[1])};
        if (sourceChanged(row, line, layers)) {
            bool readError = false;
            uint32_t* out = &panel_[size_t(row) * width()];
            // The old pixels are kept because a row can be composed again and come out the same;
            // only a real difference counts in rowsChanged_ and widens the refresh's changed
            // range.
            scratch_.assign(out, out + width());
            composeLine(timing_, activeBackground_, layers, 2, line, memory_, out, readError);
            if (!std::equal(scratch_.begin(), scratch_.end(), out)) {
                ++rowsChanged_;
                if (!refreshLog_.empty()) {
                    Refresh& r = refreshLog_.back();
                    r.firstChanged = std::min(r.firstChanged, row);
                    r.lastChanged = r.lastChanged == kNoRow ? row : std::max(r.lastChanged, row);
                }
            }
            ++rowsComposed_;
            if (readError) {
                rows_[row].setup = 0; // unreadable source: composed (and counted) at every scan
                ++readErrors_;
                regs_[ISR / 4] |= ISR_TERRIF;
                updateIrq();
            }
        }
        if (!refreshLog_.empty() && row < refreshLog_.back().lineScanned.size()) {
            // Noted even when the row was not composed again, as torn needs the scan time of every
            // row.
            refreshLog_.back().lineScanned[row] = now;
        }
    }
    // Blanking lines can match too, while a position past the end of the frame matches none. The
    // flag is set whether or not its interrupt is enabled; the log takes only lines with it
    // enabled.
    if (line == (regs_[LIPCR / 4] & 0x7FF)) {
        regs_[ISR / 4] |= ISR_LIF;
        if (regs_[IER / 4] & IER_LIE) {
            ++lineIrqs_;
            lineIrqLines_.push_back(line);
            if (lineIrqLines_.size() > kLineIrqLog) {
                lineIrqLines_.pop_front();
            }
        }
        updateIrq();
    }
    // Counted before booking, because scheduleLine takes lineCount_ as the number of the line to
    // come.
    ++lineCount_;
    scheduleLine();
}

// Builds the list of source bytes the line reads, layer 1's followed by layer 2's, and holds it
// against the row's record. True tells onLine to compose the row.
bool Ltdc::sourceChanged(uint32_t row, uint32_t line, const Layer* layers)
{
    RowSource& cache = rows_[row];
    bool same = cache.setup == setup_;
    size_t at = 0;
    struct Span {
        const uint8_t* data;
        uint32_t bytes;
    } spans[2];
    int count = 0;
    for (int n = 0; n < 2; ++n) {
        const Layer& l = layers[n];
        const uint32_t bpp = bytesPerPixel(l.format);
        // A layer that does not reach this line adds no bytes. A row without any layer has an
        // empty record and is composed once per set-up, for the background alone.
        if (!l.enabled || line < l.y0 || line > l.y1 || l.x1 < l.x0 || line - l.y0 >= l.lines || bpp == 0 ||
            l.lineBytes == 0) {
            continue;
        }
        const uint32_t address = l.address + (line - l.y0) * l.pitch;
        const uint8_t* data = memory_.readable(address, l.lineBytes);
        if (data == nullptr) {
            // Leaves before the row's record is touched; when composing then reports the read
            // error, onLine marks the record as outdated.
            return true;
        }
        // Bytes nobody wrote since the row was last looked at are those it holds.
        if (same && (at + l.lineBytes > cache.bytes.size() ||
                     (Sdram::lastWrite(address, l.lineBytes) > cache.seen &&
                      std::memcmp(&cache.bytes[at], data, l.lineBytes) != 0))) {
            same = false;
        }
        at += l.lineBytes;
        spans[count++] = Span{data, l.lineBytes};
    }
    cache.seen = Sdram::writeSequence();
    if (same && at == cache.bytes.size()) {
        return false;
    }
    // The copy waits until both layers have been compared, since filling the record earlier would
    // overwrite bytes still needed for the comparison.
    cache.bytes.resize(at);
    at = 0;
    for (int n = 0; n < count; ++n) {
        std::memcpy(&cache.bytes[at], spans[n].data, spans[n].bytes);
        at += spans[n].bytes;
    }
    cache.setup = setup_;
    return true;
}

// Sets both interrupt lines from the flags and their enables, so it must run after every change of
// ISR or IER. A flag raised while disabled stays set, and enabling it later raises the line at
// once. Line and reload events share one interrupt; underrun and transfer errors share the other.
void Ltdc::updateIrq()
{
    const uint32_t pending = regs_[ISR / 4] & regs_[IER / 4];
    board_.nvic().setLine(irq::kLtdc, (pending & (ISR_LIF | ISR_RRIF)) != 0);
    board_.nvic().setLine(irq::kLtdcError, (pending & (ISR_FUIF | ISR_TERRIF)) != 0);
}

// Notes the write time on each frame-buffer row of the first layer that the bytes touch. With a
// pitch of 2048, 4 bytes at offset 2046 touch rows 0 and 1, as their last byte is at 2049. The
// sums are 64 bits wide so that a write near the top of the address space does not wrap.
void Ltdc::noteWrite(uint32_t address, uint32_t bytes, Time t)
{
    const Layer l = Layer::decode(active_[0]);
    if (bytes == 0 || l.pitch == 0 || address < l.address) {
        return;
    }
    const uint64_t first = (uint64_t(address) - l.address) / l.pitch;
    const uint64_t last = (uint64_t(address) + bytes - 1 - l.address) / l.pitch;
    for (uint64_t row = first; row <= last && row < writes_.size(); ++row) {
        auto& w = writes_[row];
        // Each row keeps its latest 16 times; the oldest makes room.
        if (w.size() == kWritesPerRow) {
            w.erase(w.begin());
        }
        w.push_back(t);
    }
}

// Looks at writes made while the rows were being scanned. One made no later than its row's scan is
// shown in this refresh, a later one is not, and having both means a tear. With rows 0 to 2
// scanned at 100, 200 and 300, writes at 150 to row 2 (shown) and row 0 (missed) make it torn.
bool Ltdc::torn(const Refresh& r, uint32_t firstRow, uint32_t lastRow) const
{
    if (lastRow >= r.lineScanned.size() || firstRow > lastRow) {
        return false;
    }
    const Time from = r.lineScanned[firstRow];
    const Time to = r.lineScanned[lastRow];
    // A refresh that has not scanned both end rows cannot be judged and counts as whole.
    if (from == 0 || to == 0) {
        return false;
    }
    bool shownNew = false, shownOld = false;
    for (uint32_t row = firstRow; row <= lastRow && row < writes_.size(); ++row) {
        for (Time w : writes_[row]) {
            if (w < from || w > to) {
                continue;
            }
            (w <= r.lineScanned[row] ? shownNew : shownOld) = true;
        }
    }
    return shownNew && shownOld;
}

bool Ltdc::writePng(const std::string& path) const
{
#if defined(LTDC_HAS_PNG)
    const uint32_t w = width(), h = height();
    if (w == 0 || h == 0) {
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_byte> row(size_t(w) * 3);
        for (uint32_t y = 0; y < h; ++y) {
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t p = panel_[size_t(y) * w + x];
                // Pixels hold red, green and blue from bit 23 down, and the cast keeps the low
                // byte: 0xFF8000 becomes 255, 128, 0.
                row[3 * x] = png_byte(p >> 16);
                row[3 * x + 1] = png_byte(p >> 8);
                row[3 * x + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    std::fclose(f);
    return ok;
#else
    (void)path;
    return false;
#endif
}

// Estimates the SDRAM time of one visible line by running one line of each enabled layer, taken at
// the layer's start address, through a fresh bank model. Layers outside the SDRAM cost nothing. A
// result of 0 makes sdramFinish treat the memory as free.
Time Ltdc::sdramPerLine() const
{
    if (fmc_ == nullptr || !running_) {
        return 0;
    }
    const sdram::Timing t = fmc_->timing();
    sdram::Banks banks(t);
    uint64_t cycles = 0;
    for (const auto& regs : active_) {
        const ltdc::Layer l = ltdc::Layer::decode(regs);
        if (!l.enabled || l.lineBytes == 0 || !Sdram::contains(l.address, l.lineBytes)) {
            continue;
        }
        const uint64_t before = banks.activations();
        cycles += banks.access(l.address - uint32_t(Sdram::kBase), l.lineBytes, false);
        // The scan-out reads in bursts between another master's: each row it opens closes that
        // master's row, which is opened again afterwards.
        cycles += (banks.activations() - before) * (t.trp + t.trcd);
    }
    return t.cycles(cycles);
}

// Returns when another master's SDRAM work ends if it begins at start and gets only what the scan
// leaves. It walks line by line: blanking gives all of the line, a visible line only the share the
// scan does not use.
Time Ltdc::sdramFinish(Time start, Time work) const
{
    if (!running_ || work == 0 || pixelHz_ <= 0.0) {
        return later(start, work);
    }
    const Time busy = sdramPerLine();
    const uint32_t cpl = timing_.clocksPerLine();
    auto lineStart = [&](uint64_t k) { return anchor_ + cyclesToTime(k * cpl, pixelHz_); };
    // At least one blanking line per frame is what ends the loop below when the scan fills every
    // visible line.
    if (busy == 0 || start < anchor_ || timing_.activeHeight() >= timing_.linesPerFrame()) {
        return later(start, work); // (a frame without blanking is no set-up a panel takes)
    }
    // The line the start falls in (from the line period, then corrected for rounding).
    uint64_t k = uint64_t(double(start - anchor_) * pixelHz_ / 1e12 / cpl);
    while (k > 0 && lineStart(k) > start) --k;
    while (lineStart(k + 1) <= start) ++k;
    Time t = start;
    Time left = work;
    for (;;) {
        const Time end = lineStart(k + 1);
        const Time period = end - lineStart(k);
        if (!timing_.visible(uint32_t(k % timing_.linesPerFrame()))) {
            // Blanking: the SDRAM is the other master's.
            if (t + left <= end) return t + left;
            left -= end - t;
        } else if (busy < period) {
            const unsigned __int128 free = period - busy;
            const Time available = Time((unsigned __int128)(end - t) * free / period);
            if (left <= available) {
                // Stretches the remaining work by period / free, rounded up so that it never ends
                // early: 8 units with 16 of 26 free take 13. The 128-bit products keep long work
                // from overflowing.
                return t + Time(((unsigned __int128)left * period + free - 1) / free);
            }
            left -= available;
        } // else a scan that takes the whole line leaves the other master nothing until blanking
        t = end;
        ++k;
    }
}

TWIN_REGISTER_DEVICE(ltdc, [](Board& b) -> std::unique_ptr<Device> { return std::make_unique<Ltdc>(b); });

} // namespace twin
