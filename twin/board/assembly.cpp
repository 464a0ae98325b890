// The board: which models it is made of, in which order, and how they are wired to each other. The
// core (twin/core) knows none of these models; it takes them from here when a Board is built.
#include <memory>
#include <vector>

#include "models.hpp"

namespace twin {
namespace {

void assemble(Board& board, std::vector<std::unique_ptr<Device>>& devices) {
    auto own = [&devices](auto ptr) {
        auto* raw = ptr.get();
        devices.push_back(std::move(ptr));
        return raw;
    };
    own(std::make_unique<RccModel>(board));
    own(std::make_unique<CoreModel>(board));
    own(std::make_unique<DwtModel>(board));
    auto* pwr = own(std::make_unique<PwrModel>(board));
    auto* flash = own(std::make_unique<FlashModel>());
    flash->rules = &board.electrical();
    auto* syscfg = own(std::make_unique<SyscfgModel>(board));
    syscfg->pwr = pwr;
    auto* exti = own(std::make_unique<ExtiModel>(board));
    exti->syscfg = syscfg;
    for (int p = 0; p < kPortCount; ++p) own(std::make_unique<GpioPortDevice>(board, p));
    own(std::make_unique<FmcModel>(board))->fillPowerOnPattern(board.config().sdramSeed);
    own(std::make_unique<UsartModel>(board));
    own(std::make_unique<TimModel>(board));
    // Registers without behaviour the firmware touches: the debug unit's identity (silicon revision V)
    // and the AXI interconnect's tuning registers.
    auto* dbg = own(std::make_unique<StorageDevice>("dbgmcu", 0x5C001000, 0x400));
    dbg->write(0, 0x20036450);
    own(std::make_unique<StorageDevice>("axi", 0x51000000, 0x10000));
}

const BoardAssemblyRegistration registration(&assemble);

} // namespace
} // namespace twin
