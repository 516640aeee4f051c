-- Demo script for quillmesh: run by scripts/demo with this folder as the content directory.
-- It shows the maths functions every script state has; it grows as the tool's libraries do.

local function vec(v)
  return string.format("{%.4f, %.4f, %.4f}", v[1], v[2], v[3])
end

print("Scalars")
print(string.format("  pi = %.15f", pi))
print(string.format("  degrees(radians(90)) = %g", degrees(radians(90))))
print(string.format("  atan2(1, 0) = %.6f, atan(1) = %.6f", atan2(1, 0), atan(1)))
print(string.format("  round(2.5) = %d, round(-2.5) = %d, round(1e10) = %d", round(2.5), round(-2.5), round(1e10)))
print(string.format("  min(3, 1, 2) = %g, max(3, 1, 2) = %g, clamp(5, 0, 1) = %g", min(3, 1, 2), max(3, 1, 2),
                    clamp(5, 0, 1)))
print(string.format("  lerp(10, 20, 0.25) = %g, fmod(7, 3) = %g, pow(2, 10) = %g", lerp(10, 20, 0.25), fmod(7, 3),
                    pow(2, 10)))

print("Vectors")
local a, b = {3, 0, 4}, {0, 1, 0}
print("  a = " .. vec(a) .. ", b = " .. vec(b))
print(string.format("  length(a) = %g, dot(a, b) = %g, distance(a, b) = %.4f", length(a), dot(a, b), distance(a, b)))
print("  normalize(a) = " .. vec(normalize(a)))
print("  cross(a, b) = " .. vec(cross(a, b)))

print("Random numbers and noise (the same every run)")
local draws = {}
for i = 1, 5 do
  draws[i] = string.format("%.4f", random())
end
print("  random() x5: " .. table.concat(draws, " "))
print(string.format("  random(10, 20) = %.4f", random(10, 20)))
print(string.format("  noise(0.3) = %.6f, noise(0.3, 4) = %.6f", noise(0.3), noise(0.3, 4)))

print("A walk around the circle")
for step = 0, 7 do
  local angle = radians(step * 45)
  print(string.format("  %3d degrees: (%7.4f, %7.4f)", step * 45, cos(angle), sin(angle)))
end
