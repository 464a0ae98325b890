#include "observer.hpp"

#include <algorithm>
#include <cstring>

#include "devices/dma2d.hpp"
#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"
#include "twin/sdram.hpp"
#include "devices/gt911.hpp"

namespace twin::runner {

namespace {


uint32_t bytesPerPixel(uint32_t format) {
    switch (format) {
    case ltdc::PF_ARGB8888: return 4;
    case ltdc::PF_RGB888: return 3;
    case ltdc::PF_L8:
    case ltdc::PF_AL44: return 1;
    default: return 2;
    }
}

} // namespace

Observer::Observer(Board& board)
    : board_(board), ltdc_(board.find<Ltdc>()), dma2d_(board.find<Dma2d>()), touch_(board.find<TouchPanel>()) {}

void Observer::start(std::function<void(uint64_t)> onRefreshDone) {
    onRefreshDone_ = std::move(onRefreshDone);
    if (dma2d_ != nullptr)
        dma2d_->onIdle([this](Time now) {
            if (current_.refresh != 0) current_.end = now; // the frame's last DMA2D activity so far
        });
    if (ltdc_ != nullptr) ltdc_->onRefreshStart([this](uint64_t n, Time now) { refreshStarted(n, now); });
}

void Observer::refreshStarted(uint64_t n, Time now) {
    if (seenRefresh_ != 0 && n == seenRefresh_ + 1) refreshDone(seenRefresh_);
    seenRefresh_ = n;
    refreshStarts_.push_back(now);
    // The refresh signal: the first line interrupt of the refresh. A frame's work runs from one refresh
    // signal to the next (blits may spill past the refresh start).
    Time signal = now;
    const auto& lines = ltdc_->lineInterruptLines();
    if (!lines.empty()) {
        const uint32_t first = *std::min_element(lines.begin(), lines.end());
        signal += cyclesToTime(uint64_t(first) * ltdc_->timing().clocksPerLine(), ltdc_->pixelClockHz());
    }
    board_.clock().cancel(signalEvent_);
    signalEvent_ = board_.clock().at(signal, [this, n, signal] {
        signalEvent_ = kNoEvent;
        signals_.emplace_back(n, signal);
        closeFrame();
        current_ = FrameRecord{};
        current_.refresh = n;
        current_.start = signal;
        if (onFrameStart_) onFrameStart_(n);
    }, "the refresh observer");
}

Time Observer::refreshSignal(uint64_t refresh) const {
    const auto sig = std::lower_bound(signals_.begin(), signals_.end(), refresh,
                                      [](const std::pair<uint64_t, Time>& s, uint64_t r) { return s.first < r; });
    return sig != signals_.end() && sig->first == refresh ? sig->second : 0;
}

void Observer::refreshDone(uint64_t refresh) {
    completed_ = refresh;
    diffPanel(refresh);
    if (onRefreshDone_) onRefreshDone_(refresh);
}

void Observer::closeFrame() {
    FrameRecord f = current_;
    if (dma2d_ != nullptr) {
        f.dmaBusy = dma2d_->busyTime() - lastDmaBusy_;
        f.dmaTransfers = dma2d_->transfersCompleted() - lastDmaTransfers_;
        f.dmaPixels = dma2d_->pixelsWritten() - lastDmaPixels_;
        lastDmaBusy_ = dma2d_->busyTime();
        lastDmaTransfers_ = dma2d_->transfersCompleted();
        lastDmaPixels_ = dma2d_->pixelsWritten();
    }
    diffFrameBuffer(f);
    if (f.refresh == 0 || !f.rendered()) return;
    if (!f.dirty.empty()) {
        int first = f.dirty.front().y, last = first;
        for (const Area& a : f.dirty) {
            first = std::min(first, a.y);
            last = std::max(last, a.y + a.h - 1);
        }
        // The frame's writes fall in its own refresh and, when they spill, into the next one.
        for (const auto& r : ltdc_->recentRefreshes())
            if (r.index == f.refresh || r.index == f.refresh + 1)
                f.torn = f.torn || ltdc_->torn(r, uint32_t(first), uint32_t(last));
    }
    frames_.push_back(std::move(f));
}

void Observer::diffFrameBuffer(FrameRecord& f) {
    const ltdc::Layer l = ltdc_->layer(0);
    const uint32_t w = ltdc_->width(), h = ltdc_->height();
    const uint32_t bpp = bytesPerPixel(l.format);
    const uint64_t span = uint64_t(l.pitch) * (h ? h - 1 : 0) + uint64_t(w) * bpp;
    if (!l.enabled || w == 0 || h == 0 || !Sdram::contains(l.address, size_t(span)))
        return;
    const auto* fb = reinterpret_cast<const uint8_t*>(uintptr_t(l.address));
    const size_t rowBytes = size_t(w) * bpp;
    const uint64_t seen = fbSeen_;
    const bool sameBuffer = l.address == fbAddress_ && l.pitch == fbPitch_;
    fbSeen_ = Sdram::writeSequence();
    fbAddress_ = l.address;
    fbPitch_ = l.pitch;
    if (fbCopy_.size() != rowBytes * h) {
        // First look (before the GUI's first frame): the reference, not a change.
        fbCopy_.resize(rowBytes * h);
        for (uint32_t y = 0; y < h; ++y) std::memcpy(&fbCopy_[y * rowBytes], fb + size_t(y) * l.pitch, rowBytes);
        return;
    }
    Area band;
    bool inBand = false;
    auto close = [&] {
        if (inBand) f.dirty.push_back(band);
        inBand = false;
    };
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* now = fb + size_t(y) * l.pitch;
        uint8_t* was = &fbCopy_[y * rowBytes];
        // A row nobody wrote since the last look is as it was.
        if ((sameBuffer && Sdram::lastWrite(uintptr_t(now), rowBytes) <= seen) || std::memcmp(now, was, rowBytes) == 0) {
            close();
            continue;
        }
        int x0 = -1, x1 = -1;
        // Pixel by pixel in place: a library call per pixel costs more than the comparison.
        const auto differs = [&](uint32_t x) {
            const uint8_t *a = now + x * bpp, *b = was + x * bpp;
            bool d = false;
            for (uint32_t k = 0; k < bpp; ++k) d |= a[k] != b[k];
            return d;
        };
        // Eight bytes at a time where pixels tile them; whole words alike are passed over.
        const uint32_t perWord = (bpp == 1 || bpp == 2 || bpp == 4) ? 8 / bpp : 1;
        for (uint32_t x = 0; x < w;) {
            if (perWord > 1 && x + perWord <= w) {
                uint64_t a, b;
                std::memcpy(&a, now + x * bpp, 8);
                std::memcpy(&b, was + x * bpp, 8);
                if (a == b) {
                    x += perWord;
                    continue;
                }
            }
            for (const uint32_t end = std::min(w, x + perWord); x < end; ++x)
                if (differs(x)) {
                    if (x0 < 0) x0 = int(x);
                    x1 = int(x);
                    ++f.pixelsChanged;
                }
        }
        std::memcpy(was, now, rowBytes);
        if (!inBand) {
            band = Area{x0, int(y), x1 - x0 + 1, 1};
            inBand = true;
        } else {
            const int l0 = std::min(band.x, x0), r0 = std::max(band.x + band.w - 1, x1);
            band.x = l0;
            band.w = r0 - l0 + 1;
            band.h = int(y) - band.y + 1;
        }
    }
    close();
}

void Observer::diffPanel(uint64_t refresh) {
    const uint32_t w = ltdc_->width(), h = ltdc_->height();
    if (ltdc_->panel().size() != size_t(w) * h || w == 0) return;
    if (!panelReference_) {
        panelReference_ = true; // the first picture is the reference, not a change
        return;
    }
    // The display model knows which rows each refresh changed (each row is built once per refresh).
    const Ltdc::Refresh* r = nullptr;
    for (const auto& x : ltdc_->recentRefreshes())
        if (x.index == refresh) r = &x;
    if (r == nullptr || r->firstChanged == Ltdc::kNoRow) return;
    PanelChange c{refresh, r->firstChanged, r->lastChanged, 0, current_.refresh == refresh ? current_.start : 0};
    if (size_t(r->firstChanged) < r->lineScanned.size()) c.firstRowScanned = r->lineScanned[r->firstChanged];
    changes_.push_back(c);
}

uint64_t Observer::drawnBy(uint64_t refresh) const {
    auto sig = std::lower_bound(signals_.begin(), signals_.end(), refresh,
                                [](const std::pair<uint64_t, Time>& x, uint64_t r) { return x.first < r; });
    const Time signal = sig != signals_.end() && sig->first == refresh ? sig->second : kNever;
    auto f = std::lower_bound(frames_.begin(), frames_.end(), refresh,
                              [](const FrameRecord& x, uint64_t r) { return x.refresh < r; });
    // The latest frame before it whose DMA2D work was done by the refresh signal (a frame still drawing
    // is handed over later).
    while (f != frames_.begin()) {
        --f;
        if (f->end == 0 || f->end <= signal) return f->refresh;
    }
    return 0;
}

TouchLatencyIndex Observer::touchLatencyIndex() const {
    TouchLatencyIndex index;
    index.changes_ = &changes_;
    if (touch_ == nullptr) return index;
    index.present_ = true;
    // Reports the GUI got: the point read of a fresh report, or a fresh report of no fingers (a lift).
    auto& samples = index.samples_;
    const auto& captures = touch_->captures();
    for (const Gt911Transaction& t : touch_->controller().transactions()) {
        if (!t.read || t.data.empty()) continue;
        const bool points = t.reg == Gt911::kPointReg;
        const bool lift = t.reg == Gt911::kStatusReg && t.data[0] == 0x80;
        if (!points && !lift) continue;
        const Time readAt = ns(t.startNs);
        auto c = std::upper_bound(captures.begin(), captures.end(), readAt,
                                  [](Time at, const TouchPanel::Capture& x) { return at < x.at; });
        if (c == captures.begin()) continue;
        auto f = std::upper_bound(signals_.begin(), signals_.end(), readAt,
                                  [](Time at, const std::pair<uint64_t, Time>& x) { return at < x.second; });
        if (f == signals_.begin()) continue;
        samples.push_back(TouchLatencyIndex::Sample{std::prev(c)->at, readAt, std::prev(f)->first});
    }
    // Captures only grow with read time; keep the order by capture for the search.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const TouchLatencyIndex::Sample& a, const TouchLatencyIndex::Sample& b) { return a.capturedAt < b.capturedAt; });
    for (const PanelChange& c : changes_) index.drawers_.push_back(drawnBy(c.refresh));
    return index;
}

TouchLatency TouchLatencyIndex::of(Time at, Time until) const {
    TouchLatency l;
    if (!present_) return l;
    // The latest capture a frame had read, by the frame's refresh (samples are in read order).
    auto latestRead = [&](uint64_t frame) {
        auto it = std::upper_bound(samples_.begin(), samples_.end(), frame,
                                   [](uint64_t f, const Sample& x) { return f < x.frame; });
        return it == samples_.begin() ? Time(0) : std::prev(it)->capturedAt;
    };
    auto s = std::lower_bound(samples_.begin(), samples_.end(), at,
                              [](const Sample& x, Time t) { return x.capturedAt < t; });
    if (s == samples_.end()) return l;
    // Captures grow with read time: the first sample carrying the event is also the first read.
    l.carried = true;
    l.capturedAt = s->capturedAt;
    l.readAt = s->readAt;
    l.frame = s->frame;
    auto d = std::lower_bound(drawers_.begin(), drawers_.end(), l.frame);
    if (d == drawers_.end() || *d - l.frame > uint64_t(Observer::kEffectRefreshes)) return l;
    const PanelChange& c = (*changes_)[size_t(d - drawers_.begin())];
    if (c.firstRowScanned <= at || latestRead(*d) >= until) return l;
    l.shown = true;
    l.refresh = c.refresh;
    l.scannedAt = c.firstRowScanned;
    return l;
}

std::vector<TouchLatency> Observer::touchLatencies(const std::vector<Time>& times, const std::vector<Time>& until) const {
    const TouchLatencyIndex index = touchLatencyIndex();
    std::vector<TouchLatency> out;
    out.reserve(times.size());
    for (size_t i = 0; i < times.size(); ++i) out.push_back(index.of(times[i], until[i]));
    return out;
}

double Observer::measuredRefreshHz() const {
    if (refreshStarts_.size() < 2) return 0.0;
    const Time span = refreshStarts_.back() - refreshStarts_.front();
    return span == 0 ? 0.0 : double(refreshStarts_.size() - 1) * 1e12 / double(span);
}

} // namespace twin::runner
