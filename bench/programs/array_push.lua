local N = 1000000
-- Builds an N-element array by appending, then sums it by index.
local function main()
  local a = {}
  local i = 0
  while i < N do
    a[#a + 1] = i
    i = i + 1
  end
  local sum = 0
  local j = 0
  while j < #a do
    sum = sum + a[j + 1]
    j = j + 1
  end
  print(#a)
  print(sum)
end

main()
