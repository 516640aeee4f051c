s = audio.load("a.wav", true) s:position({1, 2, 3}) s:play() m = audio.load("m.ogg") m:looping(true) audio.listener_position({0, 1, 0}) audio.idle() Wait(0) audio.delete(s) s:play()
