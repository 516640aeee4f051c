function OnClean() while true do end end x = = 1
