// The server-mode operations of accounts: the field rules, the payment-service customer and the welcome
// e-mail. The application never runs them. The payment service and the mail sending belong to the server
// and are not part of this program yet, so those two report that nothing was done.
#include "user.h"

bool ClsUser::Validate() const
{
    const char* failure = nullptr;
    if (name.IsEmpty())
        failure = "Please enter a name";
    else if (email.IsEmpty())
        failure = "Please enter an email address";
    else if (email.Find("@", false) < 0)
        failure = "Please enter a valid email address";
    else if (email.Find(" ", false) >= 0)
        failure = "Please enter a valid email address without any spaces";
    else if (password.IsEmpty())
        failure = "Please enter a password";
    else if (password.Length() < 6)
        failure = "Please ensure password is at least 6 chararcters long";
    else if (idCurrency == 0)
        failure = "Please select a currency";
    if (failure == nullptr)
        return true;
    m_error = failure;
    return false;
}

bool ClsUser::ProcessStripe() const
{
    m_error = "The payment service is not available";
    return false;
}

bool ClsUser::SendEmail() const { return false; }
