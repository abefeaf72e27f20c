#pragma once
// The camera model the calibration editors work on lives with the program's vision link, below
// them; its names stay reachable here under the set-up layer's namespace.

#include "machine/vision_link/lens_correction.h"
