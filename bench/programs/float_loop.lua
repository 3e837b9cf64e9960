local N = 5000000
-- A float while loop: N turns of float multiplications and additions on two variables.
local function main()
  local x = 0.0
  local y = 2.0
  local i = 0
  while i < N do
    x = x + y * 0.5
    y = y * 0.9999999 + 0.0000001
    i = i + 1
  end
  print(math.floor(x))
  print(math.floor(y * 1000000.0))
end

main()
