#pragma once
// The GUI's entry points. main calls them through MX_GUI_Init and MX_GUI_Process.

// Brings up the GUI: databases, texts, fonts, the application and the HAL (touch controller, display
// and DMA2D interrupts, frame buffer at the start of SDRAM).
void gui_init();

// One pass of the frame loop: runs one frame when the display has signalled a refresh, else returns.
void gui_taskEntry();

extern "C" {
// MX_GUI_Init() calls gui_init(), MX_GUI_Process() calls gui_taskEntry() once.
void MX_GUI_Init(void);
void MX_GUI_Process(void);
}
