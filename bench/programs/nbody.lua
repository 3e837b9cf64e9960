local N = 20000
-- N steps of five bodies in the plane: each body a table of floats, the bodies in an array
-- rebuilt every step, pairwise attraction through small functions.
local function body(x, y, vx, vy, m)
  return {x = x, y = y, vx = vx, vy = vy, m = m}
end

local function dist2(dx, dy)
  return dx * dx + dy * dy + 0.01
end

local function pull(b, o)
  local dx = o.x - b.x
  local dy = o.y - b.y
  local d2 = dist2(dx, dy)
  local f = o.m / (d2 * math.sqrt(d2))
  return {dx * f, dy * f}
end

local function step(bodies, dt)
  local moved = {}
  local n = #bodies
  for i = 1, n do
    local b = bodies[i]
    local ax, ay = 0.0, 0.0
    for j = 1, n do
      if j ~= i then
        local a = pull(b, bodies[j])
        ax = ax + a[1]
        ay = ay + a[2]
      end
    end
    local vx = b.vx + ax * dt
    local vy = b.vy + ay * dt
    moved[#moved + 1] = body(b.x + vx * dt, b.y + vy * dt, vx, vy, b.m)
  end
  return moved
end

local function energy(bodies)
  local e = 0.0
  for _, b in ipairs(bodies) do
    e = e + 0.5 * b.m * (b.vx * b.vx + b.vy * b.vy)
  end
  return e
end

local function main()
  local bodies = {body(0.0, 0.0, 0.0, 0.0, 10.0), body(1.0, 0.0, 0.0, 3.0, 0.1),
    body(0.0, 2.0, -2.2, 0.0, 0.2), body(-3.0, 0.0, 0.0, -1.8, 0.05),
    body(0.0, -4.0, 1.5, 0.0, 0.3)}
  for _ = 1, N do
    bodies = step(bodies, 0.001)
  end
  print(math.floor(energy(bodies) * 1000.0))
  print(math.floor(bodies[2].x * 1000.0))
end

main()
