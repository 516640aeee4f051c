-- The first mission: destroy the tower ahead before the time runs out.
IncludeFile("data\\missions\\common.lua")()

Stage("start")
LoadingScreen(0, 3)
player = SetUpValley({0, 30, 0}, 0)
LoadingProgress()
tower = CreateObject("data\\objects\\tower.txt", {0, 0, 500}, {0, 0, 0}, 1, "tower")
target = AddTarget(0, tower)
decoy = CreateObject("data\\models\\crate.txt", {30, 0, 480}, {0, 0, 0}, 1, "decoy")
LoadingProgress()
Music("data\\msx\\mission1.ogg", 0, 0)

function Timeout()
  Stage("timeout")
  EndMission(1, 3)
end
Event("Timeout", 10)

Stage("briefing")
WaitMessage(ShowMessage("mission_01_desc", 0, 0, {255, 255, 255}, 0, nil, 1.5))
Stage("cutscene")
-- The curtains and no steering while it plays.
DisableSteering(1)
PlayCutScene("data\\fx\\intro.txt")
Wait(2)
DisableSteering(0)
Stage("flight")
ShowMessage("mission_01_desc", 0, 0, {255, 255, 255}, 0, nil, 3)
Wait(1)
Stage("target")
AddMissionTargetIcon(0, "data\\textures\\ground.png", 3, tower)
while not IsDead(tower) do
  Wait(0.1)
end
Stage("destroyed")
-- The raiders come once the tower is down (the sight would lock on them before): an aircraft that comes for the
-- player, a robot on the road and a gun tower off to the side.
raider = CreateObject("data\\objects\\raider.txt", {250, 120, 700}, {180, 0, 0}, 1, "raider")
robot = CreateObject("data\\objects\\robot.txt", {-40, 0, 150}, {0, 0, 0}, 1, "robot")
SetWalkPath(robot, "road", 1, 0)
gun = CreateObject("data\\objects\\gun_tower.txt", {-160, 0, 420}, {0, 0, 0}, 1, "gun")
-- The raiders' side; the player's is left neutral so its guns keep to the line of flight at the tower.
SetIFF({raider, robot, gun}, -1)
-- The player lives through the mission whatever the raiders hit.
SetVulnerability(player, 0)
AttackTarget(raider, player)
Wait(2)
while not Achived(target) do
  Wait(0.1)
end
KillTimer("Timeout")
Stage("achieved")
ShowMessage("mission_01", 0, 0, {255, 255, 0}, 0, nil, 2)
EndMission(0, 3)
