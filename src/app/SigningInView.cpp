/*
 * Lays out the fixed stack shown during sign-in; it keeps no state, and Cancel does nothing beyond
 * calling the given callback.
 */
#include "app/SigningInView.h"

#include "ui/views/View.h"

namespace ovra {

View SigningInView(std::function<void()> onCancel)
{
    return VStack(Spacing(12), HAlign::Center,
                  {Spinner(16).foreground(Color::white(0.3)),
                   Text("Finish signing in in your browser\u2026")
                       .font(Font::system(12))
                       .foreground(Color::white(0, 0.5))
                       .multilineAlignment(HAlign::Center),
                   Button("Cancel", [onCancel] {
                       // Calling an empty std::function throws std::bad_function_call, so without
                       // a callback the button does nothing.
                       if (onCancel)
                           onCancel();
                   }).padding(Edge::Top, 8)})
        .padding(28)
        .frame(320, std::nullopt)
        .frame(Frame::fill())
        .background(Color::white(0.97));
}

} // namespace ovra
