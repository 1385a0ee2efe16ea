#pragma once

namespace ovra {

class AppDelegate;
class GoogleAuth;

// Makes the delegate's menu the overlay menu: each showing builds a navigation state and the menu's
// root view, hands them to the overlay controller and wires its Escape, step-back and scroll questions.
void installMenu(AppDelegate& delegate, GoogleAuth* google);

} // namespace ovra
