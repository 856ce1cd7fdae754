// The front end's widgets' methods by name (frontend/widget_method_list.h):
// CLASS_NAME is the method number a widget's CallMethod switches on.
#pragma once

#include <cstdint>

#include "base/unique_numbers.h"

enum WidgetMethod : int32_t {
#define WIDGET_METHOD(widget, name, number) widget##_##name = number,
#include "frontend/widget_method_list.h"
#undef WIDGET_METHOD
};

// Each number of the list once.
namespace widget_method_rows {
constexpr NumberedRow kRows[] = {
#define WIDGET_METHOD(widget, name, number) {#widget, number},
#include "frontend/widget_method_list.h"
#undef WIDGET_METHOD
};
static_assert(RepeatedRow(kRows) < 0, "frontend/widget_method_list.h: a class's method number given twice");
}  // namespace widget_method_rows
