// One argument as the Microsoft C runtime reads it back from a command line
// (CommandLineToArgvW's rules): quoted when it holds white space or a quote or
// is empty, with backslashes doubled only where they come before a quote.
#pragma once

#include <string>
#include <vector>

std::string quoteWindowsArgument(const std::string& arg);

// The arguments quoted and joined by single spaces.
std::string windowsCommandLine(const std::vector<std::string>& argv);
