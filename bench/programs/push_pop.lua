local N = 1000000
-- A sequence kept on a stack: each turn peeks at the top and pushes the next value
-- of a linear congruential generator computed from it; then a loop folds the stack.
local function main()
  local stack = {1}
  local i = 1
  while i < N do
    stack[#stack + 1] = stack[#stack] * 16807 % 2147483647
    i = i + 1
  end
  local check = 0
  for _, x in ipairs(stack) do
    check = (check * 31 + x % 1000) % 1000000007
  end
  print(#stack)
  print(stack[#stack])
  print(check)
end

main()
