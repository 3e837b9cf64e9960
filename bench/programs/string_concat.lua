local N = 200000
-- A string grown piece by piece; Lua's idiom for this is a buffer table and one concat.
local function main()
  local parts = {}
  local i = 0
  while i < N do
    parts[#parts + 1] = "ab"
    i = i + 1
  end
  local s = table.concat(parts)
  print(#s)
end

main()
