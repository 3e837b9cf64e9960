local N = 20000
-- A record rebuilt from its own fields each turn: a table holding a growing array and a count.
local function main()
  local state = {items = {}, n = 0}
  local i = 0
  while i < N do
    local items = state.items
    items[#items + 1] = i % 97
    state = {items = items, n = state.n + 1}
    i = i + 1
  end
  local check = 0
  for _, x in ipairs(state.items) do
    check = (check * 31 + x) % 1000000007
  end
  print(state.n)
  print(check)
end

main()
