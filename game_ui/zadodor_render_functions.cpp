// The game's panels. A missing piece (no object, no font, no text for a
// key) leaves that piece out; a missing font falls back to the program's
// font 0.
#include "game_ui/zadodor_render_functions.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "frontend/menu_draw_seam.h"
#include "frontend/menu_font.h"
#include "frontend/menu_object.h"
#include "frontend/menu_script_handler.h"
#include "game/advertising.h"
#include "game/game_services.h"
#include "game/human_player.h"
#include "game/money_text.h"
#include "game/recipe_database.h"
#include "game_ui/advert_format.h"
#include "script_vm/menu_interpreter.h"
#include "app_state/this_app_data.h"
#include "base/float_convert.h"

namespace {

// Draws text rows, boxes and one image for a menu object on behalf of a script program. Dispatch
// takes the object from object register 0 and picks a drawing function by number. Each of these
// reads the game's globals afresh, returns early when one it needs is null, and sends its requests
// to GetMenuDrawSeam(). Nothing is carried over between calls, so a panel shows what the player,
// recipes and string table hold at that moment. Labels reach DrawLine straight from Text, while
// amounts are first formatted by Money.
struct Colour {
  uint8_t r, g, b;
};

// A null font becomes the handler's font 0. Without a handler the null is passed on, so callers
// test the font before asking it for a width or line height.
CMenuFont* FontOrFirst(CMenuFont* font) {
  if (font != nullptr || g_menuScriptHandler == nullptr) return font;
  return g_menuScriptHandler->GetFont(0);
}

CMenuFont* NamedFont(const char* name) {
  return FontOrFirst(g_menuScriptHandler != nullptr ? g_menuScriptHandler->FindFont(name) : nullptr);
}

const char* Text(const char* key) {
  return g_menuScriptHandler != nullptr ? g_menuScriptHandler->LookUpText(key) : nullptr;
}

// A null text draws nothing, so the result of Text can be passed straight in even when a key has
// no entry. With `centred`, x is the middle of the line instead of its left end.
void DrawLine(CMenuFont* font, float x, float y, const char* text, Colour c, bool centred = false) {
  if (text == nullptr) return;
  MenuTextRequest request;
  request.font = font;
  request.text = text;
  request.x = x;
  request.y = y;
  request.red = c.r;
  request.green = c.g;
  request.blue = c.b;
  request.line = true;
  request.centred = centred;
  GetMenuDrawSeam()->DrawText(request);
}

uint8_t ColourByte(float value) {
  // Written as a negated test so that NaN gives 0 as well as zero and negative values. Above that
  // the value is rounded and capped: 127.5 gives 128, 300 gives 255.
  if (!(value > 0.0f)) return 0;
  return value >= 255.0f ? 255 : static_cast<uint8_t>(std::lround(value));
}

// The panels sum in 64 bits but FormatMoney is handed 32, so a larger amount sticks at the limit
// instead of wrapping: 3,000,000,000 becomes 2,147,483,647.
int32_t ClampMoney(int64_t amount) {
  return amount > INT32_MAX ? INT32_MAX : amount < INT32_MIN ? INT32_MIN : static_cast<int32_t>(amount);
}

std::string Money(int64_t amount) {
  char text[kMoneyTextDigits + 8];
  return FormatMoney(text, sizeof text, GetCurrencySymbol(), ClampMoney(amount), false, g_languageFlag);
}

}  // namespace

namespace ZadodorRender {

void DrawProductPanel(CMenuObject* object, int32_t mode, float spacing) {
  const RecipieDatabase* recipes = g_recipieDatabase;
  CMenuInterpreter* vm = g_menuScriptHandler != nullptr ? g_menuScriptHandler->GetInterpreter() : nullptr;
  if (object == nullptr || recipes == nullptr || vm == nullptr) return;
  const float x = object->GetX() + object->GetOriginX();
  float y = object->GetY() + object->GetOriginY();
  const float w = object->GetWidth();
  const Colour colour{ColourByte(object->GetProperty(PROPERTY_RED)), ColourByte(object->GetProperty(PROPERTY_GREEN)),
                      ColourByte(object->GetProperty(PROPERTY_BLUE))};
  const int32_t fontIndex = TruncateToInt32(object->GetProperty(PROPERTY_FONTID));
  CMenuFont* font = FontOrFirst(fontIndex >= 0 ? AsMenuFont(vm->GetLocalisedFont(static_cast<uint32_t>(fontIndex))) : nullptr);
  // y advances in the loop header, so a product without a name still uses up its line and the
  // later names keep their places.
  for (int32_t p = 0; p < kProductCount; ++p, y += spacing) {
    const char* name = recipes->GetOutputText(p);
    if (name == nullptr) continue;
    if (mode == 0) {
      DrawLine(font, x, y, name, colour);
    } else if (mode == 1) {
      DrawLine(font, x + w / 2.0f, y, name, colour, true);
    } else {
      const std::string text = std::string(name) + ":";
      // Right alignment is done by hand: the line starts its own width, colon included, left of
      // the object's right edge. A 60 wide text in a 200 wide object starts at x + 140.
      const float width = font != nullptr ? font->GetTextWidth(text.c_str()) : 0.0f;
      DrawLine(font, x + w - width, y, text.c_str(), colour);
    }
  }
}

void DrawAdvertPanel(CMenuObject* object) {
  const HumanPlayer* player = g_humanPlayer;
  if (object == nullptr || player == nullptr) return;
  const float px = object->GetProperty(PROPERTY_RENDERX1), py = object->GetProperty(PROPERTY_RENDERY1);
  const AdvertCampaigns* campaigns = player->GetCampaigns();
  if (campaigns->CountRunning() == 0) {
    DrawLine(NamedFont("comicsans16b"), px + 225.0f, py + 100.0f, Text("NOCAMPAIGNSRUNNING"), {6, 8, 83}, true);
    return;
  }
  static const char* const kTitles[kCampaignTypes] = {"POSTERCAMPAIGN", "PAPERCAMPAIGN", "RADIOCAMPAIGN", "TVCAMPAIGN"};
  static const char* const kWeekdays[5] = {"monday", "tuesday", "wednesday", "thursday", "friday"};
  CMenuFont* font = NamedFont("comicsans14");
  const float line = font != nullptr ? font->GetLineHeight() : 0.0f;
  // Each running campaign takes 2.5 line heights: one for the title, 1.5 for the end time and the
  // space below. With a line height of 20, titles fall at py + 15, py + 65 and so on. Stopped
  // campaigns take no room.
  float y = py + 15.0f;
  for (int32_t type = 0; type < kCampaignTypes; ++type) {
    if (!campaigns->IsRunning(type)) continue;
    DrawLine(font, px + 5.0f, y, Text(kTitles[type]), {70, 108, 155});
    y += line;
    uint8_t day = 0;
    uint16_t minute = 0;
    campaigns->GetEndTime(type, &day, &minute);
    if (const char* format = Text("advertFinishesFormat")) {
      // The remainder keeps the index inside the five names whatever day number comes back: day 7
      // gives entry 2, "wednesday".
      const char* weekday = Text(kWeekdays[day % 5]);
      // The end time is counted in minutes and split here: 1050 becomes 17 and 30.
      const std::string end = FormatAdvertEnd(format, weekday != nullptr ? weekday : "", minute / 60, minute % 60);
      DrawLine(font, px + 10.0f, y, end.c_str(), {70, 120, 155});
    }
    y += 1.5f * line;
  }
}

void DrawDailyAccounts(CMenuObject* object) {
  const HumanPlayer* player = g_humanPlayer;
  if (object == nullptr || player == nullptr) return;
  const float px = object->GetProperty(PROPERTY_RENDERX1), py = object->GetProperty(PROPERTY_RENDERY1), w = object->GetWidth();
  CMenuFont* font = NamedFont("comicsans14");
  const float line = font != nullptr ? font->GetLineHeight() : 0.0f;
  const float step = line + 5.0f;
  // Day number 0, or no clock at all, makes the rent and loan rows show 0. The other rows, today's
  // profit among them, are not altered by this.
  const bool firstDay = g_gameServices.clock == nullptr || g_gameServices.clock->GetDayNumber() == 0;
  // Today's profit in 64 bits, so that a loss shows negative.
  const int64_t today = int64_t(player->GetIncome()) - int64_t(player->GetOutgoings());
  // The rows in drawing order; a new row needs its key, its value and the array size changed
  // together. With a line height of 20 the step is 25, and the two gaps put the rows at 0, 25, 50,
  // 100, 125, 175 and 200 below py.
  const struct {
    const char* key;
    int64_t value;
    bool gap;  // a further step before the row
  } rows[7] = {
      {"TODAYSRENT", firstDay ? 0 : int64_t(player->GetRent()), false},
      {"TODAYSLOAN", firstDay ? 0 : int64_t(player->GetRepayment()), false},
      {"TODAYSMARKETING", int64_t(player->GetMarketing()), false},
      {"TODAYSINCOME", int64_t(player->GetIncome()), true},
      {"TODAYSOUTGOINGS", int64_t(player->GetOutgoings()), false},
      {"TODAYSPROFIT", today, true},
      {"TOTALPROFIT", int64_t(player->GetProfit()), false},
  };
  float y = py;
  for (const auto& row : rows) {
    if (row.gap) y += step;
    MenuQuadRequest box;
    box.x = px + w - 95.0f;
    box.y = y;
    box.width = 90.0f;
    box.height = line;
    box.red = 254;
    box.green = 234;
    box.blue = 223;
    // The box goes out before the texts so that the amount lies on top of it. The amount starts 5
    // inside the box's left edge.
    GetMenuDrawSeam()->DrawQuad(box);
    DrawLine(font, px, y, Text(row.key), {11, 17, 105});
    const Colour value = row.value < 0 ? Colour{255, 0, 0} : Colour{66, 112, 161};
    DrawLine(font, px + w - 90.0f, y, Money(row.value).c_str(), value);
    y += step;
  }
}

void DrawSnapshot(CMenuObject* object) {
  CPlatformTexture* texture = g_app != nullptr ? g_app->GetRenderTargetTexture() : nullptr;
  if (object == nullptr || texture == nullptr) return;
  MenuQuadRequest quad;
  quad.texture = texture;
  quad.x = object->GetProperty(PROPERTY_RENDERX1);
  quad.y = object->GetProperty(PROPERTY_RENDERY1);
  // The size is fixed at 128 whatever the object's own width, and the texture coordinates 0 to 1
  // stretch the whole texture over it.
  quad.width = quad.height = 128.0f;
  quad.u1 = quad.v1 = 0.0f;
  quad.u2 = quad.v2 = 1.0f;
  GetMenuDrawSeam()->DrawQuad(quad);
}

}  // namespace ZadodorRender

namespace ZadodorRenderFunctions {

int32_t Dispatch(CMenuInterpreter& vm, int32_t function) {
  CMenuItem* item = nullptr;
  // The object may turn out null; the drawing functions test for that themselves, so no case here
  // has to.
  vm.GetObjectRegister(0, &item);
  CMenuObject* object = AsMenuObject(item);
  switch (function) {
    case RENDER_PRODUCT_PANEL:
      ZadodorRender::DrawProductPanel(object, 0, vm.GetRegister(1));
      break;
    case RENDER_ADVERT_PANEL:
      ZadodorRender::DrawAdvertPanel(object);
      break;
    case RENDER_DAILY_ACCOUNTS:
      ZadodorRender::DrawDailyAccounts(object);
      break;
    case RENDER_SNAPSHOT:
      ZadodorRender::DrawSnapshot(object);
      break;
    case RENDER_PRODUCT_PANEL_2:
      ZadodorRender::DrawProductPanel(object, 2, vm.GetRegister(1));
      break;
    default:
      break;
  }
  // The answer is 1 for an unknown number too, so it does not tell whether anything was drawn.
  return 1;
}

}  // namespace ZadodorRenderFunctions
