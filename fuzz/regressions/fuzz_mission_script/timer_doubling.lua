function F() Timer("F", 0.5) end Timer("F", 0.5) Wait(1000)
