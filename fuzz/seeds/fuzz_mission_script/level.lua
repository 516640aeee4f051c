GameArea({-10, -10, -10}, {10, 10, 10}) CameraParams(1, 1, 500) QualityParams(300) CorrectFog() WaitMessage(5, 1) RandomInt(1, 3)
