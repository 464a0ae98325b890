#pragma once
// What a run saw, from the twin's side: per display refresh the frame buffer's changes and the DMA2D's
// work, the panel's changes as scanned out (for touch-to-panel latency), torn refreshes, bus counters.
// It is driven by the models' own events (refresh start, the refresh signal derived from it, DMA2D
// completion) and never touches the firmware.
#include <cstdint>
#include <string>
#include <vector>

#include "scenario.hpp"
#include "twin/board.hpp"

namespace twin {
class Ltdc;
class Dma2d;
class TouchPanel;
}

namespace twin::runner {

// The work done between one refresh signal (the display's first line interrupt of a refresh, when the
// GUI starts a frame) and the next.
struct FrameRecord {
    uint64_t refresh = 0;
    Time start = 0;       // the refresh signal
    Time end = 0;         // last DMA2D activity seen in the window (0: none)
    Time dmaBusy = 0;
    uint64_t dmaTransfers = 0, dmaPixels = 0;
    uint64_t pixelsChanged = 0; // frame-buffer pixels whose value changed
    std::vector<Area> dirty;    // bands of changed rows, each with its changed columns
    bool torn = false;          // the DMA2D wrote the changed rows both ahead of and behind the beam
    bool rendered() const { return dmaTransfers > 0 || pixelsChanged > 0; }
};

// A refresh whose scanned picture differs from the one before.
struct PanelChange {
    uint64_t refresh = 0;
    uint32_t firstRow = 0, lastRow = 0;
    Time firstRowScanned = 0; // when the first changed row reached the panel
    Time frameStart = 0;      // the refresh signal of that refresh (0: unknown)
};

// A finger event's way to the panel: the report that carried its position (or a later one) to the GUI,
// the frame that read it and the first panel change drawn by that frame or a later one.
struct TouchLatency {
    bool carried = false;     // some frame read a report captured at or after the event
    Time capturedAt = 0;      // that report's capture by the touch controller
    Time readAt = 0;          // the driver's read of it
    uint64_t frame = 0;       // the refresh whose frame read it
    bool shown = false;       // a panel change drawn by that frame or a later one, within kEffectRefreshes
    uint64_t refresh = 0;     // the refresh that scanned that change
    Time scannedAt = 0;       // its first changed row reached the panel
};

// The touch-to-panel account of a run (see Observer::touchLatencies), built once from the reports the GUI
// read and the panel's changes; each finger event is then looked up on its own, so nothing is held per
// finger event.
class TouchLatencyIndex {
public:
    TouchLatency of(Time at, Time until) const;

private:
    friend class Observer;
    struct Sample {
        Time capturedAt, readAt;
        uint64_t frame;
    };
    std::vector<Sample> samples_;   // by capture time
    std::vector<uint64_t> drawers_; // the frame that drew each panel change
    const std::vector<PanelChange>* changes_ = nullptr;
    bool present_ = false;          // a touch controller is on the board
};

class Observer {
public:
    explicit Observer(Board& board);
    // Starts listening to the models; `onRefreshDone(n)` runs once refresh n has been scanned out (as
    // refresh n + 1 starts).
    void start(std::function<void(uint64_t)> onRefreshDone = {});
    // `onFrameStart(n)` runs at refresh n's signal, where its frame record starts.
    void onFrameStart(std::function<void(uint64_t)> f) { onFrameStart_ = std::move(f); }

    const std::vector<FrameRecord>& frames() const { return frames_; }
    const std::vector<PanelChange>& panelChanges() const { return changes_; }
    // Touch-to-panel causality for finger events at `times` (ascending). A report carries an event when
    // the controller captured it at or after the event's time; the frame that read it is the one whose
    // refresh signal last preceded the read; a panel change scanned in refresh R was drawn by the last
    // frame that started before R's signal and whose DMA2D work ended by it. An event is shown by the
    // first change drawn by its frame or a later one, if that frame is at most kEffectRefreshes after
    // and the latest report it had read was captured before `until[i]` (the next finger down or up: a
    // change drawn from a later press or lift is that event's, not this one's).
    static constexpr int kEffectRefreshes = 4;
    std::vector<TouchLatency> touchLatencies(const std::vector<Time>& times, const std::vector<Time>& until) const;
    // The same, one finger event at a time.
    TouchLatencyIndex touchLatencyIndex() const;
    // The frame (refresh index) that drew the change scanned in refresh `refresh`; 0 if none.
    uint64_t drawnBy(uint64_t refresh) const;
    double measuredRefreshHz() const;
    // The time of refresh `refresh`'s signal; 0 when it has not come.
    Time refreshSignal(uint64_t refresh) const;
    uint64_t completedRefreshes() const { return completed_; }

    Ltdc* ltdc() const { return ltdc_; }
    Dma2d* dma2d() const { return dma2d_; }
    TouchPanel* touch() const { return touch_; }

private:
    void refreshStarted(uint64_t refresh, Time now);
    void refreshDone(uint64_t refresh);
    void closeFrame();
    void diffFrameBuffer(FrameRecord& f);
    void diffPanel(uint64_t refresh);

    Board& board_;
    Ltdc* ltdc_ = nullptr;
    Dma2d* dma2d_ = nullptr;
    TouchPanel* touch_ = nullptr;
    std::function<void(uint64_t)> onRefreshDone_;
    std::function<void(uint64_t)> onFrameStart_;
    uint64_t seenRefresh_ = 0, completed_ = 0;
    EventId signalEvent_ = kNoEvent;
    FrameRecord current_;
    Time lastDmaBusy_ = 0;
    uint64_t lastDmaTransfers_ = 0, lastDmaPixels_ = 0;
    std::vector<uint8_t> fbCopy_;
    uint32_t fbAddress_ = 0, fbPitch_ = 0; // where fbCopy_ was taken from
    uint64_t fbSeen_ = 0;                  // the SDRAM's write sequence then
    bool panelReference_ = false;
    std::vector<FrameRecord> frames_;
    std::vector<PanelChange> changes_;
    std::vector<Time> refreshStarts_;
    std::vector<std::pair<uint64_t, Time>> signals_; // refresh index and its refresh signal, ascending
};

} // namespace twin::runner
