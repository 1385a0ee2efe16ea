#pragma once

namespace ovra {

class AppDelegate;
class GoogleAuth;

// Makes the delegate's menu the overlay menu: each menu the delegate asks for is a navigation state
// and the menu's root view over the scheduler, the accounts and the delegate's actions.
void installMenu(AppDelegate& delegate, GoogleAuth* google);

} // namespace ovra
