/*
 * Renders the state of a board as text, one key=value pair per line, and parses such text back
 * into a map. summary queries the clocks, core, interrupts, SDRAM, peripherals, pins and counters
 * in a fixed order and formats the values with num and hex. Console output, diagnostics and
 * electrical log entries go through escape, so that a line break inside them cannot split a pair.
 * parseSummary leaves those values escaped.
 */
#include "twin/report.hpp"

#include <cstdio>
#include <sstream>

#include "models.hpp"

namespace twin {
namespace {

std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);
    // Six decimals are printed, then trailing zeros and a bare point removed: 0.500000 becomes 0.5
    // and 100.000000 becomes 100. The point stops the loop, so zeros of the whole part survive.
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

} // namespace

std::string escape(const std::string& text) {
    std::string out;
    // Unsigned, so that a byte such as 0xC3 prints as \xC3 and is not sign-extended to eight
    // digits, which would overflow the eight-byte buffer's text.
    for (unsigned char c : text) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        // Doubling the backslash keeps a literal \n in the text distinct from an escaped line
        // feed.
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

std::string summary(Board& b) {
    std::ostringstream o;
    auto line = [&](const std::string& k, const std::string& v) { o << k << '=' << v << '\n'; };
    Rcc& rcc = b.rcc();
    line("time_us", num(toUs(b.now())));
    const struct {
        const char* key;
        ClockId id;
    } clocks[] = {
        {"sysclk_hz", ClockId::Sysclk}, {"cpu_hz", ClockId::Cpu},         {"hclk_hz", ClockId::Hclk},
        {"apb1_hz", ClockId::Apb1},     {"apb2_hz", ClockId::Apb2},       {"apb3_hz", ClockId::Apb3},
        {"apb4_hz", ClockId::Apb4},     {"tim_apb1_hz", ClockId::TimApb1}, {"pll1_p_hz", ClockId::Pll1P},
        {"pll3_p_hz", ClockId::Pll3P},  {"pll3_q_hz", ClockId::Pll3Q},     {"ltdc_pixel_hz", ClockId::LtdcPixel},
        {"fmc_kernel_hz", ClockId::FmcKernel}, {"usart16_kernel_hz", ClockId::Usart16Kernel},
    };
    for (const auto& c : clocks) line(c.key, num(rcc.hz(c.id)));
    // A model that is not found leaves its key out altogether, so readers must allow for a missing
    // entry.
    if (auto* pwr = b.find<PwrModel>()) line("voltage_scale", std::to_string(pwr->voltageScale()));
    if (auto* flash = b.find<FlashModel>()) line("flash_latency", std::to_string(flash->latency()));

    Core& core = b.core();
    line("icache", std::to_string(core.iCacheEnabled()));
    line("dcache", std::to_string(core.dCacheEnabled()));
    line("dcache_setway_ops", std::to_string(core.dCacheSetWayOps()));
    line("vtor", hex(core.vtor()));
    line("cpacr", hex(core.cpacr()));
    line("prigroup", std::to_string(core.priorityGrouping()));
    line("primask", std::to_string(core.primask()));
    line("systick_entries", std::to_string(core.exceptionEntries(kSysTick)));
    const struct {
        const char* name;
        int irq;
    } irqs[] = {{"exti9_5", irq::kExti9_5}, {"fmc", irq::kFmc}, {"ltdc", irq::kLtdc}, {"dma2d", irq::kDma2d}};
    for (const auto& i : irqs) {
        line(std::string("irq_") + i.name + "_enabled", std::to_string(b.nvic().enabled(i.irq)));
        // The priority sits in the upper four bits of its byte: 0x50 is reported as 5.
        line(std::string("irq_") + i.name + "_priority", std::to_string(b.nvic().priority(i.irq) >> 4));
        line(std::string("irq_") + i.name + "_entries", std::to_string(b.nvic().entries(i.irq)));
    }
    // A one-byte load from the SysTick priority field, the top byte of the system handler priority
    // word at 0xE000ED20, shifted like the interrupt priorities above. The address must be
    // readable in this process when summary runs.
    line("systick_priority", std::to_string(*reinterpret_cast<volatile uint8_t*>(uintptr_t(0xE000ED23)) >> 4));

    Sdram& sd = b.sdram();
    line("sdram_clock_hz", num(sd.sdramClockHz()));
    line("sdram_ready", std::to_string(sd.ready()));
    std::string cmds;
    // Commands are joined with ';' in the order they are returned. Refresh kinds carry their value
    // in decimal and mode loads in hex; the others appear by name alone.
    for (const SdramCommand& c : sd.commands()) {
        if (!cmds.empty()) cmds += ';';
        cmds += toString(c.kind);
        if (c.kind == SdramCommand::AutoRefresh || c.kind == SdramCommand::RefreshRate) cmds += ' ' + std::to_string(c.value);
        if (c.kind == SdramCommand::LoadMode) cmds += ' ' + hex(c.value);
    }
    line("sdram_commands", cmds);
    line("sdram_problem", sd.sequenceProblem());

    line("usart1_baud", num(b.usart1().baud()));
    line("usart1_frame_bits", num(b.usart1().frameBits()));
    line("usart1_bytes", std::to_string(b.usart1().bytesSent()));
    line("tim2_hz", num(b.tim2().frequencyHz()));
    line("tim2_duty4", num(b.tim2().duty(4)));
    line("backlight", num(b.tim2().backlight()));

    const struct {
        const char* name;
        Port port;
        int pin;
    } pins[] = {{"pin_disp", Port::I, 8}, {"pin_rst", Port::F, 6}, {"pin_scl", Port::F, 7}, {"pin_sda", Port::F, 8},
                {"pin_int", Port::D, 7}, {"pin_bl", Port::A, 3}, {"pin_tx", Port::A, 9}};
    for (const auto& p : pins) {
        const Pin& pin = b.gpio().pin(p.port, p.pin);
        // Indexed by the numeric value of the pin mode, so the order of the names must match it
        // and the value must lie in 0 to 3.
        static const char* modes[] = {"input", "output", "alternate", "analog"};
        line(std::string(p.name) + "_mode", modes[int(pin.mode())]);
        line(std::string(p.name) + "_level", std::to_string(pin.level()));
        line(std::string(p.name) + "_af", std::to_string(pin.alternate()));
    }

    const auto& c = b.counters();
    line("bus_reads", std::to_string(c.reads));
    line("bus_writes", std::to_string(c.writes));
    line("wait_hints", std::to_string(c.waitHints));
    line("bus_unmapped", std::to_string(c.unmapped));
    line("bus_unclocked", std::to_string(c.unclocked));
    line("time_jumps", std::to_string(c.jumps));
    line("events_run", std::to_string(b.clock().eventsRun()));
    const ElectricalRules& rules = b.electrical();
    line("electrical_violations", std::to_string(rules.total()));
    line("electrical_counts", rules.countsText());
    // Entries get numbered keys, counted from 0, because parseSummary keeps a single value per
    // key.
    for (size_t i = 0; i < rules.log().size(); ++i) line("electrical_" + std::to_string(i), escape(rules.log()[i].text));
    line("diagnostics", std::to_string(b.diagnostics().size()));
    for (size_t i = 0; i < b.diagnostics().size(); ++i) line("diagnostic_" + std::to_string(i), escape(b.diagnostics()[i]));
    line("console", escape(b.console().text()));
    return o.str();
}

// Splits at the first '=', so a value may contain more of them: "console=a=b" gives "a=b" under
// console. Lines without '=' are skipped, and a repeated key keeps its last value.
std::map<std::string, std::string> parseSummary(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l)) {
        const auto eq = l.find('=');
        if (eq != std::string::npos) m[l.substr(0, eq)] = l.substr(eq + 1);
    }
    return m;
}

} // namespace twin
