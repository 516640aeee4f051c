-- The second mission: fly through the gate of the valley from the cockpit, to music of its own (an MP3 stream).
IncludeFile("data\\missions\\common.lua")()
Music("data\\msx\\mission2.mp3", 0, 0)
Stage("start")
player = SetUpValley({0, 30, 0}, 0, "data\\objects\\cockpit_plane.txt")
gate_post = CreateObject("data\\models\\crate.txt", {0, 24, 400}, {0, 0, 0}, 1, "gate")
gate = AddTarget(1, gate_post, player, 40)
Stage("flight")
while not Achived(gate) do
  Wait(0.1)
end
Stage("achieved")
EndMission(0, 1)
