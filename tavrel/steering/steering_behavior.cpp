#include "steering/steering_behavior.h"
#include "steering/steering_vehicle.h"
