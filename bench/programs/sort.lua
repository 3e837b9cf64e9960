local N = 100000
-- Merge sort written in the language: N pseudo-random integers sorted by recursive halving
-- and merging into new arrays; then a checksum over the sorted order.
local function merge(a, b)
  local out = {}
  local i, j = 1, 1
  local na, nb = #a, #b
  while i <= na and j <= nb do
    if a[i] <= b[j] then
      out[#out + 1] = a[i]
      i = i + 1
    else
      out[#out + 1] = b[j]
      j = j + 1
    end
  end
  while i <= na do
    out[#out + 1] = a[i]
    i = i + 1
  end
  while j <= nb do
    out[#out + 1] = b[j]
    j = j + 1
  end
  return out
end

local function sort_range(a, lo, hi)
  if hi - lo < 2 then
    if hi > lo then
      return {a[lo + 1]}
    end
    return {}
  end
  local mid = math.floor((lo + hi) / 2)
  return merge(sort_range(a, lo, mid), sort_range(a, mid, hi))
end

local function main()
  local a = {}
  local seed = 42
  for _ = 1, N do
    seed = seed * 16807 % 2147483647
    a[#a + 1] = seed % 32768
  end
  local s = sort_range(a, 0, #a)
  local check = 0
  for k = 1, #s do
    check = (check * 31 + s[k]) % 1000003
  end
  print(s[1])
  print(s[math.floor(#s / 2) + 1])
  print(s[#s])
  print(check)
end

main()
