-- The level's scenes for quillmesh: each line of models.txt names an ASCII scene export, the engine scene to save it
-- as and its colour, which it shows half lit by itself; the HUD's gauge layer gets the HUD camera and its sight is
-- saved as the bare quad; the sky box brings the valley's light and ambient; the cut scenes get their cameras; the
-- cockpit gets the camera it is seen through; a scene named in trails.txt gets its trails.

-- Each line of trails.txt: the scene, the trail's name, segment count, width, lifetime, measurement, colour map and
-- where it sits in the scene.
local trails = {}
for line in io.lines("trails.txt") do
  local target, name, count, size, lifetime, measurement, map, x, y, z =
    line:match("(%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+)")
  local trail = z3k.new("trail", name)
  trail:segment_count(tonumber(count))
  trail:segment_size(tonumber(size))
  trail:lifetime(tonumber(lifetime))
  trail:measurement(tonumber(measurement))
  trail:color_map(map)
  trail:position({tonumber(x), tonumber(y), tonumber(z)})
  trails[target] = trails[target] or {}
  table.insert(trails[target], trail)
end

for line in io.lines("models.txt") do
  local source, target, r, g, b = line:match("(%S+) (%S+) (%S+) (%S+) (%S+)")
  local scene = z3k.import_ase(source)
  -- A scene placed by the level gives the placed object its name.
  scene:name(scene:object(0):name())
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
  if target:find("intro") or target:find("kurtyny") then
    -- A cut scene: its camera and its length; the curtains' camera looks at them from the origin.
    local camera = z3k.new("camera", "cut_camera")
    if target:find("intro") then
      camera:position({60, 45, 360})
      camera:rotation({-0.4, 0.1, 0})
      scene:time_range(0, 2)
    else
      scene:time_range(0, 1)
    end
    scene:add_camera(camera)
    scene:current_camera(camera)
  end
  if target:find("cockpit") then
    -- The view model is drawn through its first camera, which the HUD sways about where it stands.
    local camera = z3k.new("camera", "cockpit camera")
    camera:zoom(10 / 3)
    scene:add_camera(camera)
    scene:current_camera(camera)
  end
  for _, trail in ipairs(trails[target] or {}) do
    scene:add_object(trail)
  end
  if target:find("sight") then
    surface:luminosity({1, 1, 1})
    z3k.save(scene:object(0), target)
  else
    z3k.save(scene, target)
  end
  z3k.delete(scene)
end


-- The example models of the four formats the tool imports, saved as scenes for the level: each line of imports.txt
-- names the model, the scene to save, the content folder of its textures, where it stands and its size. The level
-- places each scene, which brings the placed object its name and position.
local importers = {lwo = z3k.import_lwo, ["3ds"] = z3k.import_3ds, ase = z3k.import_ase, lws = z3k.import_lws}
local textures = {wood = "wood.png", stone = "stone.png"}

-- Every surface named after a texture of the content shows that texture (the table's export names none it can use).
local function retexture(holder, folder)
  for i = 0, holder:objects() - 1 do
    local object = holder:object(i)
    if object.surfaces then
      for s = 0, object:surfaces() - 1 do
        local surface = object:surface(s)
        local texture = textures[string.lower(surface:name())]
        if texture and surface.color_map then surface:color_map(0, folder .. "\\" .. texture) end
      end
    end
    if object.objects then retexture(object, folder) end
  end
end

for line in io.lines("imports.txt") do
  local source, target, folder, name, x, y, z, size = line:match("(%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+) (%S+)")
  local scene = importers[string.lower(source:match("%.(%w+)$"))](source)
  if not scene then error(source .. ": not a file of its kind") end
  retexture(scene, folder)
  scene:name(name)
  scene:position({tonumber(x), tonumber(y), tonumber(z)})
  scene:scale(tonumber(size))
  z3k.save(scene, target)
  z3k.delete(scene)
end
