-- The loops of vm_loops_bench.cpp for LuaJIT's interpreter (luajit -joff),
-- run by that benchmark as a server: it reads lines "<loop> <n>" from
-- standard input, runs the loop n times and writes its result on a line,
-- so the benchmark times each run beside its own. Lines it does not know
-- answer "?". Written for Lua 5.1's language, as LuaJIT speaks it.
local band = bit.band
local format = string.format

local loops = {}

function loops.arithmetic(n)
  local x, i = 0.0, 0.0
  while i < n do
    x = x + i * 0.5
    i = i + 1
  end
  return x
end

function loops.call(n)
  local function f(x) return x + 1 end
  local x, i = 0.0, 0.0
  while i < n do
    x = f(x)
    i = i + 1
  end
  return x
end

function loops.text(n)
  local c, i = 0, 0.0
  while i < n do
    local t = "ITEM" .. format("%.4f", i)
    if t == "ITEM5.0000" then c = c + 1 end
    i = i + 1
  end
  return c
end

function loops.elements(n)
  local v = {}
  for k = 1, 64 do v[k] = 0.0 end
  local i = 0
  while i < n do
    local k = band(i, 63) + 1
    v[k] = v[k] + 1
    i = i + 1
  end
  return v[1] * 1000 + v[64]
end

io.stdout:setvbuf("line")
for line in io.lines() do
  local name, n = line:match("^(%a+) (%d+)$")
  local loop = name and loops[name]
  if loop then
    io.write(format("%.17g\n", loop(tonumber(n))))
  else
    io.write("?\n")
  end
end
