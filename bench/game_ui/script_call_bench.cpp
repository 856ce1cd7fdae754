// A script program calling the game's library beside Lua 5.4 calling C
// functions: each iteration runs a loop of 1,000 library calls (set a
// price, function 15, then read it back, function 14) on the same player,
// and each side's sum of the prices read is checked, so both did the whole
// work. Ratio = Lua time / our time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/menu_script_handler.h"
#include "frontend/test_support/frontend_test_kit.h"
#include "game/human_player.h"
#include "game_ui/zadodor_functions.h"
#include "script_vm/menu_interpreter.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kPairs = 500;  // 1,000 calls
// Sum of the prices 0..499 read back.
constexpr double kExpectedSum = 499.0 * 500.0 / 2.0;

const char kProgram[] = R"(
.string 1 "ZADODORFUNCTIONS"
.function "LOOP" loop
STOP
loop:
    MOV_R_I r0, 15
    MOV_R_I r1, 3
    MOV_R_R r2, r5
    INT_TEXT 1, 10, "ZADODORFUNCTIONS"
    MOV_R_I r0, 14
    INT_TEXT 1, 10, "ZADODORFUNCTIONS"
    ADD_R_R r6, r2
    INC_R r5
    CMP_R_R r5, r7
    JLT loop
    STOP
)";

void BM_ScriptCall_ZadodorFunctions(benchmark::State& state) {
  HumanPlayer player;
  g_humanPlayer = &player;
  g_stockList = &player;
  FrontEndHarness h;
  h.host().RegisterLibrary("ZADODORFUNCTIONS", nullptr, ZadodorFunctions::Dispatch);
  if (h.Load(kProgram) != 0) std::abort();
  CMenuInterpreter& vm = h.vm();
  const uint32_t loop = static_cast<uint32_t>(vm.FindFunction("LOOP"));
  for (auto _ : state) {
    vm.SetRegister(5, 0);
    vm.SetRegister(6, 0);
    vm.SetRegister(7, kPairs);
    vm.Run(loop);
    if (vm.GetRegister(6) != static_cast<float>(kExpectedSum)) state.SkipWithError("wrong sum");
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPairs);
  g_humanPlayer = nullptr;
  g_stockList = nullptr;
}
BENCHMARK(BM_ScriptCall_ZadodorFunctions);

int SetPrice(lua_State* L) {
  auto* player = static_cast<HumanPlayer*>(lua_touserdata(L, lua_upvalueindex(1)));
  player->SetPrice(static_cast<int32_t>(luaL_checkinteger(L, 1)), static_cast<uint32_t>(luaL_checkinteger(L, 2)));
  return 0;
}

int GetPrice(lua_State* L) {
  auto* player = static_cast<HumanPlayer*>(lua_touserdata(L, lua_upvalueindex(1)));
  lua_pushinteger(L, player->GetPrice(static_cast<int32_t>(luaL_checkinteger(L, 1))));
  return 1;
}

void BM_ScriptCall_LuaC(benchmark::State& state) {
  HumanPlayer player;
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_pushlightuserdata(L, &player);
  lua_pushcclosure(L, SetPrice, 1);
  lua_setglobal(L, "setprice");
  lua_pushlightuserdata(L, &player);
  lua_pushcclosure(L, GetPrice, 1);
  lua_setglobal(L, "getprice");
  const std::string chunk =
      "return function(n) local s = 0 for i = 0, n - 1 do setprice(3, i) s = s + getprice(3) end return s end";
  if (luaL_dostring(L, chunk.c_str()) != LUA_OK) std::abort();
  const int loop = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, loop);
    lua_pushinteger(L, kPairs);
    lua_call(L, 1, 1);
    if (lua_tonumber(L, -1) != kExpectedSum) state.SkipWithError("wrong sum");
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * 2 * kPairs);
  lua_close(L);
}
BENCHMARK(BM_ScriptCall_LuaC);

}  // namespace
