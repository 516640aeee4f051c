local s = "\0" for i = 1, 20 do s = s .. s end local d = "1" for i = 1, 20 do d = d .. d end local c = "--" .. d while true do local b = s < s tonumber(d) loadstring(c) collectgarbage() end
