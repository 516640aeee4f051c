function F() end Timer("F", 1) F = nil setmetatable(_G, {__index = function(t, k) while true do end end}) RegisterEventReceiver("R") Wait(100)
