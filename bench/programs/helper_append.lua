local N = 20000
-- An array grown through a helper: each turn passes the array to a function that appends to
-- it and rebinds the variable to the result; then a loop folds the array.
local function add(arr, x)
  arr[#arr + 1] = x
  return arr
end

local function main()
  local items = {}
  local i = 0
  while i < N do
    items = add(items, i * 7 % 1000)
    i = i + 1
  end
  local check = 0
  for _, x in ipairs(items) do
    check = (check * 31 + x) % 1000000007
  end
  print(#items)
  print(check)
end

main()
