#pragma once
// The board's own device models, one header each, for the board's assembly and its summary (private to
// the twin library; other code uses the interfaces in twin/include/twin).
#include "core/core_model.hpp"
#include "core/dwt_model.hpp"
#include "core/storage_device.hpp"
#include "devices/exti.hpp"
#include "devices/flash.hpp"
#include "devices/fmc.hpp"
#include "devices/gpio_port.hpp"
#include "devices/pwr.hpp"
#include "devices/rcc.hpp"
#include "devices/syscfg.hpp"
#include "devices/tim.hpp"
#include "devices/usart.hpp"
