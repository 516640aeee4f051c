-- Scene demo for quillmesh: run by scripts/demo with this folder as the content directory. Each model of models/
-- (written by make_models.py) is imported, edited through its object tables and saved as an engine scene into out/
-- with the images it names; then every saved scene is loaded back and its counts are printed again.

dofile("counts.lua")

local function describe(label, holder)
  print(string.format("  %-24s %-15s %-10s %s", label, holder:name(), holder.class, counts_text(count(holder))))
end

-- The images the models name go to out/ beside the scenes, and the materials are pointed at those copies.
print("Images")
for _, name in ipairs({"wood.png", "stone.png"}) do
  local picture = image.load("models/" .. name)
  picture:scale(64, 64, "bilinear")
  image.save(picture, "out/" .. name)
  print(string.format("  out/%s %d x %d", name, picture:width(), picture:height()))
  image.delete(picture)
end

local function retexture(object, surface_name, path)
  local surface = object:surface(surface_name)
  if surface and surface.color_map then surface:color_map(0, path) end
end

print("Imported and edited")

-- The crate's two layers, as one aggregate; the lid is painted red and lifted.
local crate = z3k.import_lwo("models/crate.lwo")
describe("models/crate.lwo", crate)
retexture(crate:object("Crate"), "Wood", "out/wood.png")
local lid = crate:object("Lid")
lid:surface("Paint"):diffusion({0.9, 0.1, 0.1})
lid:position({0, 0.2, 0})
crate:name("Crate with lid")
describe("edited", crate)

-- Only the lid, as a geometry object of its own.
local lid_only = z3k.import_lwo("models/crate.lwo", 1)
print(string.format("  layer 1 of crate.lwo: %s with %d surface(s); layer 5: %s", lid_only:name(),
                    lid_only:surfaces(), tostring((z3k.import_lwo("models/crate.lwo", 5)))))
local lid_scene = z3k.new("scene", "Lid alone")
lid_scene:add_object(lid_only)

-- The tower gets a second lamp.
local tower = z3k.import_3ds("models/tower.3ds")
describe("models/tower.3ds", tower)
retexture(tower:object("Tower"), "Stone", "out/stone.png")
local fill = z3k.new("light", "Fill")
fill:color({0.4, 0.5, 1})
fill:intensity(0.5)
fill:position({-6, 4, -6})
tower:add_light(fill)
describe("edited", tower)

-- The table top is copied to make a second table beside the first.
local room = z3k.import_ase("models/table.ase")
describe("models/table.ase", room)
local top = room:object("Top")
retexture(top, "Wood", "out/wood.png")
local second = z3k.clone(top)
second:name("Top 2")
second:position({3, 0, 0})
room:add_object(second)
describe("edited", room)

-- The yard places both layers of the crate; the lid is removed.
local yard = z3k.import_lws("models/yard.lws")
describe("models/yard.lws", yard)
z3k.delete(yard:object(1))
describe("edited", yard)

-- Files of the wrong kind give nothing.
print(string.format("  import_3ds of yard.lws: %s, import_lws of tower.3ds: %s",
                    tostring((z3k.import_3ds("models/yard.lws"))), tostring((z3k.import_lws("models/tower.3ds")))))

print("Saved into out/ and loaded back")
local saved = {
  {crate, "out/crate.z3k"}, {lid_scene, "out/lid.z3k"}, {tower, "out/tower.z3k"}, {room, "out/table.z3k"},
  {yard, "out/yard.z3k"},
}
for _, entry in ipairs(saved) do
  z3k.save(entry[1], entry[2])
  z3k.delete(entry[1])
end
for _, entry in ipairs(saved) do
  local loaded = z3k.load(entry[2])
  describe(entry[2], loaded)
  z3k.delete(loaded)
end
