-- Imports every file named in "list.txt" of the content directory with each of the four import functions, prints
-- what each result holds, saves it in the engine's format, loads it back and prints the same counts again.
-- Output, one line per file and function: "<function> <path>: <counts>" on import, then "loaded <path>: <counts>";
-- "none <path>" when no import takes the file.

local imports = {"import_lwo", "import_lws", "import_3ds", "import_ase"}

-- count and counts_text, which the test copies beside the list.
dofile("counts.lua")

local saved = 0
for path in io.lines("list.txt") do
  local taken = false
  for _, name in ipairs(imports) do
    local result = z3k[name](path)
    if result then
      taken = true
      print(name .. " " .. path .. ": " .. counts_text(count(result)))
      saved = saved + 1
      local file = "result" .. saved .. ".z3k"
      z3k.save(result, file)
      z3k.delete(result)
      local loaded = z3k.load(file)
      print("loaded " .. path .. ": " .. (loaded and counts_text(count(loaded)) or "nothing"))
      if loaded then z3k.delete(loaded) end
    end
  end
  if not taken then print("none " .. path) end
end
