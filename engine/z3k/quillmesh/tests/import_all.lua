-- Imports every file named in "list.txt" of the content directory with each of the four import functions, prints
-- what each result holds, saves it in the engine's format, loads it back and prints the same counts again.
-- Output, one line per file and function: "<function> <path>: <counts>" on import, then "loaded <path>: <counts>";
-- "none <path>" when no import takes the file.

local imports = {"import_lwo", "import_lws", "import_3ds", "import_ase"}

-- Objects, meshes, parts, surfaces, cameras and lights held by an aggregate or scene, nested aggregates included.
local function count(holder, counts)
  counts = counts or {objects = 0, meshes = 0, parts = 0, surfaces = 0, cameras = 0, lights = 0}
  counts.cameras = counts.cameras + holder:cameras()
  counts.lights = counts.lights + holder:lights()
  for i = 0, holder:objects() - 1 do
    local object = holder:object(i)
    counts.objects = counts.objects + 1
    if object.meshes then
      for m = 0, object:meshes() - 1 do
        counts.meshes = counts.meshes + 1
        counts.parts = counts.parts + object:mesh(m):max_surface_index() + 1
      end
      counts.surfaces = counts.surfaces + object:surfaces()
    end
    if object.objects then count(object, counts) end
  end
  return counts
end

local function text(counts)
  return string.format("objects %d, meshes %d, parts %d, surfaces %d, cameras %d, lights %d", counts.objects,
                       counts.meshes, counts.parts, counts.surfaces, counts.cameras, counts.lights)
end

local saved = 0
for path in io.lines("list.txt") do
  local taken = false
  for _, name in ipairs(imports) do
    local result = z3k[name](path)
    if result then
      taken = true
      print(name .. " " .. path .. ": " .. text(count(result)))
      saved = saved + 1
      local file = "result" .. saved .. ".z3k"
      z3k.save(result, file)
      z3k.delete(result)
      local loaded = z3k.load(file)
      print("loaded " .. path .. ": " .. (loaded and text(count(loaded)) or "nothing"))
      if loaded then z3k.delete(loaded) end
    end
  end
  if not taken then print("none " .. path) end
end
