-- Shared by the missions: the stage lines of the mission log and the level every mission flies in.

function Stage(name)
  print("stage " .. name .. " " .. GetMissionTime())
end

-- The valley: the game area, the parameter types, the placed objects and the player's aircraft.
function SetUpValley(start, heading)
  GameArea({-1000, -200, -1000}, {1000, 1000, 1000})
  RegisterTypes("data\\common\\level_types.txt")
  AmbientScene("data\\level\\ambient.z3k")
  CreateObjectsFromSce("data\\level\\level.sce")
  local player = CreateObject("data\\objects\\plane.txt", start, {heading, 0, 0}, 1, "player")
  CameraTarget(player)
  return player
end
