function F() pcall(function() while true do end end) end Timer("F", 0) Wait(0) local function f() pcall(f) pcall(f) end pcall(f)
