#pragma once

// Setting a picture's depth: the colour reduction of a conversion run.

#include "picture/DepthCategory.h"
#include "picture/Picture.h"

namespace kastelmo {

// Changes |picture| in place to the |target| category (Bit1 … Bit32). When
// the picture already is in that category nothing changes, its pixels and
// colour table included. Otherwise it becomes a new device-independent
// picture of the same size, bottom row first, in the target's format.
// Errors: EOutOfResources when the new picture's memory cannot be had,
// EInvalidGraphic when the source cannot be described.
void setDepth(Picture& picture, DepthCategory target);

}  // namespace kastelmo
