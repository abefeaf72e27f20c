#pragma once
// Everything the machine program calls in the vision library.

#include "vision/body_outline.h"
#include "vision/frame_grabber.h"
#include "vision/image_files.h"
#include "vision/lead_row_orientation.h"
#include "vision/library.h"
#include "vision/measuring.h"
#include "vision/vision_rows.h"
#include "vision/vp_form_data.h"
#include "vision/vp_interface.h"
