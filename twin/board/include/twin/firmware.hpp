#pragma once
// The firmware's entry points as the twin boots them. Include this only in a program that links the
// firmware (twin_firmware): it references the board layer's symbols.
#include "board/board.hpp"
#include "board/syscalls.hpp"
#include "twin/boot.hpp"

namespace twin {

inline Firmware firmwareEntry() {
    Firmware f;
    f.reset = &Reset_Handler;
    // Entries are one pointer wide: the reserved ones hold 0, which the twin treats as "no handler".
    static_assert(sizeof(VectorEntry) == sizeof(Handler));
    f.vectors = reinterpret_cast<const Handler*>(board_vectorTable.data());
    f.vectorCount = board_vectorTable.size();
    f.write = &board__write;
    return f;
}

} // namespace twin
