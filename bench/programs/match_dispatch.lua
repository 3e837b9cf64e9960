local N = 300000
-- A small stack machine: a dispatch loop that compares instruction names and keeps its
-- state in two-element tables.
local function main()
  local program = {"push", "add", "push", "mul", "dup", "sub", "swap", "drop"}
  local top = {1, 0}
  local steps = 0
  local i = 0
  while i < N do
    local op = program[i % 8 + 1]
    if op == "push" then top = {top[1] + 1, top[2]}
    elseif op == "add" then top = {top[1] + top[2], top[2] + 1}
    elseif op == "mul" then top = {top[1] * 3 % 1000003, top[2]}
    elseif op == "dup" then top = {top[1], top[1] % 1000}
    elseif op == "sub" then top = {top[1] - top[2], top[2]}
    elseif op == "swap" then top = {top[2], top[1] % 1000}
    else steps = steps + 1 end
    i = i + 1
  end
  print(top[1])
  print(top[2])
  print(steps)
end

main()
