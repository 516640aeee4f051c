function F() n = (n or 0) + 1 end Timer("F", 0.5, 1) Event("F", 0) Wait(1) KillTimer("f") Wait(0.5)
