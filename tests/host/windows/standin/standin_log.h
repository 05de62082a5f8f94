// One line per call received, appended to the file named by
// KESTRUM_STANDIN_LOG (nothing when it is not set).
#pragma once

#include <string>

void standinLog(const std::string &line);
// An environment variable of the test, or the empty text.
std::string standinSetting(const char *name);
// Lower-case hexadecimal of the bytes, so any text logs on one line.
std::string hexOf(const std::string &bytes);
