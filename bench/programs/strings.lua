local N = 400000
-- Text processing: builds a text of N words, splits it at spaces, counts the words
-- that contain "ab", and totals the lengths of the words in upper case.

-- Cuts text at every occurrence of sep (plain search), keeping empty pieces.
local function split(text, sep)
  local pieces = {}
  local start = 1
  while true do
    local at = string.find(text, sep, start, true)
    if not at then
      pieces[#pieces + 1] = string.sub(text, start)
      return pieces
    end
    pieces[#pieces + 1] = string.sub(text, start, at - 1)
    start = at + #sep
  end
end

local function main()
  local stems = {"alpha", "beta", "gamma", "abacus", "delta", "crab", "lambda", "zeta"}
  local parts = {"start"}
  local i = 0
  while i < N do
    parts[#parts + 1] = stems[i % 8 + 1] .. (i % 100)
    i = i + 1
  end
  local text = table.concat(parts, " ")
  local words = split(text, " ")
  local with_ab = 0
  local total = 0
  for _, w in ipairs(words) do
    if string.find(w, "ab", 1, true) then
      with_ab = with_ab + 1
    end
    total = total + #string.upper(w)
  end
  print(#text)
  print(#words)
  print(with_ab)
  print(total)
end

main()
