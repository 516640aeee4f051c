-- What a scene or aggregate holds, for the scripts that print it: count(holder) gives the objects, meshes, parts
-- (max_surface_index + 1 of each mesh), surfaces, cameras and lights, nested aggregates included, and
-- counts_text(counts) the line "objects 2, meshes 2, parts 3, surfaces 3, cameras 1, lights 0".

function count(holder, counts)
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

function counts_text(counts)
  return string.format("objects %d, meshes %d, parts %d, surfaces %d, cameras %d, lights %d", counts.objects,
                       counts.meshes, counts.parts, counts.surfaces, counts.cameras, counts.lights)
end
