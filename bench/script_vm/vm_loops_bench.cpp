// The script machine beside LuaJIT's interpreter (luajit -joff) and Lua 5.4
// on the same loops: arithmetic, call and return, text building and
// compare, and element access; and, ours only, an add on an object
// property beside the same add on a variable element, and the arithmetic
// loop run as a time slice (on a still clock, a moving one, and counted in
// instructions). Each iteration is one run of a program that
// loops N times; each side's result is read back and checked, so both did
// the whole work. Ratio = anchor time / our time (ratios.sh prints them).
//
// LuaJIT runs in a process of its own serving vm_loops.lua, the same loops
// in its language: one request line and one answer line a run, a few
// microseconds beside runs of milliseconds. Without luajit on the path its
// benchmarks report an error and the others run.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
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
// slice's block, so the loop bound is loaded by the program itself.
std::string SlicedArithmetic() { return "LDI_R r3, " + std::to_string(kN) + "\n" + kArithmetic; }

// Runs the whole loop in one slice of `budget` each iteration.
void RunArithmeticSlices(benchmark::State& state, Machine& m, uint32_t budget) {
  const float expected = ExpectedArithmetic();
  alignas(8) uint8_t block[1024];
  for (auto _ : state) {
    m.vm.ClearState(block, sizeof block);
    const bool stopped = m.vm.RunSlice(0, budget, block, sizeof block);
    Check(state, stopped && m.vm.GetRegister(0) == expected);
  }
  state.SetItemsProcessed(state.iterations() * kN);
}

// The clock the platform gives slices reads 0 and never moves.
void BM_Ours_ArithmeticSliced(benchmark::State& state) {
  Machine m(SlicedArithmetic().c_str());
  RunArithmeticSlices(state, m, 1);
}

// The same slice on a millisecond clock that moves, as the game's real
// slice clock does, with a budget that outlasts the loop.
uint32_t MonotonicMs(void*) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

void BM_Ours_ArithmeticSlicedMovingClock(benchmark::State& state) {
  Machine m(SlicedArithmetic().c_str());
  m.vm.SetClock(MonotonicMs, nullptr);
  RunArithmeticSlices(state, m, 60000);
}

// The same slice counted in instructions, as on the game's virtual clock.
struct ManyInstructions : CMenuInterpreter::SliceCounter {
  bool Begin(uint32_t, uint64_t* instructions) override {
    *instructions = uint64_t{10} * kN;
    return true;
  }
  void End(uint64_t) override {}
};

void BM_Ours_ArithmeticSlicedCounted(benchmark::State& state) {
  Machine m(SlicedArithmetic().c_str());
  ManyInstructions counter;
  m.vm.SetSliceCounter(&counter);
  RunArithmeticSlices(state, m, 1);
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

// ---- LuaJIT's interpreter ----

extern "C" char** environ;

class LuaJit {
 public:
  static LuaJit& Get() {
    static LuaJit server;
    return server;
  }
  bool Ready() const { return to_ != nullptr && from_ != nullptr; }
  // The loop's result, or NaN when the server gave none.
  double Run(const char* loop, int n) {
    if (!Ready()) return std::nan("");
    std::fprintf(to_, "%s %d\n", loop, n);
    std::fflush(to_);
    char line[64];
    if (std::fgets(line, sizeof line, from_) == nullptr) return std::nan("");
    char* end = nullptr;
    const double value = std::strtod(line, &end);
    return end != line ? value : std::nan("");
  }

 private:
  LuaJit() {
    std::signal(SIGPIPE, SIG_IGN);
    int request[2], answer[2];
    if (pipe(request) != 0) return;
    if (pipe(answer) != 0) {
      close(request[0]);
      close(request[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, request[0], 0);
    posix_spawn_file_actions_adddup2(&actions, answer[1], 1);
    posix_spawn_file_actions_addclose(&actions, request[1]);
    posix_spawn_file_actions_addclose(&actions, answer[0]);
    char program[] = "luajit", joff[] = "-joff", script[] = VM_LOOPS_LUA;
    char* argv[] = {program, joff, script, nullptr};
    const bool spawned = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(request[0]);
    close(answer[1]);
    if (!spawned) {
      close(request[1]);
      close(answer[0]);
      return;
    }
    to_ = fdopen(request[1], "w");
    from_ = fdopen(answer[0], "r");
    // A server that does not answer its first request is not there.
    if (Ready() && Run("arithmetic", 4) != 3.0) Close();
  }
  ~LuaJit() { Close(); }
  void Close() {
    if (to_ != nullptr) std::fclose(to_);
    if (from_ != nullptr) std::fclose(from_);
    to_ = from_ = nullptr;
    if (pid_ > 0) {
      int status;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = 0;
  }

  pid_t pid_ = 0;
  FILE* to_ = nullptr;
  FILE* from_ = nullptr;
};

void RunLuaJit(benchmark::State& state, const char* loop, int n, double expected) {
  LuaJit& luajit = LuaJit::Get();
  if (!luajit.Ready()) {
    state.SkipWithError("luajit -joff did not start (is luajit on the path?)");
    return;
  }
  for (auto _ : state) Check(state, luajit.Run(loop, n) == expected);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LuaJit_Arithmetic(benchmark::State& state) {
  RunLuaJit(state, "arithmetic", kN, 0.5 * (double(kN) * (kN - 1) / 2));
}
void BM_LuaJit_Call(benchmark::State& state) { RunLuaJit(state, "call", kN, kN); }
void BM_LuaJit_Text(benchmark::State& state) { RunLuaJit(state, "text", kTextN, 1); }
void BM_LuaJit_Elements(benchmark::State& state) {
  RunLuaJit(state, "elements", kN, double(kN / 64 + (kN % 64 > 0 ? 1 : 0)) * 1000 + kN / 64);
}

}  // namespace

BENCHMARK(BM_Ours_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJit_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Arithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJit_Call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Call)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJit_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Text)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_Elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaJit_Elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Lua_Elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ArithmeticSliced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ArithmeticSlicedMovingClock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ArithmeticSlicedCounted)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_PropertyAdd)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_ElementAdd)->Unit(benchmark::kMillisecond);
