local N = 200000
-- Builds a string of N characters with N appends of one character.
-- Lua strings are immutable: `s = s .. "x"` copies the whole string each time
-- (quadratic), so this uses the idiomatic buffer table joined once at the end.
local function main()
  local parts = {}
  local i = 0
  while i < N do
    parts[#parts + 1] = "x"
    i = i + 1
  end
  local s = table.concat(parts)
  print(#s)
end

main()
