#include "observer.hpp"

#include <algorithm>
#include <cstring>

#include "devices/dma2d.hpp"
#include "devices/gt911_board.hpp"
#include "devices/ltdc.hpp"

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
        closeFrame();
        current_ = FrameRecord{};
        current_.refresh = n;
        current_.start = signal;
    });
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
        if (std::memcmp(now, was, rowBytes) == 0) {
            close();
            continue;
        }
        int x0 = -1, x1 = -1;
        for (uint32_t x = 0; x < w; ++x)
            if (std::memcmp(now + x * bpp, was + x * bpp, bpp) != 0) {
                if (x0 < 0) x0 = int(x);
                x1 = int(x);
                ++f.pixelsChanged;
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

const PanelChange* Observer::effectOf(Time t) const {
    const double hz = measuredRefreshHz();
    const Time limit = Time(double(kEffectRefreshes) * 1e12 / (hz > 0 ? hz : 30.0));
    for (const auto& c : changes_)
        if (c.firstRowScanned > t && c.frameStart > t) return c.firstRowScanned - t <= limit ? &c : nullptr;
    return nullptr;
}

double Observer::measuredRefreshHz() const {
    if (refreshStarts_.size() < 2) return 0.0;
    const Time span = refreshStarts_.back() - refreshStarts_.front();
    return span == 0 ? 0.0 : double(refreshStarts_.size() - 1) * 1e12 / double(span);
}

} // namespace twin::runner
