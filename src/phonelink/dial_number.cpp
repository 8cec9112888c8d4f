/*
 * Reduces a stored phone number to its digits and '+', and checks that shape for dialling.
 */
#include "phonelink/dial_number.h"

#include <re2/re2.h>

std::string digitsAndPlus(const std::string& phone) {
  std::string out;
  for (char c : phone) {
    if ((c >= '0' && c <= '9') || c == '+') out += c;
  }
  return out;
}

bool dialableNumber(const std::string& number) {
  static const RE2 pattern("^\\+?[0-9]{9,15}$");
  return RE2::FullMatch(number, pattern);
}
