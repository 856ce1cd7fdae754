// The front end's widgets' methods by name (frontend/widget_method_list.h):
// CLASS_NAME is the method number a widget's CallMethod switches on.
#pragma once

#include <cstdint>

enum WidgetMethod : int32_t {
#define WIDGET_METHOD(widget, name, number) widget##_##name = number,
#include "frontend/widget_method_list.h"
#undef WIDGET_METHOD
};
