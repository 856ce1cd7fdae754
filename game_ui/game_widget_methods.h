// The game's widgets' methods by name (game_ui/game_widget_method_list.h):
// CLASS_NAME is the method number a widget's CallMethod switches on.
#pragma once

#include <cstdint>

enum GameWidgetMethod : int32_t {
#define WIDGET_METHOD(widget, name, number) widget##_##name = number,
#include "game_ui/game_widget_method_list.h"
#undef WIDGET_METHOD
};
