local N = 10000000
-- An integer while loop: N turns of a comparison, two additions and two assignments.
local function main()
  local sum = 0
  local i = 0
  while i < N do
    sum = sum + i
    i = i + 1
  end
  print(sum)
end

main()
