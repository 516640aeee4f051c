-- The first mission: destroy the tower ahead before the time runs out.
IncludeFile("data\\missions\\common.lua")()

Stage("start")
LoadingScreen(0, 3)
player = SetUpValley({0, 30, 0}, 0)
-- The valley's terrain as the planet too, for the grass that grows over it around the camera.
Planet("data\\level\\level.sce", 0)
CreateGrass(120, "data\\level\\grass_density.png", "data\\level\\grass_heights.png", 160, 3, 4,
            "data\\fx\\grass.fx")
LoadingProgress()
tower = CreateObject("data\\objects\\tower.txt", {0, 0, 500}, {0, 0, 0}, 1, "tower")
target = AddTarget(0, tower)
decoy = CreateObject("data\\models\\crate.txt", {30, 0, 480}, {0, 0, 0}, 1, "decoy")
-- The raiders, there from the start: an aircraft ahead that comes for the player, a robot dropped on the road and
-- walking it, and a gun tower off to the side facing the way the player comes.
raider = CreateObject("data\\objects\\raider.txt", {120, 80, 450}, {180, 0, 0}, 1, "raider")
robot = CreateObject("data\\objects\\robot.txt", {-40, 10, 150}, {0, 0, 0}, 1, "robot")
SetWalkPath(robot, "road", 1, 0, true)
gun = CreateObject("data\\objects\\gun_tower.txt", {35, 4, 165}, {215, 0, 0}, 1, "gun")
-- The raiders' side, against the player's.
SetIFF({raider, robot, gun}, -1)
-- The player lives through the mission whatever the raiders hit; the flag is a Lua one, so 0 would mean true.
SetVulnerability(player, false)
AttackTarget(raider, player)
LoadingProgress()
Music("data\\msx\\mission1.ogg", 0, 0)

function Timeout()
  Stage("timeout")
  EndMission(1, 3)
end
Event("Timeout", 10)

Stage("briefing")
-- The order from the radio: the talking head and its speech while the text shows.
WaitMessage(ShowMessage("mission_01_desc", 0, 0, {255, 255, 255}, 1, "data\\voices\\m01_talk.ogg", 1.5))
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
Wait(2)
while not Achived(target) do
  Wait(0.1)
end
KillTimer("Timeout")
Stage("achieved")
ShowMessage("mission_01", 0, 0, {255, 255, 0}, 0, nil, 2)
EndMission(0, 3)
