// Process preparation for the Windows program: console and arguments.
#pragma once

#include <string>
#include <vector>

// Opens a console of the program's own and points the standard streams at
// it. Used only when there is no parent console and a debugger watches.
void createAndAttachConsole();

// The command-line arguments after the program's name, as UTF-8.
std::vector<std::string> commandLineArguments();

// UTF-8 of a zero-terminated wide text (at most 32767 characters); the empty
// text for null or anything that is not valid UTF-16.
std::string utf8FromUtf16(const wchar_t *text);
