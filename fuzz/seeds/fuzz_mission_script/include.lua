function R(c, a, b) x = c end RegisterEventReceiver("R") f = IncludeFile("inc") f() dofile2("inc")
---inc
y = (y or 0) + 1 return y
