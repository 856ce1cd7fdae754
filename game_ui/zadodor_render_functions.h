// "ZADODORRENDERFUNCTIONS": game panels drawn for the object in object
// register 0 through the front end's drawing seam: 1 and 5 the product
// names (left-aligned, or right-aligned with a colon), 2 the advert
// campaigns, 3 the day's accounts, 4 the 128 x 128 view image. Texts come
// from the current string table at every draw, so they follow the
// language.
#pragma once

#include <cstdint>

// "ZADODORRENDERFUNCTIONS"'s functions by name (game_ui/zadodor_render_function_list.h).
enum RenderLibraryFunction : int32_t {
#define RENDER_FUNCTION(name, number) RENDER_##name = number,
#include "game_ui/zadodor_render_function_list.h"
#undef RENDER_FUNCTION
};

class CMenuInterpreter;
class CMenuObject;

namespace ZadodorRenderFunctions {
// Runs function 1 to 5 (others do nothing); answers 1.
int32_t Dispatch(CMenuInterpreter& interpreter, int32_t function);
}  // namespace ZadodorRenderFunctions

namespace ZadodorRender {
// mode 0 left-aligned at x, 1 centred on the object, anything else "%s:"
// ending at the object's right edge; lines `spacing` apart.
void DrawProductPanel(CMenuObject* object, int32_t mode, float spacing);
void DrawAdvertPanel(CMenuObject* object);
void DrawDailyAccounts(CMenuObject* object);
void DrawSnapshot(CMenuObject* object);
}  // namespace ZadodorRender
