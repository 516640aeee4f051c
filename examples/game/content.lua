-- The level's scenes for quillmesh: each line of models.txt names an ASCII scene export, the engine scene to save it
-- as and its colour, which it shows half lit by itself; then the light and ambient of the valley.
for line in io.lines("models.txt") do
  local source, target, r, g, b = line:match("(%S+) (%S+) (%S+) (%S+) (%S+)")
  local scene = z3k.import_ase(source)
  local surface = scene:object(0):surface(0)
  surface:double_sided(true)
  surface:luminosity({0.5 * tonumber(r), 0.5 * tonumber(g), 0.5 * tonumber(b)})
  z3k.save(scene, target)
  z3k.delete(scene)
end

local valley = z3k.new("scene", "valley light")
valley:ambient_color({0.6, 0.65, 0.8})
valley:ambient_intensity(0.6)
local sun = z3k.new("light", "sun")
sun:color({1, 0.95, 0.8})
sun:intensity(1)
sun:rotation({0.6, 0.8, 0})
valley:add_light(sun)
z3k.save(valley, "ambient.z3k")
z3k.delete(valley)
