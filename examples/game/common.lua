-- Shared by the missions: the stage lines of the mission log and the level every mission flies in.

function Stage(name)
  print("stage " .. name .. " " .. GetMissionTime())
end

-- The valley: the game area, the parameter types, the placed objects and the player's aircraft (plane.txt unless
-- the mission names another).
function SetUpValley(start, heading, plane)
  GameArea({-1000, -200, -1000}, {1000, 1000, 1000})
  RegisterTypes("data\\common\\level_types.txt")
  AmbientScene("data\\level\\ambient.z3k")
  HUD("data\\hud\\hud.txt")
  CreateObjectsFromSce("data\\level\\level.sce")
  local player = CreateObject(plane or "data\\objects\\plane.txt", start, {heading, 0, 0}, 1, "player")
  CameraTarget(player)
  return player
end
