local N = 200000
-- A table of N string keys, then every key looked up again: the memory of a large table
-- and string-keyed lookups.
local function main()
  local d = {}
  for i = 0, N - 1 do
    d["k" .. tostring(i)] = i
  end
  local s = 0
  for j = 0, N - 1 do
    s = s + d["k" .. tostring(j)]
  end
  local count = 0
  for _ in pairs(d) do
    count = count + 1
  end
  print(count)
  print(s)
end

main()
