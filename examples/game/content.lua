-- The level's scenes for quillmesh: each line of models.txt names an ASCII scene export, the engine scene to save it
-- as and its colour, which it shows half lit by itself; the HUD's gauge layer gets the HUD camera and its sight is
-- saved as the bare quad; the sky box brings the valley's light and ambient.
for line in io.lines("models.txt") do
  local source, target, r, g, b = line:match("(%S+) (%S+) (%S+) (%S+) (%S+)")
  local scene = z3k.import_ase(source)
  local surface = scene:object(0):surface(0)
  surface:double_sided(true)
  surface:luminosity({0.5 * tonumber(r), 0.5 * tonumber(g), 0.5 * tonumber(b)})
  if target:find("gauges") then
    surface:luminosity({tonumber(r), tonumber(g), tonumber(b)})
    local camera = z3k.new("camera", "hud camera")
    camera:zoom(10 / 3)
    scene:add_camera(camera)
    scene:current_camera(camera)
  end
  if target:find("ambient") then
    -- The sky lights itself; the valley's light and ambient come with it.
    surface:luminosity({tonumber(r), tonumber(g), tonumber(b)})
    scene:ambient_color({0.6, 0.65, 0.8})
    scene:ambient_intensity(0.6)
    local sun = z3k.new("light", "sun")
    sun:color({1, 0.95, 0.8})
    sun:intensity(1)
    sun:rotation({0.6, 0.8, 0})
    scene:add_light(sun)
  end
  if target:find("sight") then
    surface:luminosity({1, 1, 1})
    z3k.save(scene:object(0), target)
  else
    z3k.save(scene, target)
  end
  z3k.delete(scene)
end

