for k = 1, 150 do xpcall(error, function() for i = 1, 3300000 do end end) end
