#pragma once

#include "ui/Paint.h"
#include "ui/views/ViewValue.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ovra {

// Views without children.
View EmptyView();
View Text(std::string text);
View ColorView(Paint paint);
View Spacer(std::optional<double> minLength = {});
View Divider();
View SymbolView(std::string name, double size = 16);
View ImageView(std::shared_ptr<const Image> image, ContentMode mode = ContentMode::AspectFit);
// Draws with a callback at the size it is given (takes all the space offered).
View CanvasView(std::function<void(Canvas&, Size)> draw);

} // namespace ovra
