// The dialable form of a stored phone number, shared by every path that hands a
// number to a dialler (the PC's tel: handler and the paired phone).
#pragma once

#include <string>

// The ASCII digits and '+' of `phone`, in order.
std::string digitsAndPlus(const std::string& phone);

// An optional leading '+' and then 9 to 15 ASCII digits.
bool dialableNumber(const std::string& number);
