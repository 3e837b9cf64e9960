local N = 1
-- Recursive Fibonacci: about 1.6 million calls of a two-line function per round.
local function fib(n)
  if n < 2 then
    return n
  end
  return fib(n - 1) + fib(n - 2)
end

local function main()
  local total = 0
  local round = 0
  while round < N do
    total = total + fib(30)
    round = round + 1
  end
  print(total)
end

main()
