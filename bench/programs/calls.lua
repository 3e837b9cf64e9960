local N = 1000000
-- Small-function calls: each turn calls add, square and mul, so 3 * N calls in all.
local function mul(a, b)
  return a * b
end

local function square(x)
  return mul(x, x)
end

local function add(a, b)
  return a + b
end

local function main()
  local acc = 0
  local i = 0
  while i < N do
    acc = add(acc, square(i % 10))
    i = i + 1
  end
  print(acc)
end

main()
