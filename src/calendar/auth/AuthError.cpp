#include "calendar/auth/AuthError.h"

namespace ovra {

AuthError AuthError::missingClient()
{
    return AuthError(Kind::missingClient, "Add your Google OAuth client ID and secret in Settings.");
}

AuthError AuthError::notSignedIn()
{
    return AuthError(Kind::notSignedIn, "That calendar account isn't signed in.");
}

AuthError AuthError::timedOut()
{
    return AuthError(Kind::timedOut, "Sign-in timed out.");
}

bool isCancellation(std::exception_ptr error)
{
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AuthCancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ovra
