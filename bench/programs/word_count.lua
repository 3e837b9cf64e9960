local N = 300000
-- A text of N words drawn by a linear congruential generator from a vocabulary of eight,
-- cut at spaces; each word is looked up in a table of string keys and counted.
local function split(text, sep)
  local out = {}
  local start = 1
  while true do
    local at = string.find(text, sep, start, true)
    if not at then
      out[#out + 1] = string.sub(text, start)
      return out
    end
    out[#out + 1] = string.sub(text, start, at - 1)
    start = at + #sep
  end
end

local function main()
  local vocabulary = {"river", "stone", "cloud", "ember", "maple", "harbor", "quartz", "willow"}
  local index = {river = 0, stone = 1, cloud = 2, ember = 3, maple = 4, harbor = 5,
    quartz = 6, willow = 7}
  local parts = {"river"}
  local seed = 7
  for _ = 2, N do
    seed = seed * 16807 % 2147483647
    parts[#parts + 1] = vocabulary[seed % 8 + 1]
  end
  local words = split(table.concat(parts, " "), " ")
  local letters, c0, c1, c2, c3, rest = 0, 0, 0, 0, 0, 0
  for _, w in ipairs(words) do
    letters = letters + #w
    local k = index[w]
    if k == 0 then
      c0 = c0 + 1
    elseif k == 1 then
      c1 = c1 + 1
    elseif k == 2 then
      c2 = c2 + 1
    elseif k == 3 then
      c3 = c3 + 1
    else
      rest = rest + 1
    end
  end
  print(#words)
  print(letters)
  print(c0)
  print(c1)
  print(c2)
  print(c3)
  print(rest)
end

main()
