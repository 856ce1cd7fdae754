// The script machine beside Lua 5.4 on the same loops: arithmetic, call and
// return, text building and compare, and element access; and, ours only, an
// add on an object property beside the same add on a variable element. Each iteration is
// one run of a program that loops N times; each side's result is read back
// and checked, so both did the whole work. Ratio = Lua time / our time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "script_vm/meex_text.h"
#include "script_vm/menu_interpreter.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

namespace {

constexpr int kN = 1000000;
constexpr int kTextN = 100000;

// ---- our side ----

// An object with numbered properties, as the front end's objects have:
// one virtual call per read or write.
class PropertyObject : public CMenuItem {
 public:
  float GetProperty(uint32_t n) override { return n < 64 ? values_[n] : 0.0f; }
  void SetProperty(uint32_t n, float v) override {
    if (n < 64) values_[n] = v;
  }
  bool IsNumericProperty(uint32_t n) const override { return n != 31; }

 private:
  float values_[64] = {};
};

struct Machine {
  CMenuInterpreter vm;
  explicit Machine(const char* program) {
    vm.RegisterCustomClass("PROPS", [] { return static_cast<CMenuItem*>(new PropertyObject); }, nullptr,
                           [](CMenuItem* item) { delete item; });
    MeexImage image;
    std::string error;
    if (!AssembleProgram(program, &image, &error)) std::abort();
    const std::vector<uint8_t> bytes = image.Write();
    if (vm.LoadFromMemory(bytes.data(), bytes.size()) != kLoadOk) std::abort();
  }
  void Run(float n) {
    for (uint32_t r = 0; r < 8; ++r) vm.SetRegister(r, 0.0f);
    vm.SetRegister(3, n);
    vm.Run(0);
  }
};

const char kArithmetic[] = R"(
loop:
    MOV_R_R r2, r1
    MUL_R_I r2, 0.5
    ADD_R_R r0, r2
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
)";

const char kCall[] = R"(
loop:
    CALL f
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
f:
    ADD_R_I r0, 1
    RET
)";

const char kText[] = R"(
.var "T" text 1
.string 0 "ITEM"
.string 1 "ITEM5.0000"
loop:
    SETS_V_S T, "ITEM"
    APP_V_R T, r1
    CMPS_V_S T, "ITEM5.0000"
    JNZ skip
    INC_R r4
skip:
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
)";

const char kElements[] = R"(
.var "V" float 64
loop:
    MOV_R_R r2, r1
    AND_R_I r2, 63
    ADD_V_I V[r2], 1
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
)";

// The same add on an object property and on a variable element, so the
// pair shows what the out-of-loop property path costs.
const char kPropertyAdd[] = R"(
.string 0 "PROPS"
.object "O" class="PROPS"
loop:
    ADD_P_I O.45, 1
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
)";

const char kElementAdd[] = R"(
.var "V" float 1
loop:
    ADD_V_I V, 1
    INC_R r1
    CMP_R_R r1, r3
    JLT loop
    STOP
)";

float ExpectedArithmetic() {
  float x = 0.0f;
  for (float i = 0.0f; i < kN; i = i + 1.0f) x = x + i * 0.5f;
  return x;
}

void Check(benchmark::State& state, bool ok) {
  if (!ok) state.SkipWithError("wrong result");
}

void BM_Ours_Arithmetic(benchmark::State& state) {
  Machine m(kArithmetic);
  const float expected = ExpectedArithmetic();
  for (auto _ : state) {
    m.Run(kN);
    Check(state, m.vm.GetRegister(0) == expected);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Ours_Call(benchmark::State& state) {
  Machine m(kCall);
  for (auto _ : state) {
    m.Run(kN);
    Check(state, m.vm.GetRegister(0) == static_cast<float>(kN));
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Ours_Text(benchmark::State& state) {
  Machine m(kText);
  for (auto _ : state) {
    m.Run(kTextN);
    Check(state, m.vm.GetRegister(4) == 1.0f);
  }
  state.SetItemsProcessed(state.iterations() * kTextN);
}

void BM_Ours_Elements(benchmark::State& state) {
  Machine m(kElements);
  CMenuVariable* v = m.vm.FindVariable("V");
  for (auto _ : state) {
    for (uint32_t k = 0; k < 64; ++k) v->SetFloat(0.0f, k);
    m.Run(kN);
    Check(state, v->GetValue(0) == kN / 64 + (kN % 64 > 0 ? 1 : 0) && v->GetValue(63) == kN / 64);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Ours_PropertyAdd(benchmark::State& state) {
  Machine m(kPropertyAdd);
  CMenuItem* object = m.vm.FindObject("O");
  for (auto _ : state) {
    object->SetProperty(45, 0.0f);
    m.Run(kN);
    Check(state, object->GetProperty(45) == static_cast<float>(kN));
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Ours_ElementAdd(benchmark::State& state) {
  Machine m(kElementAdd);
  CMenuVariable* v = m.vm.FindVariable("V");
  for (auto _ : state) {
    v->SetFloat(0.0f, 0);
    m.Run(kN);
    Check(state, v->GetValue(0) == static_cast<float>(kN));
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// The arithmetic loop as a time slice: the machine state comes from the
// slice's block, so the loop bound is loaded by the program itself; the
// clock is read after every instruction (the platform's reads 0).
void BM_Ours_ArithmeticSliced(benchmark::State& state) {
  Machine m((std::string("LDI_R r3, ") + std::to_string(kN) + "\n" + kArithmetic).c_str());
  const float expected = ExpectedArithmetic();
  alignas(8) uint8_t block[1024];
  for (auto _ : state) {
    m.vm.ClearState(block, sizeof block);
    m.vm.RunSlice(0, 1, block, sizeof block);
    Check(state, m.vm.GetRegister(0) == expected);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// ---- Lua 5.4 ----

struct Lua {
  lua_State* L = luaL_newstate();
  int chunk = LUA_NOREF;
  explicit Lua(const char* code) {
    luaL_openlibs(L);
    if (luaL_loadstring(L, code) != LUA_OK) std::abort();
    chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  }
  ~Lua() { lua_close(L); }
  double Run(int n) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) std::abort();
    const double result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
  }
};

void BM_Lua_Arithmetic(benchmark::State& state) {
  Lua lua(R"(
    local n = ...
    local x, i = 0.0, 0.0
    while i < n do
      x = x + i * 0.5
      i = i + 1
    end
    return x)");
  const double expected = 0.5 * (double(kN) * (kN - 1) / 2);
  for (auto _ : state) Check(state, lua.Run(kN) == expected);
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Lua_Call(benchmark::State& state) {
  Lua lua(R"(
    local n = ...
    local function f(x) return x + 1 end
    local x, i = 0.0, 0.0
    while i < n do
      x = f(x)
      i = i + 1
    end
    return x)");
  for (auto _ : state) Check(state, lua.Run(kN) == kN);
  state.SetItemsProcessed(state.iterations() * kN);
}

void BM_Lua_Text(benchmark::State& state) {
  Lua lua(R"(
    local n = ...
    local format = string.format
    local c, i = 0, 0.0
    while i < n do
      local t = "ITEM" .. format("%.4f", i)
      if t == "ITEM5.0000" then c = c + 1 end
      i = i + 1
    end
    return c)");
  for (auto _ : state) Check(state, lua.Run(kTextN) == 1);
  state.SetItemsProcessed(state.iterations() * kTextN);
}

void BM_Lua_Elements(benchmark::State& state) {
  Lua lua(R"(
    local n = ...
    local v = {}
    for k = 1, 64 do v[k] = 0.0 end
    local i = 0
    while i < n do
      local k = (i & 63) + 1
      v[k] = v[k] + 1
      i = i + 1
    end
    return v[1] * 1000 + v[64])");
  const double expected = double(kN / 64 + (kN % 64 > 0 ? 1 : 0)) * 1000 + kN / 64;
  for (auto _ : state) Check(state, lua.Run(kN) == expected);
  state.SetItemsProcessed(state.iterations() * kN);
}

}  // namespace

BENCHMARK(BM_Ours_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ArithmeticSliced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_PropertyAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ElementAdd)->Unit(benchmark::kMillisecond);
