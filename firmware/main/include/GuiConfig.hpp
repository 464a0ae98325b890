#pragma once
// The GUI's entry points, called by the board's MX_GUI_Init and MX_GUI_Process.

// Brings up the GUI: databases, texts, fonts, the application and the HAL (touch controller, display
// and DMA2D interrupts, frame buffer at the start of SDRAM).
void gui_init();

// One pass of the frame loop: runs one frame when the display has signalled a refresh, else returns.
void gui_taskEntry();
