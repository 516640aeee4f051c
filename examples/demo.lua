-- Demo script for quillmesh: run by scripts/demo with this folder as the content directory.
-- It shows the maths functions every script state has and the image table: images made, scaled, blurred and
-- converted, then saved in every file type into out/ and read back.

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

print("Images (written into out/)")

local function describe(name, picture)
  local traits = picture:alpha_channel() and "alpha" or "no alpha"
  if picture:compressed() then traits = traits .. ", compressed" end
  print(string.format("  %-14s %3d x %-3d %-10s %2d bits, %d colour channels, %s", name, picture:width(),
                      picture:height(), picture:format(), picture:bpp(), picture:color_channels(), traits))
end

-- A landscape painted through windows: sky bands, a sun and a checkered field.
local landscape = image.new(64, 48, "bgr")
for y = 0, 23 do
  local band = image.new(landscape, 0, y, 64, 1)
  band:fill({0.25 + y / 48, 0.45 + y / 64, 0.95})
  image.delete(band)
end
for y = 24, 47, 8 do
  for x = 0, 63, 8 do
    local tile = image.new(landscape, x, y, 8, 8)
    tile:fill(math.mod((x + y) / 8, 2) == 0 and {0.15, 0.35, 0.1} or {0.4, 0.65, 0.2})
    image.delete(tile)
  end
end
local sun = image.new(landscape, 44, 5, 10, 10)
describe("sun (window)", sun)
sun:fill({1, 0.85, 0.2})
image.delete(sun)
describe("landscape", landscape)

local large = image.clone(landscape)
large:scale(128, 96, "Bicubic")
describe("large", large)
local soft = image.clone(large)
soft:gaussian_blur(2)
describe("soft", soft)
local blocky = image.clone(landscape)
blocky:scale(32, 24)
blocky:scale(128, 96)
describe("blocky", blocky)
local grey = image.clone(soft)
grey:change_format("grayscale")
describe("grey", grey)
local dithered = image.clone(large)
dithered:diffuse_error("bgr_565")
dithered:change_format("bgr_565")
describe("dithered", dithered)
local square = image.clone(landscape)
square:scale(64, 64, "bilinear")
square:change_format("dxt1")
describe("square", square)

local outputs = {
  {soft, "soft"}, {grey, "grey"}, {dithered, "dithered"}, {blocky, "blocky"}, {landscape, "landscape"},
}
table.insert(outputs, {square, "square"})
for _, output in ipairs(outputs) do
  local written = {}
  for _, ending in ipairs({".bmp", ".psd", ".png", ".jpg", ".dds"}) do
    local ok, message = pcall(image.save, output[1], "out/" .. output[2] .. ending)
    if ok then
      table.insert(written, ending)
    else
      print("  " .. output[2] .. ending .. ": " .. message)
    end
  end
  print("  saved out/" .. output[2] .. " as " .. table.concat(written, " "))
end

-- Every file read back, whatever its type.
for _, name in ipairs({"soft.bmp", "soft.psd", "soft.png", "soft.jpg", "grey.png", "dithered.bmp", "square.dds"}) do
  local ok, loaded = pcall(image.load, "out/" .. name)
  if ok then
    describe(name, loaded)
    image.delete(loaded)
  else
    print("  " .. name .. ": " .. loaded)
  end
end

for _, picture in ipairs({landscape, large, soft, blocky, grey, dithered, square}) do
  image.delete(picture)
end
