a = AddTarget(0, {1, 2}) b = AddTarget(1, 3, 1, 50) while not Achived(a) do Wait(0.5) end EndMission(0, 5)
