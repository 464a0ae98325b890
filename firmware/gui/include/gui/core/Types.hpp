#pragma once
// The GUI core's value types in one include: Rect, Point, Vector, colortype, Color, the event records and
// UIEventListener.
#include "gui/core/Color.hpp"
#include "gui/core/Events.hpp"
#include "gui/core/Rect.hpp"
#include "gui/core/Vector.hpp"
