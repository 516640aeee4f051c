function OnHit() for i = 1, 9e5 do end end while true do ApplyDamage(1, 0) dofile2("cmp") end
---cmp
local s = "x" for i = 1, 20 do s = s .. s end local u = s .. "y" for i = 1, 50 do local b = s < u end
