#pragma once

#include "ui/views/State.h"

#include <memory>

namespace ovra {

class Image;

// What an overlay window's screen showed just before the window mapped, blurred, for a blur
// background. Taken again each time the window is about to map.
class BehindWindow : public Observable {
public:
    BehindWindow() : picture(this, nullptr) {}
    Published<std::shared_ptr<const Image>> picture;
};

} // namespace ovra
