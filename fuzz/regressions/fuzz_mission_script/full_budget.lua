pcall(function() while true do keep = {keep} end end)
