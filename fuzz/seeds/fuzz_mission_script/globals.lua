function F() end Timer("F", 1) Event("F", 0) F = nil setmetatable(_G, {__index = function(t, k) error(k) end}) RegisterEventReceiver("R") Wait(1)
