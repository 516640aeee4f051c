-- The first mission: destroy the tower ahead before the time runs out.
IncludeFile("data\\missions\\common.lua")()

Stage("start")
LoadingScreen(0, 3)
player = SetUpValley({0, 30, 0}, 0)
LoadingProgress()
HUD("data\\hud\\hud.txt")
tower = CreateObject("data\\objects\\tower.txt", {0, 0, 400}, {0, 0, 0}, 1, "tower")
target = AddTarget(0, tower)
LoadingProgress()

function Timeout()
  Stage("timeout")
  EndMission(1, 3)
end
Event("Timeout", 8)

Stage("briefing")
WaitMessage(ShowMessage("mission_01_desc", 0, 0, {255, 255, 255}, 0, nil, 1.5))
Stage("cutscene")
Wait(1)
Stage("flight")
Wait(1)
Stage("target")
while not IsDead(tower) do
  Wait(0.1)
end
Stage("destroyed")
Wait(2)
while not Achived(target) do
  Wait(0.1)
end
KillTimer("Timeout")
Stage("achieved")
ShowMessage("mission_01", 0, 0, {255, 255, 0}, 0, nil, 2)
EndMission(0, 3)
