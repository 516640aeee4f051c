print(loadstring("\27LuaQ\0\1\4\8\4\8\0")) print(pcall(dofile, "/etc/hostname")) print(pcall(dofile)) print(pcall(loadfile)) print(loadfile("inc")) Wait(0)
---inc
return 1
