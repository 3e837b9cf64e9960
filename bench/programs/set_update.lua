local N = 200000
-- Updates in place: an array rewritten element by element with t[i] = v and a table filled key by
-- key with d[k] = v; then both are folded.
local function main()
  local a = {}
  local i = 0
  while i < N do
    a[#a + 1] = 0
    i = i + 1
  end
  i = 0
  while i < N do
    a[i + 1] = i * 7 % 1000
    i = i + 1
  end
  local d = {}
  i = 0
  while i < N do
    d[tostring(i)] = i % 1000
    i = i + 1
  end
  local check = 0
  for _, x in ipairs(a) do
    check = (check * 31 + x) % 1000000007
  end
  i = 0
  while i < N do
    check = (check * 31 + d[tostring(i)]) % 1000000007
    i = i + 1
  end
  local count = 0
  for _ in pairs(d) do
    count = count + 1
  end
  print(#a)
  print(count)
  print(check)
end

main()
