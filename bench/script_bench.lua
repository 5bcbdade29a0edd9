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
local names = {"fib", "loop", "fields", "index", "concat", "native", "for", "while", "globals", "compile1k",
               "compile10k", "compile20k", "compile30k"}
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
