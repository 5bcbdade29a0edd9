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

local seconds = tonumber(arg[1]) or 0.5
local names = {"fib", "loop", "fields", "index", "concat", "native"}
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
