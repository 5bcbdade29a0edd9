-- The Lua side of the script-against-Lua benchmark: the algorithms of
-- script_bench.ds, each timed the same way, one line per benchmark:
--   name nanoseconds-per-call
-- Usage: lua5.4 script_bench.lua [seconds-per-benchmark]

function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

function bench_fib()
  return fib(12)
end

function bench_loop()
  local s = 0
  for i = 1, 10000 do
    s = s + i * 2 - i / 4
  end
  return s
end

function bench_fields()
  local t = {a = 0, b = 1, c = 2}
  for i = 1, 5000 do
    t.a = t.b + 1
    t.b = t.a - 1
    t.c = t.c + t.a
  end
  return t.c
end

function bench_index()
  local t = {}
  for i = 1, 100 do
    t[i] = i
  end
  local s = 0
  for pass = 1, 10 do
    for i = 1, 100 do
      s = s + t[i]
    end
  end
  return s
end

function bench_concat()
  local s = ""
  for i = 1, 200 do
    s = s .. "ab"
  end
  return s
end

-- A native (C) function reached through a global, as the script side's nmax.
nmax = math.max

function bench_native()
  local s = 0
  for i = 1, 5000 do
    s = s + nmax(i, 2500)
  end
  return s
end

function bench_for()
  local s = 0
  for i = 1, 10000 do
    s = s + i
  end
  return s
end

function bench_while()
  local i, s = 0, 0
  while i < 10000 do
    s = s + i
    i = i + 1
  end
  return s
end

-- Reads and writes of two globals of plain numbers.
function bench_globals()
  gstep = 2
  gsum = 0
  for i = 1, 5000 do
    gsum = gsum + gstep
  end
  return gsum
end

-- The script language's builtins, each against Lua's nearest function in the
-- same loop, reached through a global as the script side's are.
mod = math.fmod
fmod = math.fmod

function bench_mod()
  local s = 0
  for i = 1, 10000 do
    s = s + mod(i, 7)
  end
  return s
end

-- A float divisor: Lua's fmod of floats, as the script side's.
function bench_fmod()
  local s = 0
  for i = 1, 10000 do
    s = s + fmod(i, 7.5)
  end
  return s
end

random = math.random

function bench_random()
  local s = 0
  for i = 1, 10000 do
    s = s + random()
  end
  return s
end

function bench_irandom()
  local s = 0
  for i = 1, 10000 do
    s = s + random(10)
  end
  return s
end

-- The cheapest clock Lua reads.
timestamp = os.time

function bench_timestamp()
  local s = 0
  for i = 1, 10000 do
    s = s + timestamp()
  end
  return s
end

-- A name's case folded and the result interned: Lua's string.lower.
lower = string.lower

function bench_crc32()
  local n, u = "Mission_Start", nil
  for i = 1, 10000 do
    u = lower(n)
  end
  return u
end

-- Lua has no distance of two positions: what an author writes.
function vdist(a, b)
  local dx, dy, dz = a.x - b.x, a.y - b.y, a.z - b.z
  return math.sqrt(dx * dx + dy * dy + dz * dz)
end

function bench_vdist()
  local a, b = {x = 1, y = 2, z = 3}, {x = 4, y = 6, z = 3}
  local s = 0
  for i = 1, 10000 do
    s = s + vdist(a, b)
  end
  return s
end

-- What createtimer hands a script: an object of a class that holds the
-- function, its interval and its count.
function tick()
end
Timer = {}
Timer.__index = Timer
setmeta = setmetatable

function bench_createtimer()
  local t
  for i = 1, 200 do
    t = setmeta({fn = tick, interval = 1, count = 1}, Timer)
  end
  return t
end

-- Lua has no print that stays quiet: a library function that looks at its
-- argument and no more.
type_ = type

function bench_print()
  for i = 1, 10000 do
    type_(i)
  end
  return 0
end

-- Lua's statistics of its own store.
collect = collectgarbage

function bench_printstats()
  for i = 1, 10000 do
    collect("count")
  end
  return 0
end

function bench_resetstats()
  for i = 1, 10000 do
    collect("count")
  end
  return 0
end

-- A walk of every global that does nothing with them.
function printallvars()
  for k, v in pairs(_G) do
  end
end

function bench_printallvars()
  for i = 1, 1000 do
    printallvars()
  end
  return 0
end

-- Whether a table is an object of a class.
getmeta = getmetatable

function bench_iscreated()
  local t, s = {x = 1}, 0
  for i = 1, 10000 do
    if getmeta(t) then
      s = s + 1
    end
  end
  return s
end

function bench_istable()
  local t, s = {x = 1}, 0
  for i = 1, 10000 do
    if type_(t) == "table" then
      s = s + 1
    end
  end
  return s
end

function bench_isuserdata()
  local u, s = io.stdout, 0
  for i = 1, 10000 do
    if type_(u) == "userdata" then
      s = s + 1
    end
  end
  return s
end

-- The collector resumed, as the script's timers are.
function bench_pausescripttimer()
  for i = 1, 10000 do
    collect("restart")
  end
  return 0
end

-- The compile rows: the same generated file as bench_script's, eight lines a
-- function, compiled (load, as luac -p does) and not run.
local function generated(lines)
  local parts = {}
  for i = 0, lines // 8 - 1 do
    parts[#parts + 1] = string.format(
      "function f%d(a, b)\n  local c\n  c = a * 2 + b - %d\n  if c > %d then\n    c = c - 1\n  end\n  return c\nend\n",
      i, i, i)
  end
  return table.concat(parts)
end
local text1k, text10k, text20k, text30k = generated(1000), generated(10000), generated(20000), generated(30000)
function bench_compile1k() return load(text1k) end
function bench_compile10k() return load(text10k) end
function bench_compile20k() return load(text20k) end
function bench_compile30k() return load(text30k) end

local seconds = tonumber(arg[1]) or 0.5
local names = {"fib", "loop", "fields", "index", "concat", "native", "for", "while", "globals", "mod", "fmod",
               "random", "irandom", "timestamp", "crc32", "vdist", "createtimer", "print", "printstats", "resetstats",
               "printallvars", "iscreated", "istable", "isuserdata", "pausescripttimer", "compile1k", "compile10k",
               "compile20k", "compile30k"}
-- A second argument runs that one benchmark only.
if arg[2] then names = {arg[2]} end
for _, name in ipairs(names) do
  local f = _G["bench_" .. name]
  f()  -- warm up
  local calls, start = 0, os.clock()
  local elapsed = 0
  repeat
    for _ = 1, 10 do f() end
    calls = calls + 10
    elapsed = os.clock() - start
  until elapsed >= seconds
  print(string.format("%s %.1f", name, elapsed * 1e9 / calls))
end
