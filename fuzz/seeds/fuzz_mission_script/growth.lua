local s = "x" for i = 1, 22 do s = s .. s end Wait(0) while true do local t = s .. "y" end
