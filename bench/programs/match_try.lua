local N = 1000000
-- Dispatch by if chains and calls guarded by pcall: each turn classifies a number inside a
-- protected call, then counts the class by comparing strings.
local function classify(n)
  local r = n % 6
  if r == 0 then
    return "zero"
  elseif r == 1 then
    return "one"
  elseif r == 2 then
    return "two"
  elseif r == 3 then
    return "three"
  end
  return "many"
end

local function checked(n)
  local ok, result = pcall(classify, n)
  if ok then
    return result
  end
  return "failed"
end

local function main()
  local zero, small, many = 0, 0, 0
  for i = 0, N - 1 do
    local c = checked(i)
    if c == "zero" then
      zero = zero + 1
    elseif c == "one" then
      small = small + 1
    elseif c == "two" then
      small = small + 2
    elseif c == "three" then
      small = small + 3
    else
      many = many + 1
    end
  end
  print(zero)
  print(small)
  print(many)
end

main()
