#pragma once

#include "ui/views/Forward.h"

namespace ovra {

// Still film grain: 6,000 small squares, dark or light, placed by the element hash; depends only
// on its size. Takes no input.
View GrainLayer();
// Lets the kept picture of the specks go (with the other effect caches, once no overlay shows).
void releaseGrainPicture();

} // namespace ovra
