function E() Event("E", 0) Event("E", 0) end Event("E", 0) Wait(30)
