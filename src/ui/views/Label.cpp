/*
 * Puts the symbol before the title in a centred row, six points apart; a plain string becomes
 * `Text` first.
 */
#include "ui/views/Label.h"

#include "ui/views/View.h"

namespace ovra {

View Label(std::string title, std::string symbol) { return Label(Text(std::move(title)), std::move(symbol)); }

View Label(View title, std::string symbol)
{
    return HStack(Spacing(6), VAlign::Center, {SymbolView(std::move(symbol)), std::move(title)});
}

} // namespace ovra
